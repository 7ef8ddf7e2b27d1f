// The drawn document kept as pixels. Drawing every item of a large document costs far more than
// a frame on a software canvas (about 150 ms for 10,000 small shapes), so the artboard, content
// and print-line layers are rasterised once into a buffer a little larger than the view and
// reused: a pan copies the buffer and draws only the strips that came into view, an edit redraws
// only the regions of the items that changed, and a zoom shows the buffer scaled until the zoom
// has rested, then draws it anew into a second buffer a few milliseconds' worth of items per
// animation frame (and more in the engine's idle time between frames), showing the scaled old one
// (painted once, not every frame) until the new one is whole. That redraw draws the items meeting
// the view first, nearest where the eye is (the zoom's anchor) first, and copies into the view
// the part where the eye is once every item meeting it is drawn, then the rest of the view once
// that is whole: the part looked at is sharp well before the rest, and the view is in full detail
// before the buffer's margins are drawn.
// The very first frame is drawn straight into the view and the buffer after it, in idle
// tasks, so that a large document shows without waiting for the buffer (what changes meanwhile
// is drawn straight into the view too). Edits that land while a buffer is being drawn leave it
// going: their regions are drawn into it once it is whole. The new buffer gets the
// very drawing calls a redraw in one go would make, in an order that differs only between items
// that touch no pixel in common, so it ends in the same pixels (splitting it into clipped tiles
// would not: edges cut by a clip are anti-aliased differently). Only the items that meet a
// region are drawn; the overlay is never part of the buffer.

import paper from 'paper';
import type { Box } from '../document/geometry';
import { textItemBox } from './glyphRunItem';
import { drawItem, plainItemBox } from './leafDrawing';
import { cellAt, cellGrid, cellsMeeting, nearestOrderSteps, type CellGrid, type PixelBounds } from './nearestOrder';

/** Time a zoom must rest before the scene is drawn anew at it, in ms (the redraw then spreads over frames, so it may start early). */
export const ZOOM_SETTLE_MS = 100;
/** The buffer reaches beyond the view by up to this share of the view on every side. */
const MARGIN_SHARE = 0.5;
/** Longest buffer side in device pixels. */
const MAX_BUFFER_SIDE = 4096;
/** A buffer around the view: the margin on each side, within the side limit. */
export function bufferSizeFor(frame: ViewFrame): { width: number; height: number; marginX: number; marginY: number } {
  const fit = (side: number) => Math.max(0, Math.min(side * MARGIN_SHARE, (MAX_BUFFER_SIDE - side) / 2));
  const marginX = Math.floor(fit(frame.width));
  const marginY = Math.floor(fit(frame.height));
  return { width: Math.max(1, frame.width + 2 * marginX), height: Math.max(1, frame.height + 2 * marginY), marginX, marginY };
}

/** The buffer's top-left world point for a view: the view's top-left less the margin, on the pixel grid of world 0. */
export function bufferOriginFor(frame: ViewFrame, marginX: number, marginY: number): { x: number; y: number } {
  const s = frame.scale;
  return { x: (Math.round(frame.visible.x * s) - marginX) / s, y: (Math.round(frame.visible.y * s) - marginY) / s };
}

/** Scaled previews of the buffer are shown only within this range of scale ratios. */
const PREVIEW_MIN_RATIO = 0.5;
const PREVIEW_MAX_RATIO = 4;
/** Anti-aliasing reaches this far beyond geometry, in device pixels. */
const BLEED_PX = 2;
/** Above this many changed regions a single region around all of them is redrawn. */
const MAX_REGIONS = 16;
/**
 * Drawing time given per frame to the redraw after a zoom has rested, in ms; at least one item is
 * drawn each frame. WebKit needs the rest of a frame: with 12 ms its frames come at half the rate.
 */
export const SLICE_BUDGET_MS = 8;

/**
 * Time left unused at the end of an idle period between frames, in ms: the last step may overrun
 * what is left (the engine's deadline already keeps its next frame clear; WebKit counts whole ms).
 */
const IDLE_MARGIN_MS = 1;

/**
 * Drawing time per task for the first buffer of a large scene, in ms: no frame waits for it (the
 * view keeps what it shows), and each task between costs the engine's turn besides (in the real
 * window about as long as a 16 ms slice), while a call or a pointer still waits well under 100 ms,
 * also when it meets a slice and a build's slice or the page's frame right after it.
 */
const FILL_SLICE_MS = 30;

/**
 * Drawing time per task for a changed region of many items, in ms: the region of a batch of
 * thousands of new shapes meets tens of thousands of items (400 ms in one go). It is drawn aside,
 * a share per task, and copied in once whole, so the view never shows half of it.
 */
const REGION_SLICE_MS = 25;

/** A changed region meeting more items than this is drawn over tasks, aside; one meeting fewer at once (well within a frame). */
const REGION_STRAIGHT_ITEMS = 500;

/** Time given to learning item bounds per idle task after the first frame, in ms. */
const BOUNDS_SLICE_MS = 4;

/**
 * Scenes of more items than this are drawn anew in slices of idle tasks, with the view showing
 * what it showed (or what is drawn so far) meanwhile: drawing 100,000 small shapes at once holds
 * the page for seconds. Smaller ones draw in one go, within the frame.
 */
export const SLICED_PAINT_ITEMS = 2000;

/** While a scene is drawn in slices, the view shows the part drawn so far this often, in ms. */
const PROGRESS_MS = 250;

/** Runs once in the engine's next idle period, told how much of it is left (ms); answers its cancel. */
export type RequestIdlePeriod = (run: (timeLeft: () => number) => void) => () => void;

/**
 * Seams of the scene raster: the clock, the next-frame request, the next idle task, the next idle
 * period between frames (null: a zoom's redraw draws only in its frames), the drawing time per
 * frame after a zoom, and the paint of the view as it stands (without it, a render is asked for).
 */
export interface SceneRasterOptions {
  repaint?: () => void;
  now?: () => number;
  requestFrame?: (run: () => void) => () => void;
  requestIdle?: (run: () => void) => () => void;
  requestIdlePeriod?: RequestIdlePeriod | null;
  sliceBudgetMs?: number;
  /** Told how long each frame's part of a redraw after a zoom took: while its plan was being made, drawing, or copying parts into the view. */
  sliceTiming?: SliceTiming;
  /** False: a large scene is drawn anew in one go too (tests, one-go measures). */
  slicedPaint?: boolean;
}

export type SliceTiming = (ms: number, kind: 'plan' | 'draw' | 'show' | 'idle') => void;

// The first frame drawn straight into the view: its frame and matrix, and how many of the regions
// waiting for the buffer were drawn into the view since.
interface StraightView {
  frame: ViewFrame;
  matrix: paper.Matrix;
  drawn: number;
}

/** The three layers kept in the buffer, bottom to top. */
export interface SceneLayers {
  artboardLayer: paper.Layer;
  contentLayer: paper.Layer;
  guideLayer: paper.Layer;
}

type Canvas2D = HTMLCanvasElement | OffscreenCanvas;
type Context2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

interface PixelRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

interface DrawParam {
  extend(values: object): DrawParam;
}

type DrawableItem = paper.Item & { draw(ctx: Context2D, param: DrawParam): void };

function makeParam(matrix: paper.Matrix, parent: paper.Matrix, pixelRatio: number): DrawParam {
  // The parameter record paper.js's own project drawing hands to each item.
  const Base = (paper as unknown as { Base: new (values: object) => DrawParam }).Base;
  return new Base({
    offset: new paper.Point(0, 0),
    pixelRatio,
    viewMatrix: matrix.isIdentity() ? null : matrix,
    matrices: [parent],
    updateMatrix: false,
  });
}

/** Draws the layers with paper.js into a context whose transform maps world units to its pixels through `matrix`. */
export function drawLayers(ctx: Context2D, layers: readonly paper.Item[], matrix: paper.Matrix, pixelRatio: number): void {
  ctx.save();
  matrix.applyToContext(ctx as CanvasRenderingContext2D);
  const param = makeParam(matrix, new paper.Matrix(), pixelRatio);
  for (const layer of layers) (layer as DrawableItem).draw(ctx, param);
  ctx.restore();
}

