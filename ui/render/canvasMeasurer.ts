// Text measuring on the web view's 2-D canvas: the measurer every layout in the running interface
// uses. Widths are measured on demand and kept per font string and text (a large document repeats
// its short texts); a font's ascent and descent are measured once per family and weight at 100 px
// and scaled. A font that finishes loading makes every kept measurement of its family stale.

import type { FontMetrics, FontSpec, TextMeasurer } from '../document/textLayout';
import { canvasFontString } from './canvasFont';

/** The part of a 2-D context that measuring uses. */
export interface MeasuringContext {
  font: string;
  measureText(text: string): Pick<TextMetrics, 'width' | 'fontBoundingBoxAscent' | 'fontBoundingBoxDescent'>;
}

/** Makes a 2-D context, or null when the web view cannot give one. */
export type ContextFactory = () => MeasuringContext | null;

/** A canvas measurer together with its metrics cache's invalidation. */
export interface CanvasMeasurer extends TextMeasurer {
  /** Forgets the cached metrics of the family at every weight, and the widths kept. */
  invalidate(family: string): void;
}

/** Thrown to whoever measures when no 2-D context can be made. */
export const NO_CANVAS_MESSAGE = '文字幅を測る Canvas を作れません';

const METRICS_SIZE = 100;
// Widths kept at most; past it they are all forgotten and measured again.
const KEPT_WIDTHS = 20_000;
const METRICS_PROBE = 'Hg国';

/** A fresh 2-D context of a page canvas (or an offscreen one in a worker), or null. */
export function newCanvasContext(): MeasuringContext | null {
  try {
    if (typeof document !== 'undefined') return document.createElement('canvas').getContext('2d');
    if (typeof OffscreenCanvas !== 'undefined') return new OffscreenCanvas(1, 1).getContext('2d');
  } catch {
    // Treated as no canvas below.
  }
  return null;
}

/** A measurer on its own context, made by `makeContext` on first use and kept. */
export function createCanvasMeasurer(makeContext: ContextFactory = newCanvasContext): CanvasMeasurer {
  let context: MeasuringContext | null = null;
  // Key: weight, "|", family.
  const metricsCache = new Map<string, FontMetrics>();
  // Key: canvas font string, "\n", text (a font string never holds a line break: it is escaped).
  const widths = new Map<string, number>();

  function ctx(): MeasuringContext {
    context ??= makeContext();
    if (!context) throw new Error(NO_CANVAS_MESSAGE);
    return context;
  }

  return {
    width(text: string, font: FontSpec): number {
      const fontString = canvasFontString(font);
      const key = `${fontString}\n${text}`;
      let width = widths.get(key);
      if (width === undefined) {
        const c = ctx();
        c.font = fontString;
        width = c.measureText(text).width;
        if (widths.size >= KEPT_WIDTHS) widths.clear();
        widths.set(key, width);
      }
      return width;
    },
    metrics(font: FontSpec): FontMetrics {
      const c = ctx();
      const key = `${font.weight}|${font.family}`;
      let atHundred = metricsCache.get(key);
      if (!atHundred) {
        c.font = canvasFontString({ ...font, size: METRICS_SIZE });
        const measured = c.measureText(METRICS_PROBE);
        atHundred = { ascent: measured.fontBoundingBoxAscent, descent: measured.fontBoundingBoxDescent };
        metricsCache.set(key, atHundred);
      }
      const k = font.size / METRICS_SIZE;
      return { ascent: atHundred.ascent * k, descent: atHundred.descent * k };
    },
    invalidate(family: string): void {
      // Widths are few enough to measure again; telling a family apart in a font string is not worth it.
      widths.clear();
      // The weight never holds "|", so the family is everything after the first one.
      for (const key of [...metricsCache.keys()]) {
        if (key.slice(key.indexOf('|') + 1) === family) metricsCache.delete(key);
      }
    },
  };
}

const pageMeasurer = createCanvasMeasurer();

/** The page's canvas text measurer. */
export const canvasMeasurer: TextMeasurer = { width: pageMeasurer.width, metrics: pageMeasurer.metrics };

/** Forgets the page measurer's cached metrics of that family at every weight. */
export function invalidateFontMetrics(family: string): void {
  pageMeasurer.invalidate(family);
}
