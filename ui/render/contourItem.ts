// A path node's drawing as one paper.js item that keeps its segments as plain numbers. paper.js's
// own compound path holds a path per contour and, per segment, a segment and three points: about
// forty objects for an eight-anchor path, which a large document's build and its garbage
// collections pay for tens of thousands of times. The plain shapes' drawing (leafDrawing.ts) and
// culling boxes read the numbers; the rest (exact bounds, hit tests, clip masks, any drawing
// leafDrawing leaves to paper.js) goes through the very compound path these numbers make, built
// when asked.

import paper from 'paper';
import type { Anchor, Contour } from '../document/model';
import { roundContourCorners } from '../document/geometryCorners';
import { roundTo3 } from '../document/geometryPathData';

/** A contour's segments: six numbers each (point x and y, then its handles in and out relative to it). */
export interface ContourNumbers {
  closed: boolean;
  numbers: number[];
}

// The segment reaching `b` from the last one as a path's lineTo or cubicCurveTo adds it (setting
// the last one's handle out for a curve), its coordinates rounded as the path data writes them.
function curveTo(numbers: number[], a: Anchor, b: Anchor): void {
  const x = roundTo3(b.x);
  const y = roundTo3(b.y);
  if (a.out === undefined && b.in === undefined) {
    numbers.push(x, y, 0, 0, 0, 0);
    return;
  }
  const at = numbers.length - 6;
  numbers[at + 4] = roundTo3(a.x + (a.out?.x ?? 0)) - numbers[at];
  numbers[at + 5] = roundTo3(a.y + (a.out?.y ?? 0)) - numbers[at + 1];
  numbers.push(x, y, roundTo3(b.x + (b.in?.x ?? 0)) - x, roundTo3(b.y + (b.in?.y ?? 0)) - y, 0, 0);
}

// How close a closing path's last point must be to its first to be merged into it.
const CLOSE_TOLERANCE = 1e-12;

/**
 * The segments of the contours (corners rounded) as reading their path data makes them: moves,
 * lines, curves and closes, a closed contour's last point on its first merged into it, empty
 * contours left out.
 */
export function contourNumbers(contours: readonly Contour[]): ContourNumbers[] {
  const out: ContourNumbers[] = [];
  for (const contour of contours) {
    const anchors = roundContourCorners(contour).anchors;
    if (anchors.length === 0) continue;
    const numbers = [roundTo3(anchors[0].x), roundTo3(anchors[0].y), 0, 0, 0, 0];
    for (let i = 1; i < anchors.length; i++) curveTo(numbers, anchors[i - 1], anchors[i]);
    const closed = contour.closed && anchors.length > 1;
    if (closed) {
      const last = anchors[anchors.length - 1];
      // A straight closing edge is the close alone.
      if (last.out !== undefined || anchors[0].in !== undefined) curveTo(numbers, last, anchors[0]);
      const end = numbers.length - 6;
      if (end > 0 && Math.sqrt((numbers[end] - numbers[0]) ** 2 + (numbers[end + 1] - numbers[1]) ** 2) <= CLOSE_TOLERANCE) {
        numbers[2] = numbers[end + 2];
        numbers[3] = numbers[end + 3];
        numbers.length = end;
      }
    }
    out.push({ closed, numbers });
  }
  return out;
}

// paper.js takes a segment as six numbers too; the typings leave that out.
const SegmentOf = paper.Segment as unknown as new (x: number, y: number, inX: number, inY: number, outX: number, outY: number) => paper.Segment;

/**
 * The contours as an even-odd compound path of a path per contour, not inserted anywhere: in the
 * project given (by default the active one, which may be none while a draw or hit test runs).
 */
export function compoundOfNumbers(contours: readonly ContourNumbers[], project?: paper.Project): paper.CompoundPath {
  const item = new paper.CompoundPath({ fillRule: 'evenodd', insert: false, applyMatrix: false, project });
  const paths: paper.Path[] = [];
  for (const { closed, numbers } of contours) {
    const segments: paper.Segment[] = [];
    for (let i = 0; i < numbers.length; i += 6) segments.push(new SegmentOf(numbers[i], numbers[i + 1], numbers[i + 2], numbers[i + 3], numbers[i + 4], numbers[i + 5]));
    const path = new paper.Path({ insert: false, project });
    path.addSegments(segments);
    if (closed) path.closed = true;
    paths.push(path);
  }
  if (paths.length > 0) item.addChildren(paths);
  return item;
}

