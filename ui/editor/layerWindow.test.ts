import { describe, expect, it } from 'vitest';
import type { LayerRow } from './layerRows';
import { flattenBlocks, itemOffsets, revealScrollTop, visibleRange } from './layerWindow';

const row = (id: string) => ({ id }) as LayerRow;
// Two headers of 28 px and rows of 26 px: A at 0, a1 28, a2 54, B 80, b1 108; 134 in all.
const items = flattenBlocks([
  { artboardId: 'A', name: 'A', open: true, rows: [row('a1'), row('a2')] },
  { artboardId: 'B', name: 'B', open: true, rows: [row('b1')] },
]);
const offsets = itemOffsets(items, { header: 28, row: 26 });

describe('the drawn window of the layers list', () => {
  it('places headers and rows one after another', () => {
    expect(items.map((item) => (item.kind === 'header' ? item.artboardId : item.row.id))).toEqual(['A', 'a1', 'a2', 'B', 'b1']);
    expect([...offsets]).toEqual([0, 28, 54, 80, 108, 134]);
  });

  it.each([
    [0, 30, 0, { first: 0, end: 2 }],
    [55, 30, 0, { first: 2, end: 4 }],
    [55, 30, 1, { first: 1, end: 5 }],
    [-20, 1000, 0, { first: 0, end: 5 }],
    [500, 30, 2, { first: 2, end: 5 }],
  ])('draws from %i for %i px with %i extra as %o', (top, height, overscan, range) => {
    expect(visibleRange(offsets, top, height, overscan)).toEqual(range);
  });

  it('draws nothing of an empty list', () => {
    expect(visibleRange(itemOffsets([], { header: 28, row: 26 }), 0, 100)).toEqual({ first: 0, end: 0 });
  });

  it.each([
    ['above the view: to its top', 20, 100, 20],
    ['below the view: its bottom to the view’s', 200, 100, 126],
    ['in view: no scroll', 60, 50, null],
  ])('reveals a line %s', (_, itemTop, scrollTop, expected) => {
    expect(revealScrollTop(itemTop, 26, scrollTop, 100)).toBe(expected);
  });
});
