import { describe, expect, it } from 'vitest';
import type { Contour } from './model';
import { contoursToPathData, formatNumber } from './geometryPathData';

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
