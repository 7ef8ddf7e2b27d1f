import { describe, expect, it } from 'vitest';
import { boxPoint, normalizeAngle, pointsBounds, rotatePoint, unionBounds, unitVector } from './geometry';

const box = { x: 10, y: 20, width: 100, height: 50 };

describe('boxPoint', () => {
  it.each([
    ['topLeft', 10, 20],
    ['top', 60, 20],
    ['topRight', 110, 20],
    ['right', 110, 45],
    ['bottomRight', 110, 70],
    ['bottom', 60, 70],
    ['bottomLeft', 10, 70],
    ['left', 10, 45],
    ['center', 60, 45],
  ])('%s is (%d, %d)', (origin, x, y) => {
    expect(boxPoint(box, origin)).toEqual({ x, y });
  });
});

describe('angles', () => {
  it.each([
    [0, 0],
    [360, 0],
    [-90, 270],
    [725, 5],
    [-360, 0],
    [-1e-14, 0],
  ])('normalizeAngle(%d) is %d', (degrees, expected) => {
    const n = normalizeAngle(degrees);
    expect(n).toBeCloseTo(expected, 9);
    expect(n >= 0 && n < 360).toBe(true);
    expect(Object.is(n, -0)).toBe(false);
  });

  it('turns clockwise on screen with y pointing down', () => {
    const p = rotatePoint({ x: 10, y: 0 }, { x: 0, y: 0 }, 90);
    expect(p.x).toBeCloseTo(0, 12);
    expect(p.y).toBeCloseTo(10, 12);
  });
});

describe('bounds of lists', () => {
  it('are null for nothing to measure', () => {
    expect(unionBounds([])).toBeNull();
    expect(unionBounds([null])).toBeNull();
    expect(pointsBounds([])).toBeNull();
  });

  it('hold every box and point', () => {
    expect(unionBounds([box, null, { x: 0, y: 30, width: 5, height: 100 }])).toEqual({ x: 0, y: 20, width: 110, height: 110 });
    expect(pointsBounds([{ x: 3, y: -1 }, { x: -2, y: 4 }])).toEqual({ x: -2, y: -1, width: 5, height: 5 });
  });

  it('give no direction for a vector shorter than 1e-9', () => {
    expect(unitVector({ x: 1e-10, y: 0 })).toBeNull();
    expect(unitVector({ x: 0, y: -2 })).toEqual({ x: 0, y: -1 });
  });
});
