// The order in which a redraw spread over frames draws the scene's items: what lies nearest a
// point of the view (its centre, or where the zoom was anchored) first, so that the part of the
// view the user looks at is in full detail long before the rest.
//
// Items whose boxes meet keep their stacking order, so wherever two items could touch the same
// pixel the later one is still drawn over the earlier; items whose boxes lie apart touch pixels
// apart, and the order between them changes no pixel. The buffer is cut into a grid of cells,
// taken nearest the focus first; each cell is whole once every item that meets it is drawn.

/** A grid of equal cells over a buffer, in its pixels. */
export interface CellGrid {
  cols: number;
  rows: number;
  cellWidth: number;
  cellHeight: number;
}

/** Corners of a box in buffer pixels (all of the item's pixels lie within). */
export interface PixelBounds {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

export interface NearestOrder {
  /** Item indices (in stacking order, from 0) in the order to draw them. */
  order: Int32Array;
  /** For each cell, the position in `order` of its last item: the cell is whole once that is drawn (-1: no items). */
  completeAfter: Int32Array;
}

/** A grid of cells of about a quarter of the view's sides over a buffer. */
export function cellGrid(bufferWidth: number, bufferHeight: number, viewWidth: number, viewHeight: number): CellGrid {
  const cellWidth = Math.max(1, Math.ceil(Math.min(bufferWidth, viewWidth) / 4));
  const cellHeight = Math.max(1, Math.ceil(Math.min(bufferHeight, viewHeight) / 4));
  return { cols: Math.max(1, Math.ceil(bufferWidth / cellWidth)), rows: Math.max(1, Math.ceil(bufferHeight / cellHeight)), cellWidth, cellHeight };
}

/** The cell holding a buffer pixel (clamped to the grid). */
export function cellAt(grid: CellGrid, x: number, y: number): number {
  const col = Math.min(grid.cols - 1, Math.max(0, Math.floor(x / grid.cellWidth)));
  const row = Math.min(grid.rows - 1, Math.max(0, Math.floor(y / grid.cellHeight)));
  return row * grid.cols + col;
}

// Cells by their distance from the point (0 for the cell holding it), the nearer first; those
// meeting the view before the rest.
function cellsByDistance(grid: CellGrid, focusX: number, focusY: number, view: PixelBounds | null): number[] {
  const distance = new Float64Array(grid.cols * grid.rows);
  const outside = new Uint8Array(grid.cols * grid.rows);
  for (let row = 0; row < grid.rows; row++) {
    for (let col = 0; col < grid.cols; col++) {
      const x0 = col * grid.cellWidth;
      const y0 = row * grid.cellHeight;
      const dx = Math.max(x0 - focusX, 0, focusX - (x0 + grid.cellWidth));
      const dy = Math.max(y0 - focusY, 0, focusY - (y0 + grid.cellHeight));
      distance[row * grid.cols + col] = dx * dx + dy * dy;
      if (view && !meets(view, x0, y0, x0 + grid.cellWidth, y0 + grid.cellHeight)) outside[row * grid.cols + col] = 1;
    }
  }
  return Array.from(distance.keys()).sort((a, b) => outside[a] - outside[b] || distance[a] - distance[b] || a - b);
}

function meets(view: PixelBounds, x0: number, y0: number, x1: number, y1: number): boolean {
  return x0 < view.x1 && view.x0 < x1 && y0 < view.y1 && view.y0 < y1;
}

/** The cells meeting a rectangle of buffer pixels (the view's). */
export function cellsMeeting(grid: CellGrid, view: PixelBounds): number[] {
  const cells: number[] = [];
  for (let cell = 0; cell < grid.cols * grid.rows; cell++) {
    const x0 = (cell % grid.cols) * grid.cellWidth;
    const y0 = Math.floor(cell / grid.cols) * grid.cellHeight;
    if (meets(view, x0, y0, x0 + grid.cellWidth, y0 + grid.cellHeight)) cells.push(cell);
  }
  return cells;
}

/** Side of the cells items are looked up in when finding those whose boxes meet, in pixels. */
const INDEX_CELL_PX = 16;

// Which cells of a grid each item's box meets, and the items in each cell in stacking order
// (typed arrays: thousands of small lists would cost more to make than the search saves).
interface CellIndex {
  cols: number;
  /** Per item the cells it meets: first column, first row, last column, last row. */
  ranges: Int32Array;
  /** The items of cell c are entries[starts[c]] … entries[starts[c + 1] - 1]. */
  starts: Int32Array;
  entries: Int32Array;
}

// Items handled between two steps of the ordering (each step a small part of a frame's budget).
const STEP_ITEMS = 256;

function* index(items: readonly PixelBounds[], grid: CellGrid): Generator<void, CellIndex, void> {
  const cellCount = grid.cols * grid.rows;
  const ranges = new Int32Array(items.length * 4);
  const starts = new Int32Array(cellCount + 1);
  const clampCol = (x: number) => Math.min(grid.cols - 1, Math.max(0, Math.floor(x / grid.cellWidth)));
  const clampRow = (y: number) => Math.min(grid.rows - 1, Math.max(0, Math.floor(y / grid.cellHeight)));
  for (let i = 0; i < items.length; i++) {
    const b = items[i];
    const col0 = clampCol(b.x0);
    const row0 = clampRow(b.y0);
    const col1 = clampCol(b.x1);
    const row1 = clampRow(b.y1);
    ranges[i * 4] = col0;
    ranges[i * 4 + 1] = row0;
    ranges[i * 4 + 2] = col1;
    ranges[i * 4 + 3] = row1;
    for (let row = row0; row <= row1; row++) for (let col = col0; col <= col1; col++) starts[row * grid.cols + col + 1]++;
    if (i % STEP_ITEMS === STEP_ITEMS - 1) yield;
  }
  for (let cell = 0; cell < cellCount; cell++) starts[cell + 1] += starts[cell];
  const fill = starts.slice(0, cellCount);
  const entries = new Int32Array(starts[cellCount]);
  for (let i = 0; i < items.length; i++) {
    const at = i * 4;
    for (let row = ranges[at + 1]; row <= ranges[at + 3]; row++) {
      for (let col = ranges[at]; col <= ranges[at + 2]; col++) entries[fill[row * grid.cols + col]++] = i;
    }
    if (i % STEP_ITEMS === STEP_ITEMS - 1) yield;
  }
  return { cols: grid.cols, ranges, starts, entries };
}

function overlap(a: PixelBounds, b: PixelBounds): boolean {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

/**
 * Orders the items (given in stacking order) nearest the focus first, and those meeting the view
 * (when given) before those beyond it, keeping the stacking order of any two items whose boxes
 * meet: before an item is drawn, every earlier item whose box meets its box is.
 */
export function nearestOrder(items: readonly PixelBounds[], grid: CellGrid, focusX: number, focusY: number, view: PixelBounds | null = null): NearestOrder {
  const steps = nearestOrderSteps(items, grid, focusX, focusY, view);
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

/** `nearestOrder` in small steps, so that a frame need not wait for the whole of it. */
export function* nearestOrderSteps(items: readonly PixelBounds[], grid: CellGrid, focusX: number, focusY: number, view: PixelBounds | null = null): Generator<void, NearestOrder, void> {
  const cells = yield* index(items, grid);
  const fineGrid = { cols: Math.ceil((grid.cols * grid.cellWidth) / INDEX_CELL_PX), rows: Math.ceil((grid.rows * grid.cellHeight) / INDEX_CELL_PX), cellWidth: INDEX_CELL_PX, cellHeight: INDEX_CELL_PX };
  const fine = yield* index(items, fineGrid);

  const order = new Int32Array(items.length);
  const position = new Int32Array(items.length);
  const drawn = new Uint8Array(items.length);
  // Everything before an index cell's cursor in its list is drawn.
  const { starts, entries } = fine;
  // Everything before an index cell's cursor (a place in `entries`) is drawn.
  const cursor = starts.slice(0, starts.length - 1);
  let count = 0;
  // Items waiting for earlier items to be drawn first, each with where its search for them stands:
  // which of its index cells, and where in that cell's items (-1: from the cursor).
  const waiting: number[] = [];
  const atCell: number[] = [];
  const atEntry: number[] = [];
  // Draws the item after every earlier item whose box meets its box (those first, the same way).
  const draw = (item: number) => {
    waiting.push(item);
    atCell.push(0);
    atEntry.push(-1);
    while (waiting.length > 0) {
      const last = waiting.length - 1;
      const top = waiting[last];
      const box = items[top];
      const col0 = fine.ranges[top * 4];
      const row0 = fine.ranges[top * 4 + 1];
      const across = fine.ranges[top * 4 + 2] - col0 + 1;
      const cellsOfTop = across * (fine.ranges[top * 4 + 3] - row0 + 1);
      let c = atCell[last];
      let k = atEntry[last];
      let blocker = -1;
      for (; c < cellsOfTop; c++, k = -1) {
        const cell = (row0 + Math.floor(c / across)) * fine.cols + col0 + (c % across);
        const end = starts[cell + 1];
        if (k < 0) {
          k = cursor[cell];
          while (k < end && drawn[entries[k]]) k++;
          cursor[cell] = k;
        }
        for (; k < end && entries[k] < top; k++) {
          const other = entries[k];
          if (!drawn[other] && overlap(items[other], box)) {
            blocker = other;
            break;
          }
        }
        if (blocker >= 0) break;
      }
      if (blocker >= 0) {
        // The search goes on from here once the blocker is drawn.
        atCell[last] = c;
        atEntry[last] = k;
        waiting.push(blocker);
        atCell.push(0);
        atEntry.push(-1);
        continue;
      }
      drawn[top] = 1;
      position[top] = count;
      order[count++] = top;
      waiting.pop();
      atCell.pop();
      atEntry.pop();
    }
  };
  let stepAt = 0;
  for (const cell of cellsByDistance(grid, focusX, focusY, view)) {
    for (let k = cells.starts[cell]; k < cells.starts[cell + 1]; k++) {
      if (!drawn[cells.entries[k]]) draw(cells.entries[k]);
      if (count - stepAt >= STEP_ITEMS) {
        stepAt = count;
        yield;
      }
    }
  }

  const completeAfter = new Int32Array(grid.cols * grid.rows).fill(-1);
  for (let cell = 0; cell < completeAfter.length; cell++) {
    for (let k = cells.starts[cell]; k < cells.starts[cell + 1]; k++) completeAfter[cell] = Math.max(completeAfter[cell], position[cells.entries[k]]);
  }
  return { order, completeAfter };
}
