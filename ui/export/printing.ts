// The print dialog's arithmetic: page ranges, printer option checks and the paper
// model for printing with crop marks on larger paper.

import type { PrintSpec } from './exportTypes';
import { quote } from '../document/commandError';
import type { PrinterInfo } from './printApi';

/** Paper sizes by CUPS name: [short side, long side] in millimetres. */
export const PAPER_SIZES_MM: Readonly<Record<string, readonly [number, number]>> = {
  A3: [297, 420],
  A4: [210, 297],
  A5: [148, 210],
  A6: [105, 148],
  B4: [257, 364],
  B5: [182, 257],
  Letter: [215.9, 279.4],
  Legal: [215.9, 355.6],
  Postcard: [100, 148],
};

const MM_PER_INCH = 25.4;
const BORDERLESS_SUFFIX = '.Fullbleed';
const CROP_MARK_MARGIN_MM = 10;
const PREFERRED_PAPER = 'A4';
const TOLERANCE_MM = 1;

/** The finished size of one page and its bleed, in millimetres. */
export interface TrimSize {
  width: number;
  height: number;
  bleed: number;
}

/** The paper to print a job with crop marks on, and how the dialog names the choice. */
export interface CropMarksPaper {
  paper: string;
  label: string;
}

const RANGE_PART = /^ *(\d+) *(?:- *(\d+) *)?$/;

/**
 * The number of pages "1-3, 5" selects out of `pages` (overlaps count twice), or null when a
 * part is unreadable or outside 1..pages, or the text is empty.
 */
export function countPageRanges(text: string, pages: number): number | null {
  let count = 0;
  for (const part of text.split(',')) {
    const match = RANGE_PART.exec(part);
    if (!match) return null;
    const first = Number(match[1]);
    const last = match[2] === undefined ? first : Number(match[2]);
    if (!(1 <= first && first <= last && last <= pages)) return null;
    count += last - first + 1;
  }
  return count;
}

/** The first setting the printer does not offer, as a message; null when all are offered. */
export function checkPrinterOptions(printer: PrinterInfo, settings: Readonly<Record<string, string>>): string | null {
  for (const [key, value] of Object.entries(settings)) {
    const option = printer.options.find((o) => o.key === key);
    if (!option) {
      const keys = printer.options.map((o) => o.key).join(', ');
      return `${printer.name} に設定 ${quote(key)} はありません（選べる設定: ${keys}）`;
    }
    if (!option.choices.includes(value)) {
      return `${key}（${option.label}）に ${quote(value)} は選べません（選べる値: ${option.choices.join(', ')}）`;
    }
  }
  return null;
}

/** The printer's option defaults, key → choice, overlaid by `settings`. */
export function printerOptionsWithDefaults(
  printer: PrinterInfo,
  settings: Readonly<Record<string, string>>,
): Record<string, string> {
  const entries: [string, string][] = [];
  for (const option of printer.options) if (option.default !== null) entries.push([option.key, option.default]);
  return Object.fromEntries([...entries, ...Object.entries(settings)]);
}

const MM_SIZE = /^(\d+(?:\.\d+)?)x(\d+(?:\.\d+)?)mm$/;
const INCH_SIZE = /^(\d+(?:\.\d+)?)x(\d+(?:\.\d+)?)$/;

function sorted(a: number, b: number): [number, number] {
  return a <= b ? [a, b] : [b, a];
}

/** The size of a PageSize choice as [shorter, longer] millimetres ("A4", "100x148mm", "4x6" inches), or null. */
export function paperSizeMm(choice: string): [number, number] | null {
  const name = choice.endsWith(BORDERLESS_SUFFIX) ? choice.slice(0, -BORDERLESS_SUFFIX.length) : choice;
  if (Object.hasOwn(PAPER_SIZES_MM, name)) {
    const [a, b] = PAPER_SIZES_MM[name];
    return sorted(a, b);
  }
  const mm = MM_SIZE.exec(name);
  if (mm) return sorted(Number(mm[1]), Number(mm[2]));
  const inches = INCH_SIZE.exec(name);
  if (inches) return sorted(Number(inches[1]) * MM_PER_INCH, Number(inches[2]) * MM_PER_INCH);
  return null;
}

function matches(a: readonly [number, number], b: readonly [number, number]): boolean {
  return Math.abs(a[0] - b[0]) <= TOLERANCE_MM && Math.abs(a[1] - b[1]) <= TOLERANCE_MM;
}

/**
 * The paper to print pages of one trim size with crop marks on, from the printer's PageSize
 * choices. Null when the trims differ, when a borderless paper of that size exists, or when
 * no paper leaves 10 mm around the bleed; "A4" is preferred, then the smallest.
 */
export function cropMarksPaper(trims: readonly TrimSize[], choices: readonly string[]): CropMarksPaper | null {
  if (trims.length === 0) return null;
  const s = sorted(trims[0].width, trims[0].height);
  if (trims.some((t) => !matches(sorted(t.width, t.height), s))) return null;
  const papers = choices.flatMap((name) => {
    const size = paperSizeMm(name);
    return size ? [{ name, size, borderless: name.endsWith(BORDERLESS_SUFFIX) }] : [];
  });
  if (papers.some((p) => p.borderless && matches(p.size, s))) return null;
  const bleed = Math.max(...trims.map((t) => t.bleed));
  const margin = 2 * (bleed + CROP_MARK_MARGIN_MM);
  const candidates = papers
    .filter((p) => !p.borderless && p.size[0] >= s[0] + margin && p.size[1] >= s[1] + margin)
    .sort((a, b) => {
      const preferred = Number(b.name === PREFERRED_PAPER) - Number(a.name === PREFERRED_PAPER);
      return preferred !== 0 ? preferred : a.size[0] * a.size[1] - b.size[0] * b.size[1];
    });
  if (candidates.length === 0) return null;
  const paper = candidates[0].name;
  const named = papers.find((p) => !p.borderless && matches(p.size, s));
  const size = named ? named.name : `${Math.round(s[0])}×${Math.round(s[1])}mm`;
  return { paper, label: `${size} フチなし仕上げ（${paper} に刷って切る）` };
}

/** Each page's finished size (the page less twice its bleed) and its bleed, in millimetres. */
export function trimSizes(spec: PrintSpec): TrimSize[] {
  return spec.pdf.pages.map((p) => ({ width: p.widthMm - 2 * p.bleedMm, height: p.heightMm - 2 * p.bleedMm, bleed: p.bleedMm }));
}
