import { describe, expect, it } from 'vitest';
import { cellAt, cellGrid, cellsMeeting, nearestOrder, nearestOrderSteps, type PixelBounds } from './nearestOrder';

// A 4 × 4 grid of 100 px cells; the focus in the middle of cell (1, 1).
const grid = { cols: 4, rows: 4, cellWidth: 100, cellHeight: 100 };
const FOCUS = { x: 150, y: 150 };

function box(x0: number, y0: number, x1: number, y1: number): PixelBounds {
  return { x0, y0, x1, y1 };
}

function cellsOf(b: PixelBounds): Set<number> {
  const cells = new Set<number>();
  for (let y = Math.floor(b.y0 / 100); y <= Math.floor(b.y1 / 100); y++) {
    for (let x = Math.floor(b.x0 / 100); x <= Math.floor(b.x1 / 100); x++) cells.add(cellAt(grid, x * 100, y * 100));
  }
  return cells;
}

function meet(a: PixelBounds, b: PixelBounds): boolean {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

// Any two items whose boxes meet are drawn in stacking order, every item once, and a cell is
// whole no earlier than its last item.
function expectSound(items: PixelBounds[], result: ReturnType<typeof nearestOrder>): void {
  expect([...result.order].sort((a, b) => a - b)).toEqual(items.map((_, i) => i));
  const position = new Map([...result.order].map((item, at) => [item, at]));
  for (let a = 0; a < items.length; a++) {
    for (let b = a + 1; b < items.length; b++) {
      if (meet(items[a], items[b])) expect(position.get(a)!).toBeLessThan(position.get(b)!);
    }
  }
  for (let i = 0; i < items.length; i++) {
    for (const cell of cellsOf(items[i])) expect(result.completeAfter[cell]).toBeGreaterThanOrEqual(position.get(i)!);
  }
}

describe('the order of a redraw nearest the focus first', () => {
  it.each<[string, PixelBounds[], number[]]>([
    ['items apart: the one at the focus first', [box(310, 310, 390, 390), box(120, 120, 180, 180), box(10, 10, 40, 40)], [1, 2, 0]],
    // The far item reaches into the focus cell under the near one: it must still be drawn first.
    ['an earlier item reaching under the focus from afar', [box(310, 310, 390, 390), box(120, 120, 360, 360), box(130, 130, 170, 170)], [0, 1, 2]],
    ['a later item reaching over the focus from afar', [box(120, 120, 170, 170), box(20, 320, 60, 360), box(30, 130, 190, 340)], [0, 1, 2]],
    ['an earlier item over every cell first, then the rest nearest first', [box(0, 0, 399, 399), box(310, 310, 390, 390), box(120, 120, 180, 180)], [0, 2, 1]],
    ['a later item over every cell after all', [box(310, 310, 390, 390), box(120, 120, 180, 180), box(0, 0, 399, 399)], [1, 0, 2]],
    ['a chain of overlaps across the grid', [box(310, 10, 390, 90), box(210, 10, 320, 90), box(110, 10, 220, 90), box(120, 120, 180, 180), box(105, 80, 115, 130)], [3, 0, 1, 2, 4]],
  ])('%s', (_label, items, expected) => {
    const result = nearestOrder(items, grid, FOCUS.x, FOCUS.y);
    expect([...result.order]).toEqual(expected);
    expectSound(items, result);
  });

  it('keeps the stacking order of every pair that meets in a crowded scene, the focus cell whole after only what it needs', () => {
    // A fixed pseudo-random scene of small and large items.
    let seed = 7;
    const random = () => {
      seed = (seed * 16807) % 2147483647;
      return seed / 2147483647;
    };
    const items: PixelBounds[] = [];
    for (let i = 0; i < 300; i++) {
      const x = random() * 380;
      const y = random() * 380;
      const size = random() < 0.03 ? 120 : 15;
      items.push(box(x, y, Math.min(399, x + size * random()), Math.min(399, y + size * random())));
    }
    const result = nearestOrder(items, grid, FOCUS.x, FOCUS.y);
    expectSound(items, result);
    // What the focus cell needs: its items and, again and again, the earlier items whose boxes meet one's.
    const focusCell = cellAt(grid, FOCUS.x, FOCUS.y);
    const needed = new Set(items.flatMap((b, i) => (cellsOf(b).has(focusCell) ? [i] : [])));
    for (let grown = true; grown; ) {
      grown = false;
      for (const later of [...needed]) {
        for (let i = 0; i < later; i++) {
          if (!needed.has(i) && meet(items[i], items[later])) {
            needed.add(i);
            grown = true;
          }
        }
      }
    }
    expect(needed.size).toBeLessThan(items.length * 0.6);
    expect(result.completeAfter[focusCell]).toBe(needed.size - 1);
  });

  it('draws what meets the view before what lies beyond it, however near the focus', () => {
    // The view is the left half; the focus sits at its right edge, next to an item beyond it.
    const items = [box(10, 10, 30, 30), box(210, 140, 230, 160), box(120, 140, 140, 160), box(10, 310, 30, 330)];
    const view = box(0, 0, 200, 400);
    expect([...nearestOrder(items, grid, 195, 150, view).order]).toEqual([2, 0, 3, 1]);
    expect(cellsMeeting(grid, view)).toEqual([0, 1, 4, 5, 8, 9, 12, 13]);
  });

  it('marks cells without items whole from the start', () => {
    const result = nearestOrder([box(120, 120, 180, 180)], grid, FOCUS.x, FOCUS.y);
    expect(result.completeAfter[cellAt(grid, 150, 150)]).toBe(0);
    expect([...result.completeAfter].filter((at) => at === -1)).toHaveLength(15);
  });

  it('is made in small steps for a large scene, ending in the same order as in one go', () => {
    // 4,000 overlapping items in rows, as a crowded page has them.
    const items: PixelBounds[] = [];
    for (let i = 0; i < 4000; i++) items.push(box((i % 80) * 5, Math.floor(i / 80) * 8, (i % 80) * 5 + 7, Math.floor(i / 80) * 8 + 9));
    const view = box(0, 0, 300, 300);
    const steps = nearestOrderSteps(items, grid, FOCUS.x, FOCUS.y, view);
    let count = 0;
    let step = steps.next();
    for (; !step.done; step = steps.next()) count++;
    // Each step handles a few hundred items at most, not the whole scene.
    expect(count).toBeGreaterThanOrEqual(items.length / 256);
    const whole = nearestOrder(items, grid, FOCUS.x, FOCUS.y, view);
    expect([...step.value.order]).toEqual([...whole.order]);
    expect([...step.value.completeAfter]).toEqual([...whole.completeAfter]);
  });

  it('cuts a buffer into cells of a quarter of the view, covering it', () => {
    expect(cellGrid(2560, 1600, 1280, 800)).toEqual({ cols: 8, rows: 8, cellWidth: 320, cellHeight: 200 });
    expect(cellGrid(1001, 3, 500, 3)).toEqual({ cols: 9, rows: 3, cellWidth: 125, cellHeight: 1 });
  });
});
