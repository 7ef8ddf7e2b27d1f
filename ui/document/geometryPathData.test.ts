import { describe, expect, it } from 'vitest';
import type { Contour } from './model';
import { contoursToPathData, formatNumber, roundTo3 } from './geometryPathData';

describe('roundTo3', () => {
  const byText = (value: number) => {
    const rounded = Number(value.toFixed(3));
    return rounded === 0 ? 0 : rounded;
  };

  it('rounds every value exactly as toFixed(3) does, never to -0', () => {
    const values = [0.1 + 0.2, 1.0005, -1.0005, 0.0005, -0.0005, 2.675, 1.0045, 0.0625, -0.0625, 107.95, -3.0000001, 999999999.9995, 1e9 + 0.25, 1e15 + 0.5, 1e-7, -0, 0, 5e-324, Number.MAX_SAFE_INTEGER / 1000, NaN, Infinity, -Infinity];
    // Decimals of every length near the tie and the bound, as a drawing's coordinates and their sums come.
    let seed = 7;
    const next = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    for (let i = 0; i < 20_000; i++) {
      const scale = 10 ** Math.floor(next() * 10);
      const decimals = Math.floor(next() * 7);
      const value = (next() - 0.5) * scale;
      values.push(Number(value.toFixed(decimals)), value, Number(value.toFixed(decimals)) + Number((next() * 10).toFixed(2)), Math.round(value * 1000) / 1000 + 0.0005);
    }
    for (const value of values) expect(Object.is(roundTo3(value), byText(value)), String(value)).toBe(true);
  });
});

describe('formatNumber', () => {
  it.each([
    [0.1 + 0.2, '0.3'],
    [2.0, '2'],
    [12.5, '12.5'],
    [3.14159, '3.142'],
    [-0.0004, '0'],
    [-0, '0'],
    [0.0625, '0.063'],
    [-0.0625, '-0.063'],
    // The double nearest 1.0005 lies just below it, so it rounds down.
    [1.0005, '1'],
    [123456.7894, '123456.789'],
  ])('writes %d as %s', (value, text) => {
    expect(formatNumber(value)).toBe(text);
  });
});

const triangle: Contour = {
  closed: true,
  anchors: [
    { x: 0, y: 0 },
    { x: 10, y: 0 },
    { x: 10, y: 10 },
  ],
};

describe('contoursToPathData', () => {
  it.each<[string, Contour[], string]>([
    ['a closed straight triangle ends with Z and no closing L', [triangle], 'M0 0 L10 0 L10 10 Z'],
    [
      'a curve writes both control points and its end',
      [{ closed: false, anchors: [{ x: 0, y: 0, out: { x: 0, y: -5 } }, { x: 10, y: 0, in: { x: 0.1 + 0.2, y: -5 } }] }],
      'M0 0 C0 -5 10.3 -5 10 0',
    ],
    [
      'a zero handle that is present still makes a curve',
      [{ closed: false, anchors: [{ x: 0, y: 0, out: { x: 0, y: 0 } }, { x: 10, y: 0 }] }],
      'M0 0 C0 0 10 0 10 0',
    ],
    [
      'a curved closing segment is written before Z',
      [{ closed: true, anchors: [{ x: 0, y: 0, in: { x: -5, y: 0 } }, { x: 10, y: 0 }, { x: 10, y: 10 }] }],
      'M0 0 L10 0 L10 10 C10 10 -5 0 0 0 Z',
    ],
    ['a closed single anchor is a bare move', [{ closed: true, anchors: [{ x: 1, y: 2 }] }], 'M1 2'],
    ['contours without anchors are dropped', [{ closed: false, anchors: [] }, triangle, { closed: true, anchors: [] }], 'M0 0 L10 0 L10 10 Z'],
    [
      'rounded corners are expanded into arcs first',
      [
        {
          closed: true,
          anchors: [
            { x: 0, y: 0, cornerRadius: 5 },
            { x: 10, y: 0, cornerRadius: 5 },
            { x: 10, y: 10, cornerRadius: 5 },
            { x: 0, y: 10, cornerRadius: 5 },
          ],
        },
      ],
      'M0 5 C0 2.239 2.239 0 5 0 L5 0 C7.761 0 10 2.239 10 5 L10 5 C10 7.761 7.761 10 5 10 L5 10 C2.239 10 0 7.761 0 5 Z',
    ],
    ['no contours give no data', [], ''],
  ])('%s', (_name, contours, data) => {
    expect(contoursToPathData(contours)).toBe(data);
  });
});