interface ContourInternals {
  _contours: ContourNumbers[];
  _matrix: paper.Matrix;
  _project: { _updateVersion: number };
  _updateVersion: number;
  _initialize(props: object): void;
}

// The paper.js items' parts used here, which the typings leave out.
interface PaperInternals {
  _getBounds(matrix: paper.Matrix | null, options: object): paper.Rectangle;
  _hitTest(point: paper.Point, options: HitOptions, viewMatrix: paper.Matrix): paper.HitResult | null;
  _contains(point: paper.Point): boolean;
  draw(ctx: CanvasRenderingContext2D, param: object, parentStrokeMatrix?: paper.Matrix): void;
}

interface HitOptions {
  fill?: boolean;
  all?: paper.HitResult[] | null;
  class?: unknown;
  type?: string | null;
}

type ItemClass = { extend(source: object): new (contours: ContourNumbers[]) => paper.Item };

// paper.js's own "not inserted" properties: an item made with them skips reading its properties
// (a fresh object each time would be garbage for every item of a large document).
const NO_INSERT = (paper.Item as unknown as { NO_INSERT: object }).NO_INSERT;

const FillHit = paper.HitResult as unknown as new (type: string, item: paper.Item) => paper.HitResult;

// The compound path the item stands for, in the item's own space, with its style (and, for
// drawing, its matrix, opacity and blend mode).
function compoundOf(item: paper.Item & ContourInternals, placed: boolean): paper.CompoundPath & PaperInternals {
  const path = compoundOfNumbers(item._contours, item.project);
  path.style = item.style;
  if (placed) {
    path.matrix = item.matrix;
    path.opacity = item.opacity;
    path.blendMode = item.blendMode;
  }
  return path as paper.CompoundPath & PaperInternals;
}

const ContourItemClass = (paper.Item as unknown as ItemClass).extend({
  _class: 'ContourItem',
  _applyMatrix: false,
  _canApplyMatrix: false,
  initialize: function ContourItem(this: paper.Item & ContourInternals, contours: ContourNumbers[]) {
    this._contours = contours;
    this._initialize(NO_INSERT);
    this.fillRule = 'evenodd';
  },
  isEmpty(this: ContourInternals) {
    return this._contours.length === 0;
  },
  _getBounds(this: paper.Item & ContourInternals, matrix: paper.Matrix | null, options: object) {
    return compoundOf(this, false)._getBounds(matrix, options);
  },
  // As the compound path is hit: its paths' strokes first (last path first), then its even-odd fill.
  _hitTestSelf(this: paper.Item & ContourInternals, point: paper.Point, options: HitOptions, viewMatrix: paper.Matrix) {
    const path = compoundOf(this, false);
    const pathOptions = options.class === paper.Path || options.type === 'path' ? options : Object.assign({}, options, { fill: false });
    const all = options.all;
    const before = all ? all.length : 0;
    const children = path.children as (paper.Path & PaperInternals)[];
    let found: paper.HitResult | null = null;
    for (let i = children.length - 1; i >= 0 && !found; i--) {
      const res = children[i]._hitTest(point, pathOptions, viewMatrix);
      if (res && !all) found = res;
    }
    if (all) {
      // Kept hits carry their point in the item's space so far: the compound path is nowhere.
      const global = this.globalMatrix;
      for (let i = before; i < all.length; i++) {
        all[i].item = this;
        if (all[i].point) all[i].point = global.transform(all[i].point);
      }
    }
    if (found) {
      found.item = this;
      return found;
    }
    if (options.fill && this.fillColor && path._contains(point)) return new FillHit('fill', this);
    return null;
  },
  draw(this: paper.Item & ContourInternals, ctx: CanvasRenderingContext2D, param: object, parentStrokeMatrix?: paper.Matrix) {
    this._updateVersion = this._project._updateVersion;
    if (!this.visible || this.opacity === 0) return;
    compoundOf(this, true).draw(ctx, param, parentStrokeMatrix);
  },
});

/** A path drawing its contours' segments, not inserted anywhere. */
export function contourItem(contours: ContourNumbers[]): paper.Item {
  return new ContourItemClass(contours);
}

/** The segments of a contour item, or null for any other item. */
export function contoursOf(item: paper.Item): readonly ContourNumbers[] | null {
  return item instanceof ContourItemClass ? (item as unknown as ContourInternals)._contours : null;
}
