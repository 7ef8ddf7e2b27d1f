// Stand-in 2-D contexts for measuring and drawing tests.

import paper from 'paper';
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

// A 2-D context that writes down every call and property set.
function recorder(): { ctx: CanvasRenderingContext2D; log: string[] } {
  const log: string[] = [];
  const state: Record<string | symbol, unknown> = { canvas: { width: 400, height: 400 } };
  const ctx = new Proxy(state, {
    get(target, key) {
      if (key in target) return target[key];
      return (...args: unknown[]) => {
        log.push(`${String(key)}(${args.map((a) => (typeof a === 'number' ? Number(a.toFixed(9)) : String(a))).join(',')})`);
      };
    },
    set(target, key, value) {
      target[key] = value;
      log.push(`${String(key)}=${String(value)}`);
      return true;
    },
  });
  return { ctx: ctx as unknown as CanvasRenderingContext2D, log };
}

/** The canvas calls and property sets a drawing makes, in order. */
export function drawn(draw: (ctx: CanvasRenderingContext2D) => void): string[] {
  const { ctx, log } = recorder();
  draw(ctx);
  return log;
}

/** A parameter record as the scene's drawing hands paper.js's items, with no view transform. */
export function drawParam(): object {
  const Base = (paper as unknown as { Base: new (values: object) => object }).Base;
  return new Base({ offset: new paper.Point(0, 0), pixelRatio: 1, viewMatrix: null, matrices: [new paper.Matrix()], updateMatrix: false });
}
