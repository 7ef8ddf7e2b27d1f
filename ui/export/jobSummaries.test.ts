import { describe, expect, it } from 'vitest';
import type { PdfPage, PrintSpec } from './exportTypes';
import { exportItemSummary, printSpecSummary } from './jobSummaries';
import { trimSizes } from './printing';

function page(widthMm: number, heightMm: number, bleedMm = 0): PdfPage {
  return { svg: '<svg/>', mmPerUnit: 1, bleedMm, widthMm, heightMm };
}

// Two pages of 216 × 303 mm with 3 mm bleed (A4 trimmed) and one of 100 × 148.25 mm without.
const PAGES = [page(216, 303, 3), page(100, 148.25), page(216, 303, 3)];

function spec(extra: Partial<PrintSpec['pdf']>): PrintSpec {
  return { title: 't', pdf: { colorMode: 'rgb', pages: PAGES, ...extra } };
}

describe('summaries', () => {
  it.each([
    ['png', { fileName: 'x-1.png', format: 'png' as const, svg: '', scale: 2, width: 2000, height: 1000 }, 'x-1.png（2000×1000px）'],
    ['svg', { fileName: 'x.svg', format: 'svg' as const, svg: '', scale: 1, width: 100, height: 50 }, 'x.svg（100×50px）'],
    [
      'pdf, distinct page sizes with bleed, one decimal',
      { fileName: 'x.pdf', format: 'pdf' as const, pdf: { colorMode: 'cmyk' as const, pages: PAGES } },
      'x.pdf（3 ページ・CMYK・216×303mm / 100×148.3mm）',
    ],
  ])('export item: %s', (_name, item, expected) => {
    expect(exportItemSummary(item)).toBe(expected);
  });

  it.each<[string, Partial<PrintSpec['pdf']>, string]>([
    ['crop marks', { cropToTrim: false, cropMarks: true }, '3 ページ・原寸でトンボ付き（切って 仕上がり 210×297mm / 100×148.3mm）'],
    ['trimmed', { cropToTrim: true, cropMarks: false }, '3 ページ・仕上がり 210×297mm / 100×148.3mm'],
    ['cropToTrim absent reads as trimmed', {}, '3 ページ・仕上がり 210×297mm / 100×148.3mm'],
    ['with the bleed', { cropToTrim: false, cropMarks: false }, '3 ページ・塗り足し込み 216×303mm / 100×148.3mm'],
  ])('print spec: %s', (_name, extra, expected) => {
    expect(printSpecSummary(spec(extra))).toBe(expected);
  });

  it('gives each page its trim size and bleed', () => {
    expect(trimSizes(spec({}))).toEqual([
      { width: 210, height: 297, bleed: 3 },
      { width: 100, height: 148.25, bleed: 0 },
      { width: 210, height: 297, bleed: 3 },
    ]);
  });
});
