import paper from 'paper';
import { describe, expect, it } from 'vitest';
import type { BooleanOperation } from './commandEnv';
import { type Box, pointsBounds } from './geometry';
import { pathBounds } from './geometryBounds';
import { booleanContours, divideContours, pathDataToContours } from './geometryEngine';
import { contoursToPathData } from './geometryPathData';
import { shapeToRoundedContours } from './geometryShapes';
import type { Contour } from './model';
import { rect } from './testFixtures';

// Results are compared by even-odd area, contour count and bounds, never by point lists.
function area(contours: Contour[]): number {
  if (contours.length === 0) return 0;
  const scope = new paper.PaperScope();
  scope.setup(new scope.Size(1, 1));
  const item = new scope.CompoundPath({ pathData: contoursToPathData(contours), fillRule: 'evenodd', insert: false });
  item.reorient(false, true);
  return Math.abs(item.area);
}

function bounds(contours: Contour[]): Box | null {
  return pathBounds({ contours });
}

function square(x: number, y: number, s: number): Contour[] {
  return [{ closed: true, anchors: [{ x, y }, { x: x + s, y }, { x: x + s, y: y + s }, { x, y: y + s }] }];
}

function circle(cx: number, cy: number, r: number): Contour[] {
  const { cornerRadius: _c, ...base } = rect('c', 'l', { x: cx - r, y: cy - r, width: 2 * r, height: 2 * r });
  return shapeToRoundedContours({ ...base, type: 'ellipse' });
}

const A = square(0, 0, 10);
const B = square(5, 5, 10);
const C = square(20, 0, 10);

describe('booleanContours', () => {
  it.each<[BooleanOperation, Contour[][], number, number, Box | null]>([
    ['unite', [A, B], 175, 1, { x: 0, y: 0, width: 15, height: 15 }],
    ['subtract', [A, B], 75, 1, { x: 0, y: 0, width: 10, height: 10 }],
    ['intersect', [A, B], 25, 1, { x: 5, y: 5, width: 5, height: 5 }],
    ['exclude', [A, B], 150, 2, { x: 0, y: 0, width: 15, height: 15 }],
    ['intersect', [A, C], 0, 0, null],
    ['exclude', [A, square(0, 0, 10)], 0, 0, null],
    ['unite', [A, B, C], 275, 2, { x: 0, y: 0, width: 30, height: 15 }],
    // Subtract removes every later set from the first.
    ['subtract', [square(0, 0, 30), square(0, 0, 10), square(20, 20, 10)], 700, 1, { x: 0, y: 0, width: 30, height: 30 }],
    ['unite', [], 0, 0, null],
  ])('%s of %j-sets gives area %d in %d contours', (operation, sets, expectedArea, count, box) => {
    const result = booleanContours(operation, sets);
    expect(area(result)).toBeCloseTo(expectedArea, 6);
    expect(result).toHaveLength(count);
    const b = bounds(result);
    if (box === null) expect(b).toBeNull();
    else (['x', 'y', 'width', 'height'] as const).forEach((k) => expect(b?.[k]).toBeCloseTo(box[k], 6));
  });

  it('keeps a subtracted hole inside its outline, filled even-odd', () => {
    const result = booleanContours('subtract', [square(0, 0, 30), square(10, 10, 10)]);
    expect(result).toHaveLength(2);
    expect(area(result)).toBeCloseTo(800, 6);
  });

  it('keeps curves as curves and rounds coordinates to 6 decimals', () => {
    const result = booleanContours('unite', [circle(0, 0, 10), circle(10, 0, 10)]);
    const anchors = result.flatMap((c) => c.anchors);
    expect(anchors.length).toBeLessThan(20);
    expect(anchors.some((a) => a.in !== undefined || a.out !== undefined)).toBe(true);
    for (const a of anchors) {
      for (const v of [a.x, a.y, a.in?.x ?? 0, a.in?.y ?? 0, a.out?.x ?? 0, a.out?.y ?? 0]) expect(Number(v.toFixed(6))).toBe(v);
      if (a.in) expect(Math.abs(a.in.x) + Math.abs(a.in.y)).toBeGreaterThan(0);
    }
    // Two unit circles of radius 10 whose centres lie 10 apart.
    const lens = 2 * 100 * Math.acos(0.5) - 5 * Math.sqrt(400 - 100);
    expect(area(result)).toBeCloseTo(2 * Math.PI * 100 - lens, 0);
  });
});

