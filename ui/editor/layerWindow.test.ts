import { describe, expect, it, vi } from 'vitest';
import { artboard, group, layer, makeDocument, rect } from '../document/testFixtures';
import { LayerPart, layerRows, layerRowsAfter, type LayerRow } from './layerRows';
import { DEFAULT_LINE_HEIGHTS, flattenBlocks, itemId, itemOffsets, revealScrollTop, visibleRange } from './layerWindow';

const row = (id: string) => ({ id }) as LayerRow;
// Two headers of 28 px and rows of 26 px: A at 0, a1 28, a2 54, B 80, b1 108; 134 in all.
const items = flattenBlocks([
  { artboardId: 'A', name: 'A', open: true, rows: [row('a1'), row('a2')] },
  { artboardId: 'B', name: 'B', open: true, rows: [row('b1')] },
]);
const offsets = itemOffsets(items, { header: 28, row: 26 });

describe('the drawn window of the layers list', () => {
  it('places headers and rows one after another', () => {
    expect(items.slice(0, items.length).map((item) => (item.kind === 'header' ? item.artboardId : item.row.id))).toEqual(['A', 'a1', 'a2', 'B', 'b1']);
    expect([...offsets]).toEqual([0, 28, 54, 80, 108, 134]);
    const steps = items.offsetsSteps({ header: 28, row: 26 }, 2);
    let step = steps.next();
    for (let pauses = 0; !step.done; step = steps.next()) expect(++pauses).toBeLessThan(3);
    expect([...step.value]).toEqual([...offsets]);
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
    expect(visibleRange(itemOffsets(flattenBlocks([]), { header: 28, row: 26 }), 0, 100)).toEqual({ first: 0, end: 0 });
  });

  it.each([
    ['above the view: to its top', 20, 100, 20],
    ['below the view: its bottom to the view’s', 200, 100, 126],
    ['in view: no scroll', 60, 50, null],
  ])('reveals a line %s', (_, itemTop, scrollTop, expected) => {
    expect(revealScrollTop(itemTop, 26, scrollTop, 100)).toBe(expected);
  });
});

describe('the list of a document’s rows', () => {
  // Artboard A open: layer L (r0…r{n-1} and group g, expanded, holding g1) in front of an empty
  // layer M; artboard B closed.
  const docOf = (n: number) => {
    const shapes = Array.from({ length: n }, (_, i) => rect(`r${i}`, 'L'));
    return makeDocument(
      [artboard('A', ['M', 'L']), artboard('B', ['N'], { x: 500 })],
      [layer('L', 'A', [...shapes.map((s) => s.id), 'g']), layer('M', 'A', []), layer('N', 'B', []), group('g', 'L', ['g1']), rect('g1', 'g'), ...shapes],
    );
  };
  const open = new Set(['A']);
  const toggled = new Set(['g']);

  it('lists the headers and rows of the blocks in order, each found by its id', () => {
    const blocks = layerRows(docOf(2), toggled, open);
    const list = flattenBlocks(blocks);
    const expected = ['A', 'L', 'g', 'g1', 'r1', 'r0', 'M', 'B'];
    expect(list.slice(0, list.length).map(itemId)).toEqual(expected);
    expect(list.slice(0, list.length).flatMap((item) => (item.kind === 'row' ? [item.row] : []))).toEqual(blocks[0].rows);
    expected.forEach((id, i) => expect(list.indexOf(id)).toBe(i));
    expect(list.indexOf('none')).toBe(-1);
    expect(list.at(4)).toBe(list.at(4));
    expect([...itemOffsets(list, { header: 28, row: 26 })]).toEqual([0, 28, 54, 80, 106, 132, 158, 184, 212]);
  });

  it('makes only the rows drawn, however long a layer is', () => {
    const rowAt = vi.spyOn(LayerPart.prototype, 'rowAt');
    try {
      const list = flattenBlocks(layerRowsAfter(null, docOf(20_000), toggled, open).blocks);
      const offsets = itemOffsets(list, DEFAULT_LINE_HEIGHTS);
      const { first, end } = visibleRange(offsets, 0, 600);
      list.slice(first, end);
      expect(list.indexOf('r0')).toBe(list.length - 3);
      expect(rowAt.mock.calls.length).toBeLessThanOrEqual(end - first);
    } finally {
      rowAt.mockRestore();
    }
  });
});
