// A stand-in 2-D context for measuring tests.

import type { MeasuringContext } from './canvasMeasurer';

/** A context whose widths and font-box metrics depend on the font string it was given; measurements are logged. */
export function fakeContext(widthPerChar: (font: string) => number, log: string[] = []): MeasuringContext {
  return {
    font: '10px sans-serif',
    measureText(text: string) {
      log.push(`${this.font} ${text}`);
      const w = widthPerChar(this.font);
      return { width: text.length * w, fontBoundingBoxAscent: 8 * w, fontBoundingBoxDescent: 2 * w };
    },
  };
}
