import type { ArtboardPrint } from '../document/model';

/** The sizes the new-document dialog offers, in this order. */
export const NEW_DOCUMENT_PRESETS: readonly { label: string; width: number; height: number }[] = [
  { label: 'HD', width: 1920, height: 1080 },
  { label: '4K', width: 3840, height: 2160 },
  { label: 'スクエア', width: 1080, height: 1080 },
  { label: 'Twitter/X', width: 1200, height: 675 },
  { label: 'A4 縦', width: 2480, height: 3508 },
  { label: 'A4 横', width: 3508, height: 2480 },
];

/** 300 dots per inch: a paper preset's units are the dots of that paper. */
const PAPER_PRINT: ArtboardPrint = { mmPerUnit: 25.4 / 300, bleedMm: 0, safeMm: 0 };

// The presets named after a paper size.
const PAPER_PRESETS = new Set(['A4 縦', 'A4 横']);

/** The print settings of a new document of this size: a paper preset's size (chosen or typed) prints as that paper. */
export function paperPrintFor(width: number, height: number): ArtboardPrint | undefined {
  const paper = NEW_DOCUMENT_PRESETS.some((preset) => PAPER_PRESETS.has(preset.label) && preset.width === width && preset.height === height);
  return paper ? { ...PAPER_PRINT } : undefined;
}
