// The order in which a redraw spread over frames draws the scene's items: what lies nearest a
// point of the view (its centre, or where the zoom was anchored) first, so that the part of the
// view the user looks at is in full detail long before the rest.
//
// The buffer is cut into a grid of cells. Items that share a cell keep their stacking order, so
// wherever two items could touch the same pixel the later one is still drawn over the earlier;
// items in cells apart touch pixels apart, and the order between them changes no pixel. Each
// cell is whole once every item that meets it has been drawn.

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

// Cells by their distance from the point (0 for the cell holding it), the nearer first.
function cellsByDistance(grid: CellGrid, focusX: number, focusY: number): number[] {
  const distance = new Float64Array(grid.cols * grid.rows);
  for (let row = 0; row < grid.rows; row++) {
    for (let col = 0; col < grid.cols; col++) {
      const x0 = col * grid.cellWidth;
      const y0 = row * grid.cellHeight;
      const dx = Math.max(x0 - focusX, 0, focusX - (x0 + grid.cellWidth));
      const dy = Math.max(y0 - focusY, 0, focusY - (y0 + grid.cellHeight));
      distance[row * grid.cols + col] = dx * dx + dy * dy;
    }
  }
  return Array.from(distance.keys()).sort((a, b) => distance[a] - distance[b] || a - b);
}

/**
 * Orders the items (given in stacking order) nearest the focus first, keeping the stacking order
 * of any two items that share a cell: before an item is drawn, every earlier item in each of its
 * cells is.
 */
export function nearestOrder(items: readonly PixelBounds[], grid: CellGrid, focusX: number, focusY: number): NearestOrder {
  const cellCount = grid.cols * grid.rows;
  const lists: number[][] = Array.from({ length: cellCount }, () => []);
  const cellsOf: number[][] = new Array(items.length);
  for (let i = 0; i < items.length; i++) {
    const b = items[i];
    const first = cellAt(grid, b.x0, b.y0);
    const last = cellAt(grid, b.x1, b.y1);
    const col0 = first % grid.cols;
    const col1 = last % grid.cols;
    const cells: number[] = [];
    for (let row = Math.floor(first / grid.cols); row <= Math.floor(last / grid.cols); row++) {
      for (let col = col0; col <= col1; col++) {
        const cell = row * grid.cols + col;
        cells.push(cell);
        lists[cell].push(i);
      }
    }
    cellsOf[i] = cells;
  }

  const order = new Int32Array(items.length);
  const position = new Int32Array(items.length);
  const drawn = new Uint8Array(items.length);
  // Everything before a cell's cursor in its list is drawn.
  const cursor = new Int32Array(cellCount);
  let count = 0;
  const stack: number[] = [];
  // Draws the item after every earlier item it shares a cell with (those first, the same way).
  const draw = (item: number) => {
    stack.push(item);
    while (stack.length > 0) {
      const top = stack[stack.length - 1];
      if (drawn[top]) {
        stack.pop();
        continue;
      }
      let blocker = -1;
      for (const cell of cellsOf[top]) {
        const list = lists[cell];
        let k = cursor[cell];
        while (k < list.length && drawn[list[k]]) k++;
        cursor[cell] = k;
        // The first item not yet drawn is this one or an earlier one, which must come first.
        if (list[k] !== top) {
          blocker = list[k];
          break;
        }
      }
      if (blocker >= 0) {
        stack.push(blocker);
        continue;
      }
      drawn[top] = 1;
      position[top] = count;
      order[count++] = top;
      stack.pop();
    }
  };
  for (const cell of cellsByDistance(grid, focusX, focusY)) {
    for (const item of lists[cell]) if (!drawn[item]) draw(item);
  }

  const completeAfter = new Int32Array(cellCount).fill(-1);
  for (let cell = 0; cell < cellCount; cell++) {
    for (const item of lists[cell]) if (position[item] > completeAfter[cell]) completeAfter[cell] = position[item];
  }
  return { order, completeAfter };
}
