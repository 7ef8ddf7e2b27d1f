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

// Items handled between two steps of the ordering (each step a small part of a frame's budget).
const STEP_ITEMS = 256;

function overlap(boxes: Float64Array, a: number, b: number): boolean {
  return boxes[a * 4] <= boxes[b * 4 + 2] && boxes[b * 4] <= boxes[a * 4 + 2] && boxes[a * 4 + 1] <= boxes[b * 4 + 3] && boxes[b * 4 + 1] <= boxes[a * 4 + 3];
}

// Boxes as a flat list of corners, four numbers an item: x0, y0, x1, y1.
function flatBoxes(items: readonly PixelBounds[]): Float64Array {
  const boxes = new Float64Array(items.length * 4);
  items.forEach((b, i) => boxes.set([b.x0, b.y0, b.x1, b.y1], i * 4));
  return boxes;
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

/**
 * `nearestOrder` in small steps, so that a frame need not wait for the whole of it; the boxes
 * as objects or flat (four numbers an item: x0, y0, x1, y1).
 *
 * Each item is due with the nearest cell its box meets, or earlier when a later item whose box
 * meets its box is due earlier (that one needs it drawn first). Items are drawn by when they are
 * due, in stacking order among those due together: any two whose boxes meet then keep their
 * order. Only where a cell holds an item due earlier than the one at hand are its boxes compared,
 * so a crowded scene costs a few passes over its items.
 */
export function* nearestOrderSteps(items: readonly PixelBounds[] | Float64Array, grid: CellGrid, focusX: number, focusY: number, view: PixelBounds | null = null): Generator<void, NearestOrder, void> {
  const boxes = items instanceof Float64Array ? items : flatBoxes(items);
  const count = boxes.length / 4;
  const cellCount = grid.cols * grid.rows;
  const rankOf = new Int32Array(cellCount);
  cellsByDistance(grid, focusX, focusY, view).forEach((cell, rank) => (rankOf[cell] = rank));

  const fineCols = Math.ceil((grid.cols * grid.cellWidth) / INDEX_CELL_PX);
  const fineRows = Math.ceil((grid.rows * grid.cellHeight) / INDEX_CELL_PX);
  const clamp = (v: number, side: number, last: number) => Math.min(last, Math.max(0, Math.floor(v / side)));
  // Per item the index cells its box meets (first column, first row, last column, last row).
  const ranges = new Int32Array(count * 4);
  const due = new Int32Array(count);
  let entryCount = 0;
  for (let i = 0; i < count; i++) {
    const x0 = boxes[i * 4];
    const y0 = boxes[i * 4 + 1];
    const x1 = boxes[i * 4 + 2];
    const y1 = boxes[i * 4 + 3];
    const col0 = clamp(x0, INDEX_CELL_PX, fineCols - 1);
    const row0 = clamp(y0, INDEX_CELL_PX, fineRows - 1);
    const col1 = clamp(x1, INDEX_CELL_PX, fineCols - 1);
    const row1 = clamp(y1, INDEX_CELL_PX, fineRows - 1);
    ranges[i * 4] = col0;
    ranges[i * 4 + 1] = row0;
    ranges[i * 4 + 2] = col1;
    ranges[i * 4 + 3] = row1;
    entryCount += (col1 - col0 + 1) * (row1 - row0 + 1);
    let nearest = cellCount;
    const gc1 = clamp(x1, grid.cellWidth, grid.cols - 1);
    const gr1 = clamp(y1, grid.cellHeight, grid.rows - 1);
    for (let row = clamp(y0, grid.cellHeight, grid.rows - 1); row <= gr1; row++) {
      for (let col = clamp(x0, grid.cellWidth, grid.cols - 1); col <= gc1; col++) nearest = Math.min(nearest, rankOf[row * grid.cols + col]);
    }
    due[i] = nearest;
    if (i % STEP_ITEMS === STEP_ITEMS - 1) yield;
  }

  // Later items first, each put in the lists of its index cells once its time is known; a cell
  // keeps the earliest time of its items, so most cells need no comparing at all.
  const head = new Int32Array(fineCols * fineRows).fill(-1);
  const earliest = new Int32Array(fineCols * fineRows).fill(cellCount);
  const entryItem = new Int32Array(entryCount);
  const entryNext = new Int32Array(entryCount);
  let entries = 0;
  for (let i = count - 1; i >= 0; i--) {
    const col0 = ranges[i * 4];
    const col1 = ranges[i * 4 + 2];
    const row1 = ranges[i * 4 + 3];
    let when = due[i];
    for (let row = ranges[i * 4 + 1]; row <= row1; row++) {
      for (let col = col0; col <= col1; col++) {
        const cell = row * fineCols + col;
        if (earliest[cell] >= when) continue;
        for (let e = head[cell]; e >= 0 && earliest[cell] < when; e = entryNext[e]) {
          const other = entryItem[e];
          if (due[other] < when && overlap(boxes, i, other)) when = due[other];
        }
      }
    }
    due[i] = when;
    for (let row = ranges[i * 4 + 1]; row <= row1; row++) {
      for (let col = col0; col <= col1; col++) {
        const cell = row * fineCols + col;
        entryItem[entries] = i;
        entryNext[entries] = head[cell];
        head[cell] = entries++;
        if (when < earliest[cell]) earliest[cell] = when;
      }
    }
    if (i % STEP_ITEMS === 0) yield;
  }

  // By when they are due, in stacking order among those due together.
  const starts = new Int32Array(cellCount + 1);
  for (let i = 0; i < count; i++) starts[due[i] + 1]++;
  for (let rank = 0; rank < cellCount; rank++) starts[rank + 1] += starts[rank];
  const order = new Int32Array(count);
  const completeAfter = new Int32Array(cellCount).fill(-1);
  for (let i = 0; i < count; i++) {
    const position = starts[due[i]]++;
    order[position] = i;
    // The item's cells are whole no earlier than it is drawn.
    const gc0 = clamp(boxes[i * 4], grid.cellWidth, grid.cols - 1);
    const gc1 = clamp(boxes[i * 4 + 2], grid.cellWidth, grid.cols - 1);
    const gr1 = clamp(boxes[i * 4 + 3], grid.cellHeight, grid.rows - 1);
    for (let row = clamp(boxes[i * 4 + 1], grid.cellHeight, grid.rows - 1); row <= gr1; row++) {
      for (let col = gc0; col <= gc1; col++) {
        const cell = row * grid.cols + col;
        if (position > completeAfter[cell]) completeAfter[cell] = position;
      }
    }
    if (i % STEP_ITEMS === STEP_ITEMS - 1) yield;
  }
  return { order, completeAfter };
}
