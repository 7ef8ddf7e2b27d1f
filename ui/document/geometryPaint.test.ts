import { describe, expect, it } from 'vitest';
import type { GradientStop } from './model';
import { gradientGeometry, isGradient } from './geometryPaint';

const stops: GradientStop[] = [
  { offset: 0, color: '#000000', opacity: 1 },
  { offset: 1, color: '#FFFFFF', opacity: 1 },
];
const box = { x: 10, y: 20, width: 100, height: 50 };

describe('gradientGeometry', () => {
  it.each([
    [0, { x: 10, y: 45 }, { x: 110, y: 45 }],
    [90, { x: 60, y: 20 }, { x: 60, y: 70 }],
    [180, { x: 110, y: 45 }, { x: 10, y: 45 }],
    [45, { x: 22.5, y: 7.5 }, { x: 97.5, y: 82.5 }],
  ])('runs a linear gradient of angle %d across the box, rounded to 6 decimals', (angle, start, end) => {
    // Rounding turns cos(90°) noise into exact coordinates.
    expect(gradientGeometry({ type: 'linear', angle, stops }, box)).toEqual({ type: 'linear', start, end });
  });

  it('places a radial gradient by fractions of the box and the longer side, unrounded', () => {
    expect(gradientGeometry({ type: 'radial', cx: 0.5, cy: 0.25, r: 0.1234567891, stops }, box)).toEqual({
      type: 'radial',
      center: { x: 60, y: 32.5 },
      radius: 12.34567891,
    });
  });
});

describe('isGradient', () => {
  it.each([
    [null, false],
    ['#FF0000', false],
    [{ type: 'linear', angle: 0, stops }, true],
  ])('%j → %s', (fill, expected) => {
    expect(isGradient(fill)).toBe(expected);
  });
});
