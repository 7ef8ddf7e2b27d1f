import type { Artboard } from './model';
import { type Box, DEFAULT_MM_PER_UNIT } from './geometry';

/** The trim and safe rectangles of an artboard, in artboard coordinates. */
export interface PrintRects {
  trim: Box;
  safe: Box;
}

/** A width and height in millimetres. */
export interface SizeMm {
  width: number;
  height: number;
}

/** The page (bleed included) and trim sizes of an artboard in millimetres. */
export interface PageSizeMm {
  page: SizeMm;
  trim: SizeMm;
}

/** The trim and safe rectangles, or null without print settings or when the safe area would vanish. */
export function printRects(artboard: Artboard): PrintRects | null {
  const print = artboard.print;
  if (!print) return null;
  const u = print.bleedMm / print.mmPerUnit;
  const s = u + print.safeMm / print.mmPerUnit;
  if (2 * s >= Math.min(artboard.width, artboard.height)) return null;
  return {
    trim: { x: u, y: u, width: artboard.width - 2 * u, height: artboard.height - 2 * u },
    safe: { x: s, y: s, width: artboard.width - 2 * s, height: artboard.height - 2 * s },
  };
}

/** The artboard's page size (the artboard, bleed included) and its trim size, in millimetres. */
export function pageSizeMm(artboard: Artboard): PageSizeMm {
  const mmPerUnit = artboard.print?.mmPerUnit ?? DEFAULT_MM_PER_UNIT;
  const bleed = artboard.print?.bleedMm ?? 0;
  const page = { width: artboard.width * mmPerUnit, height: artboard.height * mmPerUnit };
  return { page, trim: { width: page.width - 2 * bleed, height: page.height - 2 * bleed } };
}
