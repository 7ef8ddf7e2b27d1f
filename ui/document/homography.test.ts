import { describe, expect, it } from 'vitest';
import { applyHomography, invertHomography, quadHomography } from './homography';
import type { Point } from './model';

const quads: [string, Point[]][] = [
  ['a square', [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 10 }, { x: 0, y: 10 }]],
  ['a parallelogram', [{ x: 5, y: 0 }, { x: 15, y: 2 }, { x: 10, y: 12 }, { x: 0, y: 10 }]],
  ['a perspective quadrilateral', [{ x: 10, y: 10 }, { x: 50, y: 20 }, { x: 45, y: 60 }, { x: 5, y: 40 }]],
  ['a mirrored (anticlockwise) quadrilateral', [{ x: 50, y: 20 }, { x: 10, y: 10 }, { x: 5, y: 40 }, { x: 45, y: 60 }]],
];

describe('quadHomography', () => {
  it.each(quads)('maps the unit square corners onto %s', (_name, quad) => {
    const h = quadHomography(quad);
    [[0, 0], [1, 0], [1, 1], [0, 1]].forEach(([u, v], i) => {
      const p = applyHomography(h, u, v);
      expect(p.x).toBeCloseTo(quad[i].x, 9);
      expect(p.y).toBeCloseTo(quad[i].y, 9);
    });
  });

  it.each(quads)('round-trips interior points through the inverse for %s', (_name, quad) => {
    const h = quadHomography(quad);
    const inv = invertHomography(h);
    for (const [u, v] of [[0.5, 0.5], [0.1, 0.9], [0.75, 0.2]]) {
      const p = applyHomography(h, u, v);
      const back = applyHomography(inv, p.x, p.y);
      expect(back.x).toBeCloseTo(u, 9);
      expect(back.y).toBeCloseTo(v, 9);
    }
  });

  it('uses the affine form for a parallelogram', () => {
    expect(quadHomography(quads[1][1])).toEqual([10, -5, 5, 2, 10, 0, 0, 0, 1]);
  });
});