function intersects(a: Box, b: Box): boolean {
  return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

function unionOf(boxes: readonly Box[]): Box {
  const x = Math.min(...boxes.map((r) => r.x));
  const y = Math.min(...boxes.map((r) => r.y));
  const right = Math.max(...boxes.map((r) => r.x + r.width));
  const bottom = Math.max(...boxes.map((r) => r.y + r.height));
  return { x, y, width: right - x, height: bottom - y };
}

const areaOf = (box: Box): number => box.width * box.height;

/**
 * The regions with each pair that overlaps, and whose union is no larger than the two together,
 * made one: every region drawn walks the scene's items, and an edit marks both where a shape was
 * and where it is now, mostly the same place.
 */
export function mergeOverlapping(regions: readonly Box[]): Box[] {
  const out = regions.slice();
  for (let merged = true; merged; ) {
    merged = false;
    for (let i = 0; i < out.length && !merged; i++) {
      for (let j = i + 1; j < out.length; j++) {
        if (!intersects(out[i], out[j])) continue;
        const union = unionOf([out[i], out[j]]);
        if (areaOf(union) > areaOf(out[i]) + areaOf(out[j])) continue;
        out[i] = union;
        out.splice(j, 1);
        merged = true;
        break;
      }
    }
  }
  return out;
}

function sameView(a: ViewFrame, b: ViewFrame): boolean {
  return a.scale === b.scale && a.width === b.width && a.height === b.height && a.visible.x === b.visible.x && a.visible.y === b.visible.y;
}

function contains(outer: Box, inner: Box): boolean {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width && inner.y + inner.height <= outer.y + outer.height;
}

function toBox(rect: paper.Rectangle): Box {
  return { x: rect.x, y: rect.y, width: rect.width, height: rect.height };
}

// paper.js's bounds transform, which the typings leave out.
function transformBounds(matrix: paper.Matrix, rect: paper.Rectangle): paper.Rectangle {
  return (matrix as unknown as { _transformBounds(r: paper.Rectangle): paper.Rectangle })._transformBounds(rect);
}

// The region in the local space of a matrix (the inverse image's bounds).
function localRegion(matrix: paper.Matrix, region: Box): Box | null {
  if (matrix.isIdentity()) return region;
  const inverse = matrix.inverted();
  if (!inverse) return null;
  return toBox(transformBounds(inverse, new paper.Rectangle(region.x, region.y, region.width, region.height)));
}

/**
 * Boxes around scene items in their parents' space, kept until `forget` is told that an item
 * (or something inside it) changed: asking paper.js for each of thousands of items on every
 * redraw costs more than the redraw.
 */
export class SceneBounds {
  // Kept in fields of the items under keys of this instance: weak maps of a large document's
  // items cost the garbage collector more than the items do.
  readonly #boxKey = Symbol('box');
  readonly #childBoxKey = Symbol('childBox');
  #grids = new WeakMap<paper.Item, ChildGrid>();
  // Until a box is asked for there is nothing to forget (a new scene's thousands of items).
  #empty = true;
  readonly #gridFrom: number;

  /** `gridFrom`: the fewest children a layer is searched by place for (`childrenMeeting`). */
  constructor(gridFrom = GRID_FROM) {
    this.#gridFrom = gridFrom;
  }

  /**
   * A box around the item's drawing (stroke included) in its parent's space. Curves count with
   * their handles and every corner with its longest miter: larger than the exact stroke bounds at
   * times, never smaller, and much cheaper to find for thousands of paths. Plain shapes' boxes
   * come from their geometry (`plainItemBox`), a sixth of the time paper.js takes for them; texts'
   * without the cache paper.js would keep on each.
   */
  of(item: paper.Item): Box {
    let box = (item as unknown as Record<symbol, Box | undefined>)[this.#boxKey];
    if (!box) {
      this.#empty = false;
      box = plainItemBox(item) ?? textItemBox(item) ?? toBox((item as unknown as { getBounds(options: object): paper.Rectangle }).getBounds({ stroke: true, handle: true }));
      (item as unknown as Record<symbol, Box | undefined>)[this.#boxKey] = box;
    }
    return box;
  }

  /** The union of the bounds of the item's children in its own space (for layers, which clip nothing). */
  ofChildren(item: paper.Item): Box | null {
    let box = (item as unknown as Record<symbol, Box | null | undefined>)[this.#childBoxKey];
    if (box === undefined) {
      this.#empty = false;
      let x0 = Infinity;
      let y0 = Infinity;
      let x1 = -Infinity;
      let y1 = -Infinity;
      for (const child of item.children) {
        const b = this.of(child);
        if (b.x < x0) x0 = b.x;
        if (b.y < y0) y0 = b.y;
        if (b.x + b.width > x1) x1 = b.x + b.width;
        if (b.y + b.height > y1) y1 = b.y + b.height;
      }
      box = x1 >= x0 ? { x: x0, y: y0, width: x1 - x0, height: y1 - y0 } : null;
      (item as unknown as Record<symbol, Box | null | undefined>)[this.#childBoxKey] = box;
    }
    return box;
  }

  /** True when the union of the item's children's boxes is known (and so every child's box). */
  knowsChildren(item: paper.Item): boolean {
    return (item as unknown as Record<symbol, Box | null | undefined>)[this.#childBoxKey] !== undefined;
  }

  /** Places the children of a long layer in its grid ahead of the first search by place. */
  prepare(layer: paper.Item): void {
    for (const _ of this.prepareSteps(layer));
  }

  /**
   * `prepare` a few hundred children a step: placing the 20,000 children of a layer at once
   * holds the page for tens of milliseconds. A search by place before the last step builds the
   * grid at once, as without it, and the steps left end.
   */
  *prepareSteps(layer: paper.Item): Generator<void, void, void> {
    let grid = this.#grids.get(layer);
    // Children forgotten since are placed again a share a step too (a batch's thousands of new ones).
    while (grid && !this.#settle(layer, grid, PLACE_STEP_ITEMS)) {
      yield;
      if (this.#grids.get(layer) !== grid) return;
    }
    const children = layer.children;
    if (children.length < this.#gridFrom || (grid && grid.placed.size === children.length)) return;
    const spread = this.ofChildren(layer);
    if (!spread) return;
    grid = this.#newGrid(layer, spread);
    this.#grids.set(layer, grid);
    for (let i = 0; i < children.length; i++) {
      // A child forgotten meanwhile may have been placed again already.
      if (!grid.placed.has(children[i])) this.#place(grid, children[i]);
      if ((i & (PLACE_STEP_ITEMS - 1)) === PLACE_STEP_ITEMS - 1) {
        yield;
        if (this.#grids.get(layer) !== grid) return;
      }
    }
  }

  /** Forgets the bounds of the item and of every item that holds it. */
  forget(item: paper.Item): void {
    if (this.#empty) return;
    // The item's own children may have been put in anew as a whole.
    this.#grids.delete(item);
    for (let at: paper.Item | null = item; at; at = at.parent) {
      const fields = at as unknown as Record<symbol, Box | null | undefined>;
      if (fields[this.#boxKey] !== undefined) fields[this.#boxKey] = undefined;
      if (fields[this.#childBoxKey] !== undefined) fields[this.#childBoxKey] = undefined;
      if (at.parent) this.#grids.get(at.parent)?.moved.add(at);
    }
  }

  /**
   * The children of `layer` whose boxes meet `local` (its own space), in stacking order; null
   * when the layer has too few children to be worth searching by place, or the region covers
   * much of them: then walking every child costs no more.
   */
  childrenMeeting(layer: paper.Item, local: Box): paper.Item[] | null {
    const children = layer.children;
    if (children.length < this.#gridFrom) return null;
    let grid = this.#grids.get(layer);
    if (grid) this.#settle(layer, grid);
    // None yet, or a change that reached the children without being forgotten: build it, unless
    // this region would be walked anyway.
    if (!grid || grid.placed.size !== children.length) {
      const spread = this.ofChildren(layer);
      if (!spread || mostOf(local, spread)) return null;
      grid = this.#buildGrid(layer, spread);
    }
    const x0 = Math.floor(local.x / grid.cell);
    const y0 = Math.floor(local.y / grid.cell);
    const x1 = Math.floor((local.x + local.width) / grid.cell);
    const y1 = Math.floor((local.y + local.height) / grid.cell);
    if (!(x1 >= x0 && y1 >= y0) || (x1 - x0 + 1) * (y1 - y0 + 1) > grid.cells.size / 2) return null;
    const found = new Set<paper.Item>();
    const take = (item: paper.Item) => {
      if (item.parent === layer && intersects(this.of(item), local)) found.add(item);
    };
    for (let x = x0; x <= x1; x++) {
      for (let y = y0; y <= y1; y++) grid.cells.get(cellKey(x, y))?.forEach(take);
    }
    grid.wide.forEach(take);
    return [...found].sort((a, b) => a.index - b.index);
  }

  #buildGrid(layer: paper.Item, spread: Box): ChildGrid {
    const grid = this.#newGrid(layer, spread);
    for (const child of layer.children) this.#place(grid, child);
    this.#grids.set(layer, grid);
    return grid;
  }

  #newGrid(layer: paper.Item, spread: Box): ChildGrid {
    const count = layer.children.length;
    // About four children a cell where they spread evenly.
    const side = Math.sqrt((spread.width * spread.height) / count) * 2;
    const cell = Number.isFinite(side) && side > 0 ? side : Math.max(spread.width, spread.height, 1);
    return { cell, cells: new Map(), placed: new Map(), wide: new Set(), moved: new Set() };
  }

  #place(grid: ChildGrid, item: paper.Item): void {
    const box = this.of(item);
    const x0 = Math.floor(box.x / grid.cell);
    const y0 = Math.floor(box.y / grid.cell);
    const x1 = Math.floor((box.x + box.width) / grid.cell);
    const y1 = Math.floor((box.y + box.height) / grid.cell);
    if (!(x1 >= x0 && y1 >= y0) || (x1 - x0 + 1) * (y1 - y0 + 1) > WIDE_CELLS) {
      grid.wide.add(item);
      grid.placed.set(item, null);
      return;
    }
    const keys: string[] = [];
    for (let x = x0; x <= x1; x++) {
      for (let y = y0; y <= y1; y++) {
        const key = cellKey(x, y);
        const list = grid.cells.get(key);
        if (list) list.push(item);
        else grid.cells.set(key, [item]);
        keys.push(key);
      }
    }
    grid.placed.set(item, keys);
  }

  // Takes the forgotten children out of their cells and puts those still in the layer back, at
  // most `limit` of them: true once none is left.
  #settle(layer: paper.Item, grid: ChildGrid, limit = Infinity): boolean {
    let count = 0;
    for (const item of grid.moved) {
      if (count++ === limit) return false;
      grid.moved.delete(item);
      const keys = grid.placed.get(item);
      if (keys === null) grid.wide.delete(item);
      for (const key of keys ?? []) {
        const list = grid.cells.get(key);
        const at = list?.indexOf(item) ?? -1;
        if (at >= 0) list!.splice(at, 1);
        if (list?.length === 0) grid.cells.delete(key);
      }
      grid.placed.delete(item);
      if (item.parent === layer) this.#place(grid, item);
    }
    return true;
  }
}

/** Layers with at least this many children are searched by place when part of them is drawn. */
export const GRID_FROM = 256;

// A child over more cells than this is kept aside and met by every search.
const WIDE_CELLS = 64;

// Children placed in a grid between two steps of `prepareSteps` (a power of two).
const PLACE_STEP_ITEMS = 256;

const cellKey = (x: number, y: number): string => `${x},${y}`;

// True when `region` meets at least half of `spread`.
function mostOf(region: Box, spread: Box): boolean {
  const width = Math.min(region.x + region.width, spread.x + spread.width) - Math.max(region.x, spread.x);
  const height = Math.min(region.y + region.height, spread.y + spread.height) - Math.max(region.y, spread.y);
  return width > 0 && height > 0 && width * height * 2 >= spread.width * spread.height;
}

// The children of one layer by the grid cells their boxes meet (in the layer's space).
interface ChildGrid {
  cell: number;
  cells: Map<string, paper.Item[]>;
  // The cells of each child placed, or null for one kept in `wide`.
  placed: Map<paper.Item, string[] | null>;
  wide: Set<paper.Item>;
  // Children forgotten since the last search: taken out and placed again before the next.
  moved: Set<paper.Item>;
}

/**
 * paper.js's hits at a world point in the content (`contentLayer.hitTestAll`), front to back and
 * found as they are asked for: a layer of many children tests only those whose boxes meet the
 * point's reach (`tolerance` in world units), where paper.js would test every one of them.
 */
export function* hitsAt(content: paper.Item, bounds: SceneBounds, point: paper.Point, options: { fill: boolean; stroke: boolean; tolerance: number }): Generator<paper.HitResult, void, void> {
  if (!content.visible) return;
  const reach: Box = { x: point.x - options.tolerance, y: point.y - options.tolerance, width: 2 * options.tolerance, height: 2 * options.tolerance };
  const boards = content.children;
  for (let b = boards.length - 1; b >= 0; b--) {
    const board = boards[b];
    if (!board.visible) continue;
    const boardMatrix = content.matrix.appended(board.matrix);
    const layers = board.children ?? [];
    for (let l = layers.length - 1; l >= 0; l--) {
      const layer = layers[l];
      if (!layer.visible) continue;
      const local = layer.children ? localRegion(boardMatrix.appended(layer.matrix), reach) : null;
      const meeting = local ? bounds.childrenMeeting(layer, local) : null;
      if (meeting === null) {
        yield* layer.hitTestAll(point, options);
        continue;
      }
      for (let i = meeting.length - 1; i >= 0; i--) yield* meeting[i].hitTestAll(point, options);
    }
  }
}

// Clears a pixel rectangle of the target and draws in it what of the scene meets `world` (the
// rectangle in world units; the matrix places the scene at `scale` pixels a unit), grown by the
// bleed so that edges just outside still spill their anti-aliasing in.
function drawPixelRect(ctx: Context2D, layers: SceneLayers, matrix: paper.Matrix, scale: number, px: PixelRect, world: Box, bounds: SceneBounds | null): void {
  for (const _ of drawPixelRectSteps(ctx, layers, matrix, scale, px, world, bounds));
}

// `drawPixelRect` one item at a time; the context's state is restored when the steps end or are abandoned.
function* drawPixelRectSteps(ctx: Context2D, layers: SceneLayers, matrix: paper.Matrix, scale: number, px: PixelRect, world: Box, bounds: SceneBounds | null): Generator<void, void, void> {
  ctx.save();
  try {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.beginPath();
    ctx.rect(px.x, px.y, px.width, px.height);
    ctx.clip();
    ctx.clearRect(px.x, px.y, px.width, px.height);
    const pad = BLEED_PX / scale;
    yield* drawSceneSteps(ctx, layers, matrix, { x: world.x - pad, y: world.y - pad, width: world.width + 2 * pad, height: world.height + 2 * pad }, bounds);
  } finally {
    ctx.restore();
  }
}

// Changed regions being drawn over several tasks: each region is drawn into a canvas aside (on
// the buffer's pixel grid, shifted by whole pixels) and copied into the buffer once whole. Holds
// for the buffer, scale and origin it was started on.
interface RegionRedraw {
  canvas: Canvas2D;
  scale: number;
  originX: number;
  originY: number;
  /** The regions' pixel rectangles of the buffer and world boxes; `at` is the one being drawn. */
  rects: PixelRect[];
  worlds: Box[];
  at: number;
  steps: Generator<void, void, void> | null;
  /** The boxes of the items learnt first, a share per task, when the regions were many (a batch's new items have none yet). */
  learning: Generator<void, void, void> | null;
  /** Set when the regions were many: items built while they are drawn get their boxes in steps too. */
  learns: boolean;
}

/**
 * The visible content layers with items, each with the matrix of what holds its items and a copy
 * of its children list: a drawing spread over several steps must neither skip nor repeat an item
 * when an edit lands between two of them (the edit's region is drawn again after it). Given a
 * region and bounds, a long list is only the children that meet the region (flagged true).
 */
function contentLists(layers: SceneLayers, region: Box | null = null, bounds: SceneBounds | null = null): [paper.Item, paper.Matrix, readonly paper.Item[], boolean][] {
  return [...layerLists(layers, region, bounds, true)];
}

// `contentLists` a layer at a time.
function* layerLists(layers: SceneLayers, region: Box | null, bounds: SceneBounds | null, copy: boolean): Generator<[paper.Item, paper.Matrix, readonly paper.Item[], boolean], void, void> {
  const content = layers.contentLayer;
  if (!content.visible) return;
  for (const board of content.children) {
    if (!board.visible) continue;
    const boardMatrix = content.matrix.appended(board.matrix);
    for (const layer of board.children) {
      if (!layer.visible || layer.children.length === 0) continue;
      const parent = boardMatrix.appended(layer.matrix);
      // With a region, a layer of many children lists only those that meet it.
      const local = region && bounds ? localRegion(parent, region) : null;
      const meeting = local && bounds ? bounds.childrenMeeting(layer, local) : null;
      if (meeting) yield [layer, parent, meeting, true];
      else yield [layer, parent, copy ? layer.children.slice() : layer.children, false];
    }
  }
}

// How many content items a region's drawing goes through (at most: a short layer lists all its
// children), counted until past `limit`: the lists of every long layer take tens of milliseconds.
function itemsMeeting(layers: SceneLayers, region: Box, bounds: SceneBounds, limit: number): number {
  let count = 0;
  // Only counted: the lists need no copies (a copy of every long layer at each region's start).
  for (const [, , children] of layerLists(layers, region, bounds, false)) {
    count += children.length;
    if (count > limit) break;
  }
  return count;
}

/**
 * Draws what of the scene meets `region` (world units): the artboard and print-line layers whole
 * (they are few items), and of the content only the layers, and their direct children, whose
 * bounds meet the region. Without bounds every item is drawn, in the same calls; what lies
 * outside the region then touches no pixel. The context's clip limits the pixels touched.
 */
export function drawSceneRegion(ctx: Context2D, layers: SceneLayers, matrix: paper.Matrix, region: Box, bounds: SceneBounds | null): void {
  for (const _ of drawSceneSteps(ctx, layers, matrix, region, bounds));
}

/**
 * `drawSceneRegion` one step at a time: each step draws one layer or item. The context's state
 * is restored when the steps end or are abandoned (`return`).
 */
export function* drawSceneSteps(ctx: Context2D, layers: SceneLayers, matrix: paper.Matrix, region: Box, bounds: SceneBounds | null): Generator<void, void, void> {
  const lists = contentLists(layers, bounds ? region : null, bounds);
  drawLayers(ctx, [layers.artboardLayer], matrix, 1);
  yield;
  ctx.save();
  try {
    matrix.applyToContext(ctx as CanvasRenderingContext2D);
    for (const [layer, parent, children, searched] of lists) {
      const local = localRegion(parent, region);
      if (!local) continue;
      if (bounds && !searched) {
        const spread = bounds.ofChildren(layer);
        if (!spread || !intersects(spread, local)) continue;
      }
      const param = makeParam(matrix, parent, 1);
      ctx.save();
      try {
        parent.applyToContext(ctx as CanvasRenderingContext2D);
        for (const child of children) {
          // An item taken out of the scene meanwhile: its place is a changed region.
          if (!child.visible || child.parent === null || (bounds && !intersects(bounds.of(child), local))) continue;
          drawItem(ctx, child, param);
          yield;
        }
      } finally {
        ctx.restore();
      }
    }
  } finally {
    ctx.restore();
  }
  drawLayers(ctx, [layers.guideLayer], matrix, 1);
}

// One item of a planned redraw with the matrix of what holds it and its drawing parameters, or
// the print-line layer drawn whole (when it composites as a whole).
interface PlannedEntry {
  item: paper.Item;
  parent: paper.Matrix | null;
  param: DrawParam | null;
}

/** A redraw whose items are drawn nearest a point first; `drawn` counts the items drawn so far. */
export interface NearestPlan {
  grid: CellGrid;
  entries: PlannedEntry[];
  order: Int32Array;
  completeAfter: Int32Array;
  /** The cell holding the point, and the cells meeting the view. */
  focusCell: number;
  viewCells: number[];
  drawn: number;
}

// Items whose boxes are found between two steps of a plan.
const PLAN_STEP_ITEMS = 256;

// The box of an item's pixels: its bounds in its parent's space through the matrix, grown by the bleed.
function pixelBounds(matrix: paper.Matrix, box: Box): PixelBounds {
  // Corners through the matrix without lists: this runs for every item of a plan.
  const { a, b, c, d, tx, ty } = matrix;
  const left = box.x;
  const right = box.x + box.width;
  const top = box.y;
  const bottom = box.y + box.height;
  const ax0 = a * left;
  const ax1 = a * right;
  const cy0 = c * top;
  const cy1 = c * bottom;
  const bx0 = b * left;
  const bx1 = b * right;
  const dy0 = d * top;
  const dy1 = d * bottom;
  const x0 = Math.min(ax0, ax1) + Math.min(cy0, cy1) + tx;
  const x1 = Math.max(ax0, ax1) + Math.max(cy0, cy1) + tx;
  const y0 = Math.min(bx0, bx1) + Math.min(dy0, dy1) + ty;
  const y1 = Math.max(bx0, bx1) + Math.max(dy0, dy1) + ty;
  return { x0: x0 - BLEED_PX, y0: y0 - BLEED_PX, x1: x1 + BLEED_PX, y1: y1 + BLEED_PX };
}

/**
 * Plans the drawing of what of the scene meets `region` (as `drawSceneSteps` draws it, the
 * artboard layer first and whole) so that the items meeting the view come first, nearest the
 * focus first (both in the target's pixels), keeping the stacking order wherever two items may
 * touch the same pixel.
 */
export function* planNearestSteps(layers: SceneLayers, matrix: paper.Matrix, region: Box, bounds: SceneBounds, grid: CellGrid, focusX: number, focusY: number, view: PixelBounds): Generator<void, NearestPlan, void> {
  const entries: PlannedEntry[] = [];
  const boxes: PixelBounds[] = [];
  function* add(parent: paper.Matrix, children: readonly paper.Item[]): Generator<void, void, void> {
    const local = localRegion(parent, region);
    if (!local) return;
    const toPixels = matrix.appended(parent);
    const param = makeParam(matrix, parent, 1);
    for (const child of children) {
      if (!child.visible) continue;
      const box = bounds.of(child);
      if (!intersects(box, local)) continue;
      entries.push({ item: child, parent, param });
      boxes.push(pixelBounds(toPixels, box));
      if (entries.length % PLAN_STEP_ITEMS === 0) yield;
    }
  }
  const lists: [paper.Matrix, readonly paper.Item[]][] = [];
  for (const [layer, parent, children] of contentLists(layers)) {
    const local = localRegion(parent, region);
    const spread = bounds.ofChildren(layer);
    if (local && spread && intersects(spread, local)) lists.push([parent, children]);
  }
  const guides = layers.guideLayer;
  const guidesWhole = !(guides.visible && guides.opacity === 1 && guides.blendMode === 'normal');
  if (!guidesWhole) lists.push([guides.matrix, guides.children.slice()]);
  for (const [parent, children] of lists) yield* add(parent, children);
  if (guidesWhole) {
    // Drawn whole, as one item over everything.
    entries.push({ item: guides, parent: null, param: null });
    boxes.push({ x0: -Infinity, y0: -Infinity, x1: Infinity, y1: Infinity });
  }
  const { order, completeAfter } = yield* nearestOrderSteps(boxes, grid, focusX, focusY, view);
  return { grid, entries, order, completeAfter, focusCell: cellAt(grid, focusX, focusY), viewCells: cellsMeeting(grid, view), drawn: 0 };
}

/**
 * Draws a plan one item a step, after the artboard layer, counting the items drawn in the plan.
 * The context's state is restored when the steps end or are abandoned (`return`).
 */
export function* drawPlannedSteps(ctx: Context2D, layers: SceneLayers, matrix: paper.Matrix, plan: NearestPlan): Generator<void, void, void> {
  drawLayers(ctx, [layers.artboardLayer], matrix, 1);
  yield;
  ctx.save();
  // The parent whose transform the context holds (one save deeper), drawing items in a row of the same parent without restoring.
  let open: paper.Matrix | null = null;
  try {
    matrix.applyToContext(ctx as CanvasRenderingContext2D);
    for (let k = 0; k < plan.order.length; k++) {
      const entry = plan.entries[plan.order[k]];
      if (entry.parent !== open) {
        if (open) ctx.restore();
        open = null;
        if (entry.parent) {
          ctx.save();
          open = entry.parent;
          open.applyToContext(ctx as CanvasRenderingContext2D);
        }
      }
      // An item taken out of the scene since the plan was made: its place is a changed region,
      // drawn once the redraw is done.
      if (entry.param) {
        if (entry.item.parent !== null) drawItem(ctx, entry.item, entry.param);
      } else {
        ctx.restore();
        ctx.save();
        drawLayers(ctx, [entry.item], matrix, 1);
        matrix.applyToContext(ctx as CanvasRenderingContext2D);
      }
      plan.drawn = k + 1;
      yield;
    }
  } finally {
    if (open) ctx.restore();
    ctx.restore();
  }
}

/**
 * A box around an item's pixels in the world (stroke included), or null when it is in no layer.
 * A plain shape's comes from its geometry and may be a little larger than its exact bounds: a
 * batch of thousands of new shapes marks each of them, and paper.js's exact bounds of a path item
 * cost ten times more.
 */
export function sceneBounds(item: paper.Item): Box | null {
  if (!item.layer) return null;
  // The matrix of what holds the item, composed as paper.js's `appended` does but in numbers:
  // a batch marks every new item, and a matrix per parent per item is garbage.
  let a = 1;
  let b = 0;
  let c = 0;
  let d = 1;
  let tx = 0;
  let ty = 0;
  for (let parent = item.parent; parent; parent = parent.parent) {
    const m = parent.matrix;
    const na = a * m.a + b * m.c;
    const nc = c * m.a + d * m.c;
    const nb = a * m.b + b * m.d;
    const nd = c * m.b + d * m.d;
    const ntx = m.tx + (tx * m.a + ty * m.c);
    const nty = m.ty + (tx * m.b + ty * m.d);
    a = na;
    b = nb;
    c = nc;
    d = nd;
    tx = ntx;
    ty = nty;
  }
  const own = plainItemBox(item) ?? item.strokeBounds;
  const x1 = own.x;
  const y1 = own.y;
  const x2 = x1 + own.width;
  const y2 = y1 + own.height;
  // The corners' bounds, as paper.js transforms a rectangle's.
  let minX = x1 * a + y1 * c + tx;
  let minY = x1 * b + y1 * d + ty;
  let maxX = minX;
  let maxY = minY;
  for (let k = 1; k < 4; k++) {
    const x = k === 1 || k === 2 ? x2 : x1;
    const y = k >= 2 ? y2 : y1;
    const px = x * a + y * c + tx;
    const py = x * b + y * d + ty;
    if (px < minX) minX = px;
    else if (px > maxX) maxX = px;
    if (py < minY) minY = py;
    else if (py > maxY) maxY = py;
  }
  return { x: minX, y: minY, width: maxX - minX, height: maxY - minY };
}

function defaultRequestFrame(run: () => void): () => void {
  if (typeof requestAnimationFrame === 'function') {
    const handle = requestAnimationFrame(run);
    return () => cancelAnimationFrame(handle);
  }
  const timer = setTimeout(run, 16);
  return () => clearTimeout(timer);
}

/**
 * A redraw of the whole buffer, spread over frames, into a buffer not yet shown: at a new scale
 * after a zoom, or the first buffer after the first frame was drawn straight into the view
 * (`filling`, which goes on in idle tasks).
 */
interface SlicedRedraw {
  filling: boolean;
  canvas: Canvas2D;
  ctx: Context2D;
  scale: number;
  originX: number;
  originY: number;
  steps: Generator<void, void, void>;
  // The plan when items are drawn nearest the focus first (once made, in the first steps), and
  // the cells of it copied into the view so far.
  held: { plan: NearestPlan | null; shown: Uint8Array | null };
}

// The engine's idle periods where it has them (WebKitGTK only with its feature turned on).
function defaultRequestIdlePeriod(): RequestIdlePeriod | null {
  const scope = globalThis as { requestIdleCallback?: (run: (deadline: { timeRemaining(): number }) => void) => number; cancelIdleCallback?: (handle: number) => void };
  const request = scope.requestIdleCallback;
  const cancel = scope.cancelIdleCallback;
  if (typeof request !== 'function' || typeof cancel !== 'function') return null;
  return (run) => {
    const handle = request.call(globalThis, (deadline) => run(() => deadline.timeRemaining()));
    return () => cancel.call(globalThis, handle);
  };
}

// Runs waiting for the next task of their own, first asked first run.
const waitingTasks: { run: () => void; live: boolean }[] = [];
let taskPort: MessagePort | null = null;

// The port that runs the waiting tasks. Made apart from any task: a listener made beside one
// would share its scope and keep that task's scene (a whole large document) alive for good.
function openTaskPort(): MessagePort {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const task = waitingTasks.shift();
    if (task?.live) task.run();
  };
  // Node keeps running while a port listens; a page ignores this.
  (channel.port1 as { unref?: () => void }).unref?.();
  return channel.port2;
}

/**
 * Runs `run` in a task of its own; the function returned cancels it. A message, since a chain of
 * zero timers waits 4 ms a link (the first buffer of a large scene takes hundreds of them).
 * Events and calls that arrive meanwhile still come first.
 */
export function nextSceneTask(run: () => void): () => void {
  if (typeof MessageChannel === 'undefined') {
    const timer = setTimeout(run, 0);
    return () => clearTimeout(timer);
  }
  taskPort ??= openTaskPort();
  const task = { run, live: true };
  waitingTasks.push(task);
  taskPort.postMessage(null);
  return () => {
    task.live = false;
  };
}

// Items whose boxes `learnBounds` finds a step (a power of two): a step per item made a result
// object per item of the scene each time it went over it.
const LEARN_STEP_ITEMS = 16;

// Finds the bounds of every content item, a few items a step, so that later draws can cull.
function* learnBounds(layers: SceneLayers, bounds: SceneBounds): Generator<void, void, void> {
  for (const board of [...layers.contentLayer.children]) {
    for (const layer of [...board.children]) {
      yield* learnBoxes([layer], bounds);
      // The first edit's region then finds its items without placing thousands of them first.
      yield* bounds.prepareSteps(layer);
      yield;
    }
  }
}

// The content layers whose children's boxes are not all known (children added or changed since).
function layersToLearn(layers: SceneLayers, bounds: SceneBounds): paper.Item[] {
  const found: paper.Item[] = [];
  for (const board of layers.contentLayer.children) {
    for (const layer of board.children) if (layer.children.length > 0 && !bounds.knowsChildren(layer)) found.push(layer);
  }
  return found;
}

// The boxes of the children of `layers`, a few a step (those known are only looked up).
function* learnBoxes(layers: readonly paper.Item[], bounds: SceneBounds): Generator<void, void, void> {
  for (const layer of layers) {
    const children = layer.children;
    for (let i = 0; i < children.length; i++) {
      bounds.of(children[i]);
      if ((i & (LEARN_STEP_ITEMS - 1)) === LEARN_STEP_ITEMS - 1) yield;
    }
    bounds.ofChildren(layer);
    yield;
  }
}

function newCanvas(width: number, height: number): Canvas2D | null {
  if (typeof OffscreenCanvas !== 'undefined') return new OffscreenCanvas(width, height);
  if (typeof document !== 'undefined') {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    return canvas;
  }
  return null;
}

/** Where the visible part of the scene lies in the target canvas, in its device pixels. */
export interface ViewFrame {
  /** World rectangle the view shows. */
  visible: Box;
  /** Device pixels per world unit. */
  scale: number;
  /** Size of the target canvas in device pixels. */
  width: number;
  height: number;
  /** Where the eye is, in the target's device pixels (the point a zoom was anchored at); the centre without it. */
  focus?: { x: number; y: number } | null;
}

/** The scene's pixels: a buffer in device pixels with the changes not yet drawn into it. */
export class SceneRaster {
  readonly #layers: SceneLayers;
  readonly #requestPaint: () => void;
  /** Cached bounds of the scene's items; the renderer forgets those it changes. */
  readonly bounds = new SceneBounds();
  #canvas: Canvas2D | null = null;
  #ctx: Context2D | null = null;
  // Device pixels per world unit of the buffer, and the world point at its top-left pixel.
  #scale = 0;
  #originX = 0;
  #originY = 0;
  #stale = true;
  #regions: Box[] = [];
  #pendingScale = 0;
  #pendingSince = 0;
  #settleTimer: ReturnType<typeof setTimeout> | null = null;
  // The redraw after a rested zoom while it lasts, the buffer shown before it (kept to be reused),
  // the frame asked for to go on with it, and whether the last paint showed a scaled buffer.
  #slicing: SlicedRedraw | null = null;
  #spare: { canvas: Canvas2D; ctx: Context2D } | null = null;
  #cancelFrame: (() => void) | null = null;
  #previewing = false;
  // Until the item bounds are known, a whole redraw draws every item instead of finding them
  // first: the first frame of a large document would otherwise pay for both. They are learnt in
  // idle tasks after it.
  #boundsKnown = false;
  #learning: Generator<void, void, void> | null = null;
  #cancelIdle: (() => void) | null = null;
  #cancelFill: (() => void) | null = null;
  // Counts the changes of the shown buffer's pixels; what the last paint copied, and how.
  #drawn = 0;
  #shown: string | null = null;
  #fillFrame: ViewFrame | null = null;
  // The first frame while the view still shows it.
  #straight: StraightView | null = null;
  // The target and frame of the last paint when it showed no editing marks: the parts of a
  // redraw after a zoom are copied straight into it as they are done.
  #partTarget: { target: Context2D; frame: ViewFrame } | null = null;
  #lastFrame: ViewFrame | null = null;
  readonly #now: () => number;
  readonly #requestFrame: (run: () => void) => () => void;
  readonly #requestIdle: (run: () => void) => () => void;
  readonly #requestIdlePeriod: RequestIdlePeriod | null;
  #cancelIdlePeriod: (() => void) | null = null;
  readonly #sliceBudgetMs: number;
  readonly #fillBudgetMs: number;
  readonly #sliceTiming: SliceTiming | null;
  readonly #repaint: () => void;
  readonly #slicedPaint: boolean;
  // Items in the scene, as the renderer last told; when the view last showed a slice's progress.
  #sceneItems = 0;
  #progressAt = 0;
  // When the task that paints began, if it spent part of its share before the paint.
  #taskStart: number | null = null;
  // Changed regions drawn over several tasks, the canvas aside they are drawn in, and the next task's cancel.
  #regionRedraw: RegionRedraw | null = null;
  #aside: { canvas: Canvas2D; ctx: Context2D } | null = null;
  #cancelRegions: (() => void) | null = null;
  readonly #regionBudgetMs: number;

  constructor(layers: SceneLayers, requestPaint: () => void, options: SceneRasterOptions = {}) {
    this.#layers = layers;
    this.#requestPaint = requestPaint;
    this.#now = options.now ?? (() => performance.now());
    this.#requestFrame = options.requestFrame ?? defaultRequestFrame;
    this.#requestIdle = options.requestIdle ?? nextSceneTask;
    // A drawing time given is the frame's whole share (tests, one-go measures): no idle time then, unless asked.
    this.#requestIdlePeriod = options.requestIdlePeriod !== undefined ? options.requestIdlePeriod : options.sliceBudgetMs === undefined ? defaultRequestIdlePeriod() : null;
    this.#sliceBudgetMs = options.sliceBudgetMs ?? SLICE_BUDGET_MS;
    // A drawing time given holds for the first buffer's tasks too (tests step through them).
    this.#fillBudgetMs = options.sliceBudgetMs ?? FILL_SLICE_MS;
    this.#regionBudgetMs = options.sliceBudgetMs ?? REGION_SLICE_MS;
    this.#sliceTiming = options.sliceTiming ?? null;
    this.#repaint = options.repaint ?? requestPaint;
    this.#slicedPaint = options.slicedPaint ?? true;
  }

  /** The number of items in the scene (its drawing's cost), told before each paint. */
  set sceneItems(count: number) {
    this.#sceneItems = count;
  }

  /** When the task of the paints to come began (null: at the paint), on the raster's clock: changed regions get what is left of its share. */
  set taskStart(at: number | null) {
    this.#taskStart = at;
  }

  // True when the scene is drawn anew in slices rather than at once.
  #large(): boolean {
    return this.#slicedPaint && this.#sceneItems > SLICED_PAINT_ITEMS;
  }

  // True while a large scene is drawn anew in idle tasks (the view is not whole meanwhile).
  #filling(): boolean {
    return this.#slicing !== null && this.#slicing.filling && this.#straight === null && this.#fillFrame === null && this.#large();
  }

  /** True while the scene is being drawn anew in slices and the view does not yet show it whole. */
  get drawing(): boolean {
    return this.#filling() || this.#waitingForBounds() || this.#regionRedraw !== null;
  }

  // True while changed regions wait for the item bounds to be learnt before they are drawn.
  #waitingForBounds(): boolean {
    return this.#regions.length > 0 && this.#canvas !== null && this.#large() && !this.#boundsKnown && this.#learning !== null;
  }

  /**
   * True when the view shows the scene in full detail: no scaled buffer (or, while a redraw at a
   * new scale goes on beyond the view, every part of the view done and on show), no change waiting.
   */
  get detailed(): boolean {
    if (this.#filling()) return false;
    const slicing = this.#slicing;
    if (slicing !== null && !slicing.filling) return this.clean && this.#viewShown(slicing);
    return !this.#previewing && this.clean;
  }

  // True when every part of the redraw that meets the view of the last paint is done and on show.
  #viewShown(slicing: SlicedRedraw): boolean {
    const { plan, shown } = slicing.held;
    const frame = this.#lastFrame;
    if (plan === null || shown === null || frame === null || frame.scale !== slicing.scale) return false;
    const dx = Math.round((slicing.originX - frame.visible.x) * frame.scale);
    const dy = Math.round((slicing.originY - frame.visible.y) * frame.scale);
    return cellsMeeting(plan.grid, { x0: -dx, y0: -dy, x1: frame.width - dx, y1: frame.height - dy }).every((cell) => shown[cell] === 1);
  }

  /**
   * True when the view shows full detail at least where the eye is (the view's centre, or where
   * the last zoom was anchored): the part of a redraw after a zoom that lies there is done and on show.
   */
  get nearDetailed(): boolean {
    if (this.detailed) return true;
    const slicing = this.#slicing;
    const { plan, shown } = slicing?.held ?? { plan: null, shown: null };
    return plan !== null && shown !== null && shown[plan.focusCell] === 1 && this.clean;
  }

  /** True when a paint of the frame now would show the buffer scaled: its zoom has moved and not yet rested. */
  previews(frame: ViewFrame, now: number): boolean {
    if (this.#stale || frame.scale === this.#scale || this.#slicing?.scale === frame.scale || !this.#covers(frame)) return false;
    return frame.scale !== this.#pendingScale || now - this.#pendingSince < ZOOM_SETTLE_MS;
  }

  /** Marks a world region as changed; without one the whole scene is. */
  invalidate(region?: Box | null): void {
    if (region === undefined) {
      this.#stale = true;
      this.#regions = [];
      this.#dropRegionRedraw();
      return;
    }
    if (region === null || this.#stale) return;
    this.#regions.push(region);
  }

  /** True when changed regions are worth telling: the whole scene is not waiting to be drawn anyway. */
  get wantsRegions(): boolean {
    return !this.#stale;
  }

  /**
   * True when no buffer is being drawn or waiting to be: neither the first one after the first
   * frame (whose edges the buffer's pixels then replace) nor a redraw after a zoom, nor changed
   * regions waiting for the items' bounds.
   */
  get settled(): boolean {
    return this.#slicing === null && this.#cancelFill === null && !this.#waitingForBounds() && this.#regionRedraw === null;
  }

  /** True when nothing is waiting to be drawn into the buffer. */
  get clean(): boolean {
    return !this.#stale && this.#regions.length === 0 && this.#regionRedraw === null;
  }

  /**
   * Brings the buffer up to the frame (or previews it scaled while a zoom moves) and copies it into
   * the target context. With `keep`, a target known to show just that already (the last paint's
   * copy, nothing drawn over it since) is left alone: repainting a whole view costs WebKit
   * tens of milliseconds before its next frame. True when the target was painted.
   */
  paint(target: Context2D, frame: ViewFrame, now: number, keep = false, bare = keep): boolean {
    // Until the first buffer is whole the view shows the first frame, drawn straight into it.
    // Regions changed meanwhile with nothing else to show (a picture or a blur raster arriving,
    // an agent's edit) are drawn straight into it too, and into the buffer once that is whole,
    // rather than the buffer being finished at once for them.
    const straight = this.#straight;
    if (straight && keep && !this.#stale && (this.#fillFrame !== null || this.#slicing?.filling === true) && sameView(frame, straight.frame)) {
      return this.#drawStraight(target, straight);
    }
    this.#straight = null;
    if (this.#fillFrame !== null) this.#startFill(this.#fillFrame);
    else if (this.#canvas === null && this.#slicing === null && !this.#boundsKnown) {
      if (this.#large()) this.#startFill(frame);
      else if (this.#paintFirst(target, frame)) {
        this.#shown = null;
        this.#partTarget = null;
        return true;
      }
    }
    this.#update(frame, now);
    this.#lastFrame = frame;
    // A large scene drawn anew: the view shows the buffer it had or, without one, what of the new
    // one is drawn so far.
    const filling = this.#filling() ? (this.#slicing as SlicedRedraw) : null;
    const shown = this.#shownKey(frame);
    if (filling === null) {
      if (keep && shown === this.#shown) return false;
      this.#shown = shown;
    } else {
      if (keep && this.#canvas !== null && shown === this.#shown) return false;
      this.#shown = null;
    }
    this.#partTarget = bare && filling === null ? { target, frame } : null;
    target.save();
    target.setTransform(1, 0, 0, 1, 0, 0);
    target.clearRect(0, 0, frame.width, frame.height);
    const source = this.#canvas === null && filling !== null ? { canvas: filling.canvas, scale: filling.scale, x: filling.originX, y: filling.originY } : { canvas: this.#canvas, scale: this.#scale, x: this.#originX, y: this.#originY };
    if (source.canvas && source.scale > 0) {
      const k = frame.scale / source.scale;
      const dx = (source.x - frame.visible.x) * frame.scale;
      const dy = (source.y - frame.visible.y) * frame.scale;
      if (k === 1) {
        target.imageSmoothingEnabled = false;
        target.drawImage(source.canvas, Math.round(dx), Math.round(dy));
      } else {
        target.imageSmoothingEnabled = true;
        target.drawImage(source.canvas, dx, dy, source.canvas.width * k, source.canvas.height * k);
      }
    }
    target.restore();
    // Over the scaled buffer, the parts of the redraw under way that are done.
    if (this.#slicing && filling === null) this.#showCells(this.#slicing, target, frame, true);
    return true;
  }

  // What a paint of the frame copies into the target, as a key: the same key, the same pixels.
  #shownKey(frame: ViewFrame): string {
    return `${this.#drawn} ${this.#scale} ${this.#originX} ${this.#originY} ${frame.scale} ${frame.visible.x} ${frame.visible.y} ${frame.width} ${frame.height}`;
  }

  // Copies the cells of the redraw under way that are done (all of them, or those not yet copied)
  // into the target at the place a paint of the finished buffer would put them, pixel for pixel;
  // only the cells' area of the view changes. True when a cell was copied.
  #showCells(slicing: SlicedRedraw, target: Context2D, frame: ViewFrame, all: boolean): boolean {
    const { plan, shown } = slicing.held;
    if (!plan || !shown || frame.scale !== slicing.scale) return false;
    const dx = Math.round((slicing.originX - frame.visible.x) * frame.scale);
    const dy = Math.round((slicing.originY - frame.visible.y) * frame.scale);
    const { grid } = plan;
    const { width, height } = slicing.canvas;
    let copied = false;
    for (let cell = 0; cell < shown.length; cell++) {
      if ((shown[cell] === 1 && !all) || plan.completeAfter[cell] >= plan.drawn) continue;
      shown[cell] = 1;
      const sx = (cell % grid.cols) * grid.cellWidth;
      const sy = Math.floor(cell / grid.cols) * grid.cellHeight;
      const x0 = Math.max(sx + dx, 0);
      const y0 = Math.max(sy + dy, 0);
      const x1 = Math.min(Math.min(sx + grid.cellWidth, width) + dx, frame.width);
      const y1 = Math.min(Math.min(sy + grid.cellHeight, height) + dy, frame.height);
      if (x1 <= x0 || y1 <= y0) continue;
      if (!copied) {
        target.save();
        target.setTransform(1, 0, 0, 1, 0, 0);
        target.imageSmoothingEnabled = false;
        copied = true;
      }
      target.clearRect(x0, y0, x1 - x0, y1 - y0);
      target.drawImage(slicing.canvas, x0 - dx, y0 - dy, x1 - x0, y1 - y0, x0, y0, x1 - x0, y1 - y0);
    }
    if (copied) target.restore();
    return copied;
  }

  /** Drops the buffer and stops the pending redraw. */
  dispose(): void {
    if (this.#settleTimer !== null) clearTimeout(this.#settleTimer);
    this.#settleTimer = null;
    this.#dropSlicing();
    this.#cancelFrame?.();
    this.#cancelFrame = null;
    this.#cancelIdle?.();
    this.#cancelIdle = null;
    this.#cancelFill?.();
    this.#cancelFill = null;
    this.#dropRegionRedraw();
    this.#aside = null;
    this.#fillFrame = null;
    this.#straight = null;
    this.#partTarget = null;
    this.#learning = null;
    this.#canvas = null;
    this.#ctx = null;
    this.#spare = null;
  }

  // The very first frame, drawn straight into the target on the buffer's pixel grid: making a
  // buffer twice the view's size costs a large document's first frame about a tenth of its time.
  // The buffer is drawn afterwards in idle tasks, or at once by a paint that needs it earlier.
  #paintFirst(target: Context2D, frame: ViewFrame): boolean {
    const s = frame.scale;
    if (!(s > 0) || frame.width <= 0 || frame.height <= 0) return false;
    const size = bufferSizeFor(frame);
    const origin = bufferOriginFor(frame, size.marginX, size.marginY);
    // Where the buffer's top-left pixel would be copied to, as `paint` places it.
    const dx = Math.round((origin.x - frame.visible.x) * s);
    const dy = Math.round((origin.y - frame.visible.y) * s);
    target.save();
    target.setTransform(1, 0, 0, 1, 0, 0);
    target.beginPath();
    target.rect(0, 0, frame.width, frame.height);
    target.clip();
    target.clearRect(0, 0, frame.width, frame.height);
    const matrix = new paper.Matrix(s, 0, 0, s, dx - origin.x * s, dy - origin.y * s);
    const pad = BLEED_PX / s;
    const region = { x: origin.x - dx / s - pad, y: origin.y - dy / s - pad, width: frame.width / s + 2 * pad, height: frame.height / s + 2 * pad };
    drawSceneRegion(target, this.#layers, matrix, region, null);
    target.restore();
    this.#straight = { frame, matrix, drawn: 0 };
    this.#previewing = false;
    this.#stale = false;
    this.#regions = [];
    this.#fillLater(frame);
    this.#startLearning();
    return true;
  }

  // Draws the regions changed since the first frame (and not yet drawn so) straight into the view
  // that shows it, through the first frame's matrix; they stay waiting for the buffer. True when
  // one was drawn.
  #drawStraight(target: Context2D, straight: StraightView): boolean {
    const fresh = this.#regions.slice(straight.drawn);
    straight.drawn = this.#regions.length;
    if (fresh.length === 0) return false;
    const { frame, matrix } = straight;
    const s = frame.scale;
    for (const region of fresh.length > MAX_REGIONS ? [unionOf(fresh)] : mergeOverlapping(fresh)) {
      const x0 = Math.max(0, Math.floor(region.x * s + matrix.tx) - BLEED_PX);
      const y0 = Math.max(0, Math.floor(region.y * s + matrix.ty) - BLEED_PX);
      const x1 = Math.min(frame.width, Math.ceil((region.x + region.width) * s + matrix.tx) + BLEED_PX);
      const y1 = Math.min(frame.height, Math.ceil((region.y + region.height) * s + matrix.ty) + BLEED_PX);
      if (x1 <= x0 || y1 <= y0) continue;
      const px = { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
      const world = { x: (x0 - matrix.tx) / s, y: (y0 - matrix.ty) / s, width: px.width / s, height: px.height / s };
      drawPixelRect(target, this.#layers, matrix, s, px, world, this.bounds);
    }
    return true;
  }

  // Starts drawing the first buffer in an idle task after the first frame (or at the next paint,
  // when that comes first): making and clearing a buffer twice the view's size costs WebKit as
  // much as a tenth of that frame.
  #fillLater(frame: ViewFrame): void {
    this.#cancelFill?.();
    this.#cancelFill = this.#requestIdle(() => {
      this.#cancelFill = null;
      this.#startFill(frame);
    });
    this.#fillFrame = frame;
  }

  #startFill(frame: ViewFrame, over = false): void {
    this.#cancelFill?.();
    this.#cancelFill = null;
    this.#fillFrame = null;
    if ((this.#canvas !== null && !over) || this.#slicing !== null) return;
    // A large scene's new buffer is drawn from the scene as it is now: changes so far are in it.
    if (this.#large()) {
      this.#stale = false;
      this.#regions = [];
      this.#dropRegionRedraw();
      this.#previewing = false;
      this.#progressAt = this.#now();
    }
    this.#startSlicing(frame, bufferSizeFor(frame), true);
    // Without a buffer the next paint draws the scene anew. The item bounds are learnt once the
    // buffer is whole: learning them meanwhile would only put off the whole view.
    if (this.#slicing) this.#scheduleSlice();
    else this.#stale = true;
  }

  #update(frame: ViewFrame, now: number): void {
    this.#previewing = false;
    const size = bufferSizeFor(frame);
    // A large scene's redraw goes on in its own tasks; a change of the whole scene starts it over.
    if (this.#filling()) {
      const slicing = this.#slicing as SlicedRedraw;
      if (!this.#stale && slicing.scale === frame.scale && slicing.canvas.width === size.width && slicing.canvas.height === size.height) return;
      this.#dropSlicing();
      this.#startFill(frame, true);
      return;
    }
    // A change of the whole scene drops the redraw under way: it starts over when the old buffer
    // still covers the view (frames keep their pace), or the view is drawn at once.
    const dropped = this.#slicing !== null && this.#stale;
    if (this.#slicing && this.#goOnSlicing(frame, size)) {
      this.#previewing = true;
      return;
    }
    if (!dropped && frame.scale !== this.#scale && this.#canPreview(frame, now)) {
      this.#previewing = true;
      return;
    }
    this.#pendingScale = 0;
    const sameSize = this.#canvas !== null && this.#canvas.width === size.width && this.#canvas.height === size.height;
    if (frame.scale !== this.#scale && !this.#stale && sameSize && this.#covers(frame)) {
      // The zoom has rested: the old buffer stays on show, scaled, while the new one is drawn.
      this.#startSlicing(frame, size);
      if (this.#slicing && this.#goOnSlicing(frame, size)) {
        this.#previewing = true;
        return;
      }
    }
    if (this.#stale || frame.scale !== this.#scale || !sameSize) {
      if (this.#large()) {
        this.#dropSlicing();
        this.#startFill(frame, true);
        if (this.#slicing) return;
      }
      this.#redrawAll(frame);
      return;
    }
    const visiblePx = this.#pixelsOf(frame.visible, frame.scale);
    const buffer: PixelRect = { x: 0, y: 0, width: size.width, height: size.height };
    if (!contains(buffer, visiblePx)) this.#scroll(frame);
    this.#drawRegions();
  }

  // True when the buffer, scaled to the frame, covers the view at a usable scale.
  #covers(frame: ViewFrame): boolean {
    if (!this.#canvas || this.#scale === 0) return false;
    const ratio = frame.scale / this.#scale;
    if (ratio < PREVIEW_MIN_RATIO || ratio > PREVIEW_MAX_RATIO) return false;
    const covered: Box = { x: this.#originX, y: this.#originY, width: this.#canvas.width / this.#scale, height: this.#canvas.height / this.#scale };
    return contains(covered, frame.visible);
  }

  #startSlicing(frame: ViewFrame, size: { width: number; height: number; marginX: number; marginY: number }, filling = false): void {
    let next = this.#spare;
    this.#spare = null;
    if (!next || next.canvas.width !== size.width || next.canvas.height !== size.height) {
      const canvas = newCanvas(size.width, size.height);
      const ctx = (canvas?.getContext('2d') as Context2D | null) ?? null;
      if (!canvas || !ctx) return;
      next = { canvas, ctx };
    }
    const s = frame.scale;
    const origin = bufferOriginFor(frame, size.marginX, size.marginY);
    const { canvas, ctx } = next;
    // The calls of `#drawPixels` for the whole buffer, the drawing split into steps.
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.beginPath();
    ctx.rect(0, 0, size.width, size.height);
    ctx.clip();
    ctx.clearRect(0, 0, size.width, size.height);
    const matrix = new paper.Matrix(s, 0, 0, s, -origin.x * s, -origin.y * s);
    const pad = BLEED_PX / s;
    const region = { x: origin.x - pad, y: origin.y - pad, width: size.width / s + 2 * pad, height: size.height / s + 2 * pad };
    const layers = this.#layers;
    const bounds = this.bounds;
    const held: { plan: NearestPlan | null; shown: Uint8Array | null } = { plan: null, shown: null };
    // After a zoom (the items' bounds known), the items nearest the eye first; the plan is made
    // in the first steps, a few hundred items a step, so that no frame waits for all of it.
    const nearest = !filling && this.#boundsKnown;
    const inner = nearest
      ? (function* () {
          const grid = cellGrid(size.width, size.height, frame.width, frame.height);
          const dx = Math.round((origin.x - frame.visible.x) * s);
          const dy = Math.round((origin.y - frame.visible.y) * s);
          const view = { x0: -dx, y0: -dy, x1: frame.width - dx, y1: frame.height - dy };
          const plan = yield* planNearestSteps(layers, matrix, region, bounds, grid, (frame.focus?.x ?? frame.width / 2) - dx, (frame.focus?.y ?? frame.height / 2) - dy, view);
          plan.drawn = -1;
          held.plan = plan;
          held.shown = new Uint8Array(grid.cols * grid.rows);
          yield;
          const drawing = drawPlannedSteps(ctx, layers, matrix, plan);
          try {
            drawing.next();
            // The artboard layer is down: cells without items are done.
            plan.drawn = 0;
            yield;
            yield* drawing;
          } finally {
            drawing.return();
          }
        })()
      : drawSceneSteps(ctx, layers, matrix, region, this.#boundsKnown ? bounds : null);
    const steps = (function* () {
      try {
        yield* inner;
      } finally {
        inner.return();
        ctx.restore();
      }
    })();
    this.#slicing = { filling, canvas, ctx, scale: s, originX: origin.x, originY: origin.y, steps, held };
    // The new buffer is drawn from the scene as it is now, changes waiting so far included.
    this.#regions = [];
    if (this.#straight) this.#straight.drawn = 0;
  }

  // Goes on with the redraw under way when a paint comes; true while it is not done. A change of
  // the whole scene, the scale or the buffer's size drops it; the regions that edits change
  // meanwhile are drawn into the new buffer once it is done (it works from its own lists of the
  // items: edits coming at every frame would otherwise start it over for good, and the view would
  // never show them). While the old buffer still covers the view the redraw goes on in its own
  // frames (or idle tasks); otherwise it is finished at once.
  #goOnSlicing(frame: ViewFrame, size: { width: number; height: number }): boolean {
    const slicing = this.#slicing as SlicedRedraw;
    if (this.#stale || frame.scale !== slicing.scale || slicing.canvas.width !== size.width || slicing.canvas.height !== size.height) {
      this.#dropSlicing();
      return false;
    }
    const covered = this.#covers(frame);
    if (covered && this.#cancelFrame !== null) return true;
    const planning = !slicing.filling && slicing.held.plan === null;
    const began = this.#sliceTiming ? this.#now() : 0;
    const done = this.#runSlice(slicing, covered || this.#large() ? this.#sliceBudgetMs : Infinity);
    this.#sliceTiming?.(this.#now() - began, planning ? 'plan' : 'draw');
    if (!done) {
      this.#scheduleSlice();
      return true;
    }
    this.#finishSlicing(slicing);
    return false;
  }

  // Draws the redraw's steps for the time given (at least one); true once it is done.
  #runSlice(slicing: SlicedRedraw, budget: number): boolean {
    const start = this.#now();
    let done = false;
    do {
      done = slicing.steps.next().done === true;
    } while (!done && this.#now() - start < budget);
    return done;
  }

  // Goes on with the redraw in the next frame (a zoom's) or idle task (the first buffer's) without
  // painting the view meanwhile, which keeps showing what it shows. Once done, a zoom's asks for a
  // render; the first buffer holds the scene the view shows and is only painted over it (drawn
  // straight into the view, the first frame's edges may differ slightly from the buffer's).
  #scheduleSlice(): void {
    const slicing = this.#slicing;
    if (!slicing || this.#cancelFrame !== null) return;
    const request = slicing.filling ? this.#requestIdle : this.#requestFrame;
    this.#cancelFrame = request(() => {
      this.#cancelFrame = null;
      if (this.#slicing !== slicing) return;
      // A change of the whole scene is for the next paint, which drops the redraw (a change
      // always comes with one).
      if (this.#stale) return;
      const timing = this.#sliceTiming;
      const planning = !slicing.filling && slicing.held.plan === null;
      const began = timing ? this.#now() : 0;
      const done = this.#runSlice(slicing, slicing.filling ? this.#fillBudgetMs : this.#sliceBudgetMs);
      const drawnAt = timing ? this.#now() : 0;
      timing?.(drawnAt - began, planning ? 'plan' : 'draw');
      const part = this.#partTarget;
      if (!done && this.#filling() && this.#now() - this.#progressAt >= PROGRESS_MS) {
        this.#progressAt = this.#now();
        this.#scheduleSlice();
        if (this.#canvas === null) this.#repaint();
        return;
      }
      if (!done) {
        // The view changes twice: when the part where the eye is is done, then when the whole
        // view is (WebKit repaints a changed canvas at a cost that follows the changed area, with
        // a price for each repaint besides). Without editing marks on show only the parts done
        // are copied into it; with them it is painted whole.
        const { plan, shown } = slicing.held;
        if (plan && shown) {
          const ready = (cell: number) => plan.completeAfter[cell] < plan.drawn;
          const waiting = (cell: number) => shown[cell] === 0 && ready(cell);
          if (waiting(plan.focusCell) || (plan.viewCells.some(waiting) && plan.viewCells.every(ready))) {
            if (part) this.#showCells(slicing, part.target, part.frame, false);
            else this.#repaint();
            timing?.(this.#now() - drawnAt, 'show');
          }
        }
        this.#scheduleSlice();
        this.#scheduleIdleSlice(slicing);
        return;
      }
      if (part) this.#showCells(slicing, part.target, part.frame, false);
      this.#finishSlicing(slicing);
      // Every part of the view already copied: the view shows the finished buffer as a paint would.
      if (part && slicing.held.plan && part.frame.scale === slicing.scale) this.#shown = this.#shownKey(part.frame);
      if (slicing.filling) this.#repaint();
      else this.#requestPaint();
    });
  }

  // A zoom's redraw also draws in the idle time the engine has left between its frames, up to a
  // margin; its frames alone give it a share that keeps them at the display's rate. Only frames
  // show or finish it: once idle time has drawn the last step, the next frame does.
  #scheduleIdleSlice(slicing: SlicedRedraw): void {
    const request = this.#requestIdlePeriod;
    if (request === null || slicing.filling || this.#cancelIdlePeriod !== null) return;
    this.#cancelIdlePeriod = request((timeLeft) => {
      this.#cancelIdlePeriod = null;
      if (this.#slicing !== slicing || this.#stale) return;
      const began = this.#sliceTiming ? this.#now() : 0;
      let steps = 0;
      while (timeLeft() > IDLE_MARGIN_MS) {
        steps++;
        if (slicing.steps.next().done === true) break;
      }
      if (steps > 0) this.#sliceTiming?.(this.#now() - began, 'idle');
    });
  }

  // Shows the finished buffer from the next paint on; the one it replaces is kept for reuse.
  #finishSlicing(slicing: SlicedRedraw): void {
    if (slicing.filling) this.#startLearning();
    this.#slicing = null;
    this.#cancelFrame?.();
    this.#cancelFrame = null;
    this.#cancelIdlePeriod?.();
    this.#cancelIdlePeriod = null;
    if (this.#canvas && this.#ctx) this.#spare = { canvas: this.#canvas, ctx: this.#ctx };
    this.#drawn++;
    this.#canvas = slicing.canvas;
    this.#ctx = slicing.ctx;
    this.#scale = slicing.scale;
    this.#originX = slicing.originX;
    this.#originY = slicing.originY;
  }

  #dropSlicing(): void {
    const slicing = this.#slicing;
    if (!slicing) return;
    this.#slicing = null;
    this.#cancelFrame?.();
    this.#cancelFrame = null;
    this.#cancelIdlePeriod?.();
    this.#cancelIdlePeriod = null;
    slicing.steps.return();
    this.#spare = { canvas: slicing.canvas, ctx: slicing.ctx };
  }

  // While the zoom moves, the buffer is shown scaled when it still covers the view at a usable
  // scale; the full redraw, and with it any change that lands meanwhile (blur rasters made anew
  // for the zoom, say), waits until the zoom has rested.
  #canPreview(frame: ViewFrame, now: number): boolean {
    if (this.#stale || !this.#covers(frame)) return false;
    if (frame.scale !== this.#pendingScale) {
      this.#pendingScale = frame.scale;
      this.#pendingSince = now;
    }
    if (now - this.#pendingSince >= ZOOM_SETTLE_MS) return false;
    if (this.#settleTimer !== null) clearTimeout(this.#settleTimer);
    this.#settleTimer = setTimeout(() => {
      this.#settleTimer = null;
      this.#requestPaint();
    }, ZOOM_SETTLE_MS - (now - this.#pendingSince) + 1);
    return true;
  }

  // The world rectangle as pixels of the buffer at `scale`, grown to whole pixels.
  #pixelsOf(box: Box, scale: number): PixelRect {
    const x0 = Math.floor((box.x - this.#originX) * scale);
    const y0 = Math.floor((box.y - this.#originY) * scale);
    const x1 = Math.ceil((box.x + box.width - this.#originX) * scale);
    const y1 = Math.ceil((box.y + box.height - this.#originY) * scale);
    return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
  }

  #worldOf(px: PixelRect): Box {
    const s = this.#scale;
    return { x: this.#originX + px.x / s, y: this.#originY + px.y / s, width: px.width / s, height: px.height / s };
  }

  #redrawAll(frame: ViewFrame): void {
    this.#dropSlicing();
    // Every pixel is drawn anew from the scene as it is now: regions drawn aside would cover some with older ones.
    this.#dropRegionRedraw();
    const size = bufferSizeFor(frame);
    const spare = this.#spare;
    if (!this.#canvas && spare && spare.canvas.width === size.width && spare.canvas.height === size.height) {
      this.#canvas = spare.canvas;
      this.#ctx = spare.ctx;
      this.#spare = null;
    }
    if (!this.#canvas || this.#canvas.width !== size.width || this.#canvas.height !== size.height) {
      this.#canvas = newCanvas(size.width, size.height);
      this.#ctx = (this.#canvas?.getContext('2d') as Context2D | null) ?? null;
    }
    this.#scale = frame.scale;
    const origin = bufferOriginFor(frame, size.marginX, size.marginY);
    this.#originX = origin.x;
    this.#originY = origin.y;
    this.#stale = false;
    this.#regions = [];
    this.#drawPixels({ x: 0, y: 0, width: size.width, height: size.height }, this.#boundsKnown);
    this.#startLearning();
  }

  #startLearning(): void {
    if (this.#boundsKnown || this.#learning !== null) return;
    this.#learning = learnBounds(this.#layers, this.bounds);
    this.#learnSome();
  }

  // Learns item bounds for one idle task's share of time, then asks for the next task.
  #learnSome(): void {
    this.#cancelIdle = this.#requestIdle(() => {
      this.#cancelIdle = null;
      const learning = this.#learning;
      if (!learning) return;
      const start = this.#now();
      let done = false;
      do {
        done = learning.next().done === true;
      } while (!done && this.#now() - start < (this.#regions.length > 0 ? this.#fillBudgetMs : BOUNDS_SLICE_MS));
      if (!done) {
        this.#learnSome();
        return;
      }
      this.#learning = null;
      this.#boundsKnown = true;
      if (this.#regions.length > 0 && this.#canvas !== null) this.#repaintFrom(start);
    });
  }

  // Moves the buffer so that it is centred on the view again, keeping the pixels it already had.
  #scroll(frame: ViewFrame): void {
    const canvas = this.#canvas as Canvas2D;
    const ctx = this.#ctx as Context2D;
    const size = bufferSizeFor(frame);
    const origin = bufferOriginFor(frame, size.marginX, size.marginY);
    const dx = Math.round((this.#originX - origin.x) * this.#scale);
    const dy = Math.round((this.#originY - origin.y) * this.#scale);
    this.#originX = origin.x;
    this.#originY = origin.y;
    const { width, height } = canvas;
    if (Math.abs(dx) >= width || Math.abs(dy) >= height) {
      if (this.#large()) {
        // Nothing of the buffer meets the view any more: the view shows the new one as it is drawn.
        this.#spare = { canvas, ctx };
        this.#canvas = null;
        this.#ctx = null;
        this.#startFill(frame, true);
        if (this.#slicing) return;
        this.#spare = null;
        this.#canvas = canvas;
        this.#ctx = ctx;
      }
      this.#regions = [];
      this.#drawPixels({ x: 0, y: 0, width, height });
      return;
    }
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalCompositeOperation = 'copy';
    ctx.drawImage(canvas, dx, dy);
    ctx.restore();
    this.#drawn++;
    // The bands that came into view.
    if (dx > 0) this.#drawPixels({ x: 0, y: 0, width: dx, height });
    if (dx < 0) this.#drawPixels({ x: width + dx, y: 0, width: -dx, height });
    if (dy > 0) this.#drawPixels({ x: 0, y: 0, width, height: dy });
    if (dy < 0) this.#drawPixels({ x: 0, y: height + dy, width, height: -dy });
  }

  #drawRegions(): void {
    // Regions changed while others are drawn over several tasks wait for them: drawn now, their
    // pixels could be covered by the older ones' when those are copied in.
    if (this.#regionRedraw !== null) return;
    if (this.#regions.length === 0 || !this.#canvas) return;
    // A large scene's changed regions wait until its items' bounds are learnt: finding the items
    // of a region before then takes the box of every item of the layers it meets at once (a
    // first edit after opening 200,000 shapes held the page for 400 ms). The learning goes faster
    // while they wait, and asks for a paint once done.
    if (this.#waitingForBounds()) return;
    const area: Box = { x: this.#originX, y: this.#originY, width: this.#canvas.width / this.#scale, height: this.#canvas.height / this.#scale };
    let regions = this.#regions.filter((region) => intersects(region, area));
    this.#regions = [];
    const many = regions.length > MAX_REGIONS;
    if (many) regions = [unionOf(regions)];
    else regions = mergeOverlapping(regions);
    const buffer: PixelRect = { x: 0, y: 0, width: this.#canvas.width, height: this.#canvas.height };
    const rects: PixelRect[] = [];
    for (const region of regions) {
      const px = this.#pixelsOf(region, this.#scale);
      const grown = { x: px.x - BLEED_PX, y: px.y - BLEED_PX, width: px.width + 2 * BLEED_PX, height: px.height + 2 * BLEED_PX };
      const x0 = Math.max(buffer.x, grown.x);
      const y0 = Math.max(buffer.y, grown.y);
      const x1 = Math.min(buffer.width, grown.x + grown.width);
      const y1 = Math.min(buffer.height, grown.y + grown.height);
      if (x1 > x0 && y1 > y0) rects.push({ x: x0, y: y0, width: x1 - x0, height: y1 - y0 });
    }
    if (rects.length === 0) return;
    this.#regionRedraw = { canvas: this.#canvas, scale: this.#scale, originX: this.#originX, originY: this.#originY, rects, worlds: rects.map((px) => this.#worldOf(px)), at: 0, steps: null, learning: many ? learnBounds(this.#layers, this.bounds) : null, learns: many };
    const now = this.#now();
    this.#goOnRegions(this.#taskStart === null ? now : Math.min(this.#taskStart, now), false);
  }

  // Draws changed regions until they are done or the task's share is spent, then asks for a task
  // to go on. A region meeting few items is drawn straight into the buffer, at once (as a small
  // edit's always was); a larger one is drawn aside, in as many tasks as it takes, and copied in
  // once whole. `later`: in a task of its own, so the view is asked to show what was drawn.
  #goOnRegions(start: number, later: boolean): void {
    const job = this.#regionRedraw;
    if (job === null) return;
    if (this.#stale || job.canvas !== this.#canvas || job.scale !== this.#scale || job.originX !== this.#originX || job.originY !== this.#originY) {
      // The buffer was drawn anew or moved meanwhile: what is left is marked again (a whole redraw drops it).
      this.#dropRegionRedraw();
      if (!this.#stale) for (let i = job.at; i < job.worlds.length; i++) this.#regions.push(job.worlds[i]);
      if (later) this.#repaintFrom(start);
      return;
    }
    // Set once this task has done a share of the work besides starting a region.
    let worked = false;
    for (;;) {
      if (job.learning !== null) {
        // Finding the items of the region would take the boxes of thousands of new ones at once.
        let learnt = false;
        // A step learns a few items' boxes: the clock is read after each.
        while (!(learnt = job.learning.next().done === true) && this.#now() - start < this.#regionBudgetMs);
        if (!learnt) {
          this.#nextRegionTask();
          return;
        }
        job.learning = null;
        worked = true;
      }
      // Items built since (a large build goes on between these tasks) have no box yet: the
      // region's search would take all of theirs at once.
      if (!job.learns || job.steps !== null || job.at >= job.rects.length) break;
      const unknown = layersToLearn(this.#layers, this.bounds);
      if (unknown.length === 0) break;
      job.learning = learnBoxes(unknown, this.bounds);
    }
    const s = this.#scale;
    while (job.at < job.rects.length) {
      const px = job.rects[job.at];
      const world = job.worlds[job.at];
      if (job.steps === null) {
        // Finding a region's items goes over the whole scene's lists: a task whose share went on
        // learning bounds or on the region before starts it in the next one.
        if (worked && this.#now() - start >= this.#regionBudgetMs) {
          this.#nextRegionTask();
          return;
        }
        const aside = itemsMeeting(this.#layers, world, this.bounds, REGION_STRAIGHT_ITEMS) > REGION_STRAIGHT_ITEMS ? this.#asideOf(px.width, px.height) : null;
        if (aside === null) {
          this.#drawPixels(px);
          job.at++;
          continue;
        }
        // On the buffer's pixel grid, shifted by whole pixels: the same pixels as drawn in place.
        const matrix = new paper.Matrix(s, 0, 0, s, -this.#originX * s - px.x, -this.#originY * s - px.y);
        job.steps = drawPixelRectSteps(aside.ctx, this.#layers, matrix, s, { x: 0, y: 0, width: px.width, height: px.height }, world, this.bounds);
        // Its first step lists the region's items again: after a search that spent the share, in the next task.
        if (this.#now() - start >= this.#regionBudgetMs) {
          this.#nextRegionTask();
          return;
        }
      }
      let done = false;
      let count = 0;
      while (!(done = job.steps.next().done === true) && ((++count & 15) !== 0 || this.#now() - start < this.#regionBudgetMs));
      if (!done) {
        this.#nextRegionTask();
        return;
      }
      job.steps = null;
      this.#copyAside(px);
      job.at++;
      worked = true;
    }
    this.#regionRedraw = null;
    if (later) this.#repaintFrom(start);
  }

  // Asks for the paint that shows what this task drew: the changed regions it starts get what is
  // left of the task's share, not a share of their own on top of it.
  #repaintFrom(start: number): void {
    const before = this.#taskStart;
    this.#taskStart = start;
    try {
      this.#repaint();
    } finally {
      this.#taskStart = before;
    }
  }

  #nextRegionTask(): void {
    this.#cancelRegions = this.#requestIdle(() => {
      this.#cancelRegions = null;
      this.#goOnRegions(this.#now(), true);
    });
  }

  // A canvas aside at least `width` × `height` pixels (kept for the next regions).
  #asideOf(width: number, height: number): { canvas: Canvas2D; ctx: Context2D } | null {
    const kept = this.#aside;
    if (kept !== null && kept.canvas.width >= width && kept.canvas.height >= height) return kept;
    const canvas = newCanvas(Math.max(width, kept?.canvas.width ?? 0), Math.max(height, kept?.canvas.height ?? 0));
    const ctx = (canvas?.getContext('2d') as Context2D | null) ?? null;
    this.#aside = canvas !== null && ctx !== null ? { canvas, ctx } : null;
    return this.#aside;
  }

  // Replaces the pixel rectangle of the buffer with the region drawn aside at its top-left.
  #copyAside(px: PixelRect): void {
    const ctx = this.#ctx as Context2D;
    const aside = this.#aside as { canvas: Canvas2D };
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.imageSmoothingEnabled = false;
    ctx.clearRect(px.x, px.y, px.width, px.height);
    ctx.drawImage(aside.canvas, 0, 0, px.width, px.height, px.x, px.y, px.width, px.height);
    ctx.restore();
    this.#drawn++;
  }

  #dropRegionRedraw(): void {
    this.#cancelRegions?.();
    this.#cancelRegions = null;
    this.#regionRedraw?.steps?.return();
    this.#regionRedraw?.learning?.return();
    this.#regionRedraw = null;
  }

  // Clears the pixel rectangle of the buffer and draws what of the scene meets it (without
  // culling, every item: the same pixels).
  #drawPixels(px: PixelRect, cull = true): void {
    const ctx = this.#ctx;
    if (!ctx || px.width <= 0 || px.height <= 0) return;
    this.#drawn++;
    const s = this.#scale;
    const matrix = new paper.Matrix(s, 0, 0, s, -this.#originX * s, -this.#originY * s);
    drawPixelRect(ctx, this.#layers, matrix, s, px, this.#worldOf(px), cull ? this.bounds : null);
  }
}
