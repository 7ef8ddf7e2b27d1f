// One-line descriptions of export items and print jobs for the dialogs' previews
// and the agent's answers.

import type { ExportItem, PdfPage, PrintSpec } from './exportTypes';

function mm(value: number): string {
  return String(Math.round(value * 10) / 10);
}

// Distinct "W×Hmm" texts of the given sizes, in first-seen order, joined by " / ".
function sizesText(sizes: readonly { width: number; height: number }[]): string {
  return [...new Set(sizes.map((s) => `${mm(s.width)}×${mm(s.height)}mm`))].join(' / ');
}

function pageSizes(pages: readonly PdfPage[]): string {
  return sizesText(pages.map((p) => ({ width: p.widthMm, height: p.heightMm })));
}

function trimSizeText(pages: readonly PdfPage[]): string {
  return sizesText(pages.map((p) => ({ width: p.widthMm - 2 * p.bleedMm, height: p.heightMm - 2 * p.bleedMm })));
}

/** "{file}（{w}×{h}px）" for images, "{file}（{n} ページ・{MODE}・{page sizes}）" for a PDF. */
export function exportItemSummary(item: ExportItem): string {
  if (item.format === 'pdf') {
    const { pages, colorMode } = item.pdf;
    return `${item.fileName}（${pages.length} ページ・${colorMode.toUpperCase()}・${pageSizes(pages)}）`;
  }
  return `${item.fileName}（${item.width}×${item.height}px）`;
}

/** The page count and the finished sizes of a print job: trimmed, with its bleed, or with crop marks. */
export function printSpecSummary(spec: PrintSpec): string {
  const { pages } = spec.pdf;
  const n = pages.length;
  if (spec.pdf.cropMarks === true) return `${n} ページ・原寸でトンボ付き（切って 仕上がり ${trimSizeText(pages)}）`;
  if (spec.pdf.cropToTrim !== false) return `${n} ページ・仕上がり ${trimSizeText(pages)}`;
  return `${n} ページ・塗り足し込み ${pageSizes(pages)}`;
}
