import { describe, expect, it } from 'vitest';
import { imageCorners, isConvexQuad, orderCorners, tiltCorners } from './imageCorners';
import type { ImageNode, Point } from './model';
import { image } from './testFixtures';

const P = (x: number, y: number): Point => ({ x, y });

describe('isConvexQuad', () => {
  it.each<[string, Point[], boolean]>([
    ['a clockwise square', [P(0, 0), P(10, 0), P(10, 10), P(0, 10)], true],
    ['an anticlockwise (mirrored) square', [P(0, 0), P(0, 10), P(10, 10), P(10, 0)], true],
    ['a bow-tie', [P(0, 0), P(10, 10), P(10, 0), P(0, 10)], false],
    ['a concave dart', [P(0, 0), P(10, 0), P(3, 3), P(0, 10)], false],
    ['three collinear corners', [P(0, 0), P(5, 0), P(10, 0), P(0, 10)], false],
    ['a turn just inside the tolerance', [P(0, 0), P(1, 0), P(2, 1e-7), P(0, 10)], false],
  ])('%s → %s', (_name, points, convex) => {
    expect(isConvexQuad(points)).toBe(convex);
  });
});

describe('orderCorners', () => {
  it.each<[string, Point[]]>([
    ['clockwise from top-left', [P(0, 0), P(10, 0), P(10, 10), P(0, 10)]],
    ['anticlockwise from bottom-right', [P(10, 10), P(10, 0), P(0, 0), P(0, 10)]],
    ['clockwise from bottom-left', [P(0, 10), P(0, 0), P(10, 0), P(10, 10)]],
  ])('gives TL, TR, BR, BL for a square given %s', (_name, points) => {
    expect(orderCorners(points)).toEqual([P(0, 0), P(10, 0), P(10, 10), P(0, 10)]);
  });
});

describe('imageCorners and tiltCorners', () => {
  const node: ImageNode = { ...image('i', 'l1', 'a'), x: 10, y: 20, width: 40, height: 20, rotation: 90 };

  it('turns the box about its centre when there are no corners', () => {
    const corners = imageCorners(node);
    const expected = [P(40, 10), P(40, 50), P(20, 50), P(20, 10)];
    corners.forEach((p, i) => {
      expect(p.x).toBeCloseTo(expected[i].x, 9);
      expect(p.y).toBeCloseTo(expected[i].y, 9);
    });
  });

  it('answers stored corners as they are', () => {
    const corners = [P(1, 1), P(9, 2), P(8, 8), P(2, 9)];
    expect(imageCorners({ ...node, corners })).toBe(corners);
  });

  it('tilts by nothing to the rotated box', () => {
    const tilted = tiltCorners(node, 0, 0);
    imageCorners(node).forEach((p, i) => {
      expect(tilted[i].x).toBeCloseTo(p.x, 9);
      expect(tilted[i].y).toBeCloseTo(p.y, 9);
    });
  });

  it('makes the right edge shorter than the left for rotateY 30', () => {
    const [tl, tr, br, bl] = tiltCorners({ ...node, rotation: 0 }, 0, 30, 2.5);
    expect(br.y - tr.y).toBeLessThan(bl.y - tl.y);
    expect(isConvexQuad([tl, tr, br, bl])).toBe(true);
  });
});