describe('divideContours', () => {
  it('cuts two overlapping circles into left part, lens and right part', () => {
    const regions = divideContours([circle(0, 0, 10), circle(10, 0, 10)]);
    expect(regions.map((r) => r.source).sort()).toEqual([0, 1, 1]);
    const boxes = regions.map((r) => bounds(r.contours) as Box).sort((a, b) => a.x - b.x);
    expect(boxes[0].x).toBeCloseTo(-10, 3);
    expect(boxes[1].x).toBeCloseTo(0, 3);
    expect(boxes[1].width).toBeCloseTo(10, 3);
    expect(boxes[2].x + boxes[2].width).toBeCloseTo(20, 3);
    const lens = regions.find((r) => Math.abs((bounds(r.contours) as Box).x) < 1e-3);
    expect(lens?.source).toBe(1);
  });

  it('splits a ring cut by a bar into separate regions, keeping holes with their outlines', () => {
    const ring = [...square(0, 0, 30), ...square(10, 10, 10)];
    const bar: Contour[] = [{ closed: true, anchors: [{ x: -5, y: 12 }, { x: 35, y: 12 }, { x: 35, y: 18 }, { x: -5, y: 18 }] }];
    const regions = divideContours([ring, bar]);
    const ringParts = regions.filter((r) => r.source === 0);
    // Above and below the bar the ring falls apart into two U-shaped bands.
    expect(ringParts).toHaveLength(2);
    ringParts.forEach((r) => expect(r.contours).toHaveLength(1));
    // The bar: two pieces inside the ring, two stubs outside it and one across the hole.
    const barParts = regions.filter((r) => r.source === 1);
    expect(barParts).toHaveLength(5);
    expect(barParts.map((r) => area(r.contours)).reduce((a, b) => a + b, 0)).toBeCloseTo(40 * 6, 6);
  });

  it('keeps a hole in a piece and an island inside the hole as a region of its own', () => {
    const frame = [...square(0, 0, 30), ...square(5, 5, 20)];
    const island = square(12, 12, 6);
    const regions = divideContours([frame, island, square(100, 100, 1)]);
    const framePiece = regions.find((r) => r.source === 0);
    expect(framePiece?.contours).toHaveLength(2);
    expect(area(framePiece?.contours ?? [])).toBeCloseTo(500, 6);
    expect(regions.filter((r) => r.source === 1)).toHaveLength(1);
    expect(regions.filter((r) => r.source === 2)).toHaveLength(1);
  });

  it('answers nothing for no sets and drops empty pieces', () => {
    expect(divideContours([])).toEqual([]);
    expect(divideContours([A, square(0, 0, 10)])).toHaveLength(1);
  });
});

describe('pathDataToContours', () => {
  it('keeps sub-paths of at least two segments, closed as read, handles rounded', () => {
    const contours = pathDataToContours('M0 0 L10 0 L10 10 Z M50 50 M20 20 C20 10 30 10 30 20.1234567');
    expect(contours).toHaveLength(2);
    expect(contours[0].closed).toBe(true);
    expect(contours[1].closed).toBe(false);
    expect(contours[1].anchors[1]).toEqual({ x: 30, y: 20.123457, in: { x: 0, y: -10.123457 } });
    expect(pointsBounds(contours[0].anchors)).toEqual({ x: 0, y: 0, width: 10, height: 10 });
  });
});
