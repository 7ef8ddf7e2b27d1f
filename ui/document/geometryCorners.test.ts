import { describe, expect, it } from 'vitest';
import type { Anchor, Contour } from './model';
import { cornerGeometry, roundContourCorners } from './geometryCorners';
import { vectorLength } from './geometry';

const square = (radius?: number): Contour => ({
  closed: true,
  anchors: [
    { x: 0, y: 0 },
    { x: 10, y: 0 },
    { x: 10, y: 10 },
    { x: 0, y: 10 },
  ].map((p) => (radius === undefined ? p : { ...p, cornerRadius: radius })),
});

describe('roundContourCorners', () => {
  it('caps a too large radius at half the side times tan(θ/2)', () => {
    const rounded = roundContourCorners(square(100));
    expect(rounded.anchors).toHaveLength(8);
    const [first, second] = rounded.anchors;
    expect(first.x).toBeCloseTo(0, 12);
    expect(first.y).toBeCloseTo(5, 12);
    expect(vectorLength(first.out!)).toBeCloseTo(2.7614, 4);
    expect(second.x).toBeCloseTo(5, 12);
    expect(second.y).toBeCloseTo(0, 12);
    expect(vectorLength(second.in!)).toBeCloseTo(2.7614, 4);
    expect(rounded.anchors.every((a) => !('cornerRadius' in a))).toBe(true);
  });

  it('returns the contour itself when no anchor has a radius', () => {
    const contour = square(0);
    expect(roundContourCorners(contour)).toBe(contour);
  });

  it.each<[string, Contour, number]>([
    [
      'an open three-anchor contour rounds only its middle anchor',
      { closed: false, anchors: [{ x: 0, y: 0, cornerRadius: 2 }, { x: 10, y: 0, cornerRadius: 2 }, { x: 10, y: 10, cornerRadius: 2 }] },
      4,
    ],
    ['a closed two-anchor contour rounds nothing', { closed: true, anchors: [{ x: 0, y: 0, cornerRadius: 2 }, { x: 10, y: 0, cornerRadius: 2 }] }, 2],
    [
      'a nearly straight corner of 179.95° does not round',
      {
        closed: false,
        anchors: [
          { x: 0, y: 0 },
          { x: 10, y: 0, cornerRadius: 2 },
          { x: 20, y: Math.tan((0.05 * Math.PI) / 180) * 10 },
        ],
      },
      3,
    ],
    [
      'a smooth anchor does not round',
      { closed: false, anchors: [{ x: 0, y: 0 }, { x: 10, y: 0, out: { x: 1, y: 0 }, cornerRadius: 2 }, { x: 10, y: 10 }] },
      3,
    ],
  ])('%s', (_name, contour, count) => {
    const rounded = roundContourCorners(contour);
    expect(rounded.anchors).toHaveLength(count);
    expect(rounded.anchors.some((a) => 'cornerRadius' in a)).toBe(false);
  });
});

describe('cornerGeometry', () => {
  it('takes edge directions from the neighbours’ handle ends, distances from the anchors', () => {
    const p: Anchor = { x: 0, y: 0, out: { x: 10, y: -4 } };
    const g = cornerGeometry(p, { x: 10, y: 0 }, { x: 20, y: 0 })!;
    expect(g.inDir.x).toBeCloseTo(0, 12);
    expect(g.inDir.y).toBeCloseTo(1, 12);
    expect(g.theta).toBeCloseTo(Math.PI / 2, 12);
    expect(g.maxRadius).toBeCloseTo(5, 12);
  });

  it('is null for parallel edges', () => {
    expect(cornerGeometry({ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 20, y: 0 })).toBeNull();
    expect(cornerGeometry({ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 0, y: 0 })).toBeNull();
  });

  it('ignores a handle end that lands on the corner', () => {
    const g = cornerGeometry({ x: 0, y: 0, out: { x: 10, y: 0 } }, { x: 10, y: 0 }, { x: 10, y: 4 })!;
    expect(g.theta).toBeCloseTo(Math.PI / 2, 12);
    expect(g.maxRadius).toBeCloseTo(2, 12);
  });
});
