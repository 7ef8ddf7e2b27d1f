import { describe, expect, it } from 'vitest';
import { canvasFontString, cssFamilyString } from './canvasFont';
import { NO_CANVAS_MESSAGE, createCanvasMeasurer } from './canvasMeasurer';
import { fakeContext } from './testCanvasContext';

describe('canvas font strings', () => {
  it.each([
    [{ family: 'A', weight: 700, size: 12 }, '700 12px "A"'],
    [{ family: 'Zen Kaku Gothic New', weight: 400, size: 16.5 }, '400 16.5px "Zen Kaku Gothic New"'],
    [{ family: 'Say "Hi"', weight: 400, size: 10 }, '400 10px "Say \\"Hi\\""'],
    [{ family: 'Back\\', weight: 400, size: 10 }, '400 10px "Back\\\\"'],
    [{ family: 'Line\nBreak', weight: 400, size: 10 }, '400 10px "Line\\a Break"'],
    [{ family: '游ゴシック', weight: 500, size: 10 }, '400 10px "游ゴシック"'.replace('400', '500')],
  ])('%j gives %s', (spec, expected) => {
    expect(canvasFontString(spec)).toBe(expected);
  });

  it('keep every family name inside one quoted CSS string', () => {
    for (const family of ['a"b', 'a\\', '\\"', '"', 'x\u0000y', 'x\u007fy']) {
      const quoted = cssFamilyString(family);
      // Unescaping the CSS string gives the family back.
      const body = quoted.slice(1, -1).replace(/\\([0-9a-f]{1,6}) |\\(.)/g, (_, hex: string, ch: string) => (hex ? String.fromCodePoint(parseInt(hex, 16)) : ch));
      expect(body).toBe(family);
      expect(quoted.slice(1, -1)).not.toMatch(/(^|[^\\])(\\\\)*"/);
    }
  });
});

describe('the canvas measurer', () => {
  it('measures widths with the requested font once per font and text, and caches metrics per weight and family at 100 px', () => {
    const log: string[] = [];
    const measurer = createCanvasMeasurer(() => fakeContext((font) => (font.startsWith('700') ? 2 : 1), log));
    expect(measurer.width('abc', { family: 'F', weight: 700, size: 12 })).toBe(6);
    expect(measurer.width('abc', { family: 'F', weight: 700, size: 12 })).toBe(6);
    expect(measurer.width('abc', { family: 'F', weight: 400, size: 12 })).toBe(3);
    expect(measurer.width('ab', { family: 'F', weight: 700, size: 12 })).toBe(4);
    expect(log).toEqual(['700 12px "F" abc', '400 12px "F" abc', '700 12px "F" ab']);

    log.length = 0;
    expect(measurer.metrics({ family: 'F', weight: 400, size: 50 })).toEqual({ ascent: 4, descent: 1 });
    expect(measurer.metrics({ family: 'F', weight: 400, size: 200 })).toEqual({ ascent: 16, descent: 4 });
    expect(measurer.metrics({ family: 'F', weight: 700, size: 100 })).toEqual({ ascent: 16, descent: 4 });
    expect(log).toEqual(['400 100px "F" Hg国', '700 100px "F" Hg国']);
  });

  it('forgets the metrics of exactly one family at every weight', () => {
    let scale = 1;
    const log: string[] = [];
    const measurer = createCanvasMeasurer(() => fakeContext(() => scale, log));
    for (const family of ['F', 'x|F', 'F2']) for (const weight of [400, 700]) measurer.metrics({ family, weight, size: 100 });
    scale = 3;
    measurer.invalidate('F');
    log.length = 0;
    for (const family of ['F', 'x|F', 'F2']) for (const weight of [400, 700]) measurer.metrics({ family, weight, size: 100 });
    expect(log).toEqual(['400 100px "F" Hg国', '700 100px "F" Hg国']);
    expect(measurer.metrics({ family: 'F', weight: 400, size: 100 }).ascent).toBe(24);
    expect(measurer.metrics({ family: 'F2', weight: 400, size: 100 }).ascent).toBe(8);
  });

  it('measures widths anew once a font has loaded (its family invalidated)', () => {
    let scale = 1;
    const log: string[] = [];
    const measurer = createCanvasMeasurer(() => fakeContext(() => scale, log));
    const font = { family: 'F', weight: 400, size: 10 };
    expect(measurer.width('abc', font)).toBe(3);
    // The face arrives: the fallback's widths no longer hold.
    scale = 2;
    expect(measurer.width('abc', font)).toBe(3);
    measurer.invalidate('F');
    expect(measurer.width('abc', font)).toBe(6);
    expect(measurer.width('abc', font)).toBe(6);
    expect(log).toEqual(['400 10px "F" abc', '400 10px "F" abc']);
  });

  it('throws its message to whoever measures when there is no 2-D context', () => {
    const measurer = createCanvasMeasurer(() => null);
    expect(() => measurer.width('a', { family: 'F', weight: 400, size: 10 })).toThrow(NO_CANVAS_MESSAGE);
    expect(() => measurer.metrics({ family: 'F', weight: 400, size: 10 })).toThrow(NO_CANVAS_MESSAGE);
  });
});
