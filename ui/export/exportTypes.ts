// The records that export and print jobs are made of: what the core's export and
// print commands take, plus the sizes the previews and summaries read.

import type { Id } from '../document/model';

/** Export formats, in the order the export dialog offers them. */
export const EXPORT_FORMATS = ['png', 'jpg', 'svg', 'pdf'] as const;
/** PDF colour modes, in dialog order. */
export const COLOR_MODES = ['cmyk', 'rgb'] as const;
/** The longest side of a raster export in pixels (exactly this many passes). */
export const MAX_EXPORT_SIDE = 16384;
/** How a print job is finished. */
export const PRINT_FINISHES = ['trim', 'bleed', 'marks'] as const;
/** How many agent print requests are remembered. */
export const MAX_PRINT_REQUESTS = 5;
export { DEFAULT_MM_PER_UNIT } from '../document/geometry';

/** One of `EXPORT_FORMATS`. */
export type ExportFormat = (typeof EXPORT_FORMATS)[number];
/** One of `COLOR_MODES`. */
export type ColorMode = (typeof COLOR_MODES)[number];
/** "trim" (cropped to the trim box), "bleed" (the whole page) or "marks" (actual size with crop marks). */
export type PrintFinish = (typeof PRINT_FINISHES)[number];

/** What to export: "all" exportable artboards, one artboard id, the pages of a sequence, or a list of artboard ids. */
export type ExportTarget = 'all' | Id | { sequenceId: Id } | readonly Id[];

/** An export as the dialog or an agent asks for it. */
export interface ExportRequest {
  format: ExportFormat;
  target: ExportTarget;
  /** The file name without extension; sanitised before use. */
  baseName: string;
  /** PNG and SVG only: leave out the white background. */
  transparent?: boolean;
  /** PDF only; chosen from the artboards' print settings when absent. */
  colorMode?: ColorMode;
  /** PNG and JPEG: pixels per unit, 1 when absent. */
  scale?: number;
  /** PNG and JPEG: the image width in pixels; wins over `scale` unless 0. */
  width?: number;
}

/** One page of a PDF job, with its size in millimetres (bleed included) for previews. */
export interface PdfPage {
  svg: string;
  mmPerUnit: number;
  bleedMm: number;
  widthMm: number;
  heightMm: number;
}

/** The pages of a PDF file and how it is made. */
export interface PdfSpec {
  colorMode: ColorMode;
  pages: PdfPage[];
  cropToTrim?: boolean;
  cropMarks?: boolean;
}

/** A raster or SVG file to write, with its size in pixels. */
export interface ImageExportItem {
  fileName: string;
  format: 'svg' | 'png' | 'jpg';
  svg: string;
  scale: number;
  width: number;
  height: number;
}

/** A PDF file to write. */
export interface PdfExportItem {
  fileName: string;
  format: 'pdf';
  pdf: PdfSpec;
}

/** One file for the core's export commands. */
export type ExportItem = ImageExportItem | PdfExportItem;

/** A print job: its title and its pages. */
export interface PrintSpec {
  title: string;
  pdf: PdfSpec;
}
