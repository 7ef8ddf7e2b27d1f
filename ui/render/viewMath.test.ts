import { describe, expect, it } from 'vitest';
import { blurStepFor, clampZoom, fitZoom } from './viewMath';

describe('view arithmetic', () => {
  it.each([
    [1.3, 2, 4],
    [1.3, 1, 2],
    [1, 1, 1],
    [0.01, 1, 0.25],
    [40, 1, 8],
    [0.3, 1, 0.5],
    [1, Number.NaN, 1],
  ])('blur step at zoom %s and pixel ratio %s is %s', (zoom, ratio, step) => {
    expect(blurStepFor(zoom, ratio)).toBe(step);
  });

  it('clamps zooms but not fits, and fits nothing without a size', () => {
    expect([clampZoom(300), clampZoom(0.001), clampZoom(3)]).toEqual([64, 0.02, 3]);
    expect(fitZoom({ width: 10, height: 1 }, { width: 10000, height: 10000 })).toBeCloseTo(900, 9);
    expect(fitZoom({ width: 0, height: 1 }, { width: 100, height: 100 })).toBeNull();
    expect(fitZoom({ width: 1, height: 1 }, { width: 0, height: 100 })).toBeNull();
  });
});
