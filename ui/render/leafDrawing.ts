// Drawing the plain shapes of a scene with the very canvas calls paper.js's own drawing makes for
// them, without its bookkeeping: paper.js reads every style through merging getters, allocates
// two matrices and a parameter record per item and checks blend modes, shadows, effects and
// events on the way, which costs several times the canvas work itself for thousands of small
// shapes (most of all in WebKit). Anything but a visible rectangle, ellipse or path with plain
// colours, drawn straight (opaque, or transparent with fill or stroke alone), or an opaque text,
// is left to paper.js.

import paper from 'paper';
import { type ContourNumbers, contoursOf } from './contourItem';
import { textDrawingOf } from './glyphRunItem';

type Context2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

interface DrawParam {
  clip?: boolean;
  dontStart?: boolean;
  dontFinish?: boolean;
}

type PaperItem = paper.Item & { draw(ctx: Context2D, param: DrawParam): void };

// The fields of paper.js's items, styles and geometry read here.
interface PaperColor {
  _type: string;
  alpha: number;
  toCanvasStyle(ctx: Context2D, matrix: paper.Matrix): string;
}

interface StyleValues {
  fillColor?: unknown;
  strokeColor?: unknown;
  strokeWidth?: number;
  strokeJoin?: CanvasLineJoin;
  strokeCap?: CanvasLineCap;
  miterLimit?: number;
  fillRule?: CanvasFillRule;
  strokeScaling?: boolean;
  dashArray?: number[];
  paintOrder?: string;
  shadowColor?: unknown;
}

interface Coord {
  _x: number;
  _y: number;
}

interface Segment {
  _point: Coord;
  _handleIn: Coord;
  _handleOut: Coord;
}

interface Internals {
  _visible: boolean;
  _opacity: number;
  _blendMode: string;
  _matrix: paper.Matrix;
  _clipMask: boolean;
  _style: { _values: StyleValues };
  _project: { _updateVersion: number };
  _updateVersion: number;
  _children?: (paper.Item & Internals)[];
  _segments?: Segment[];
  _closed?: boolean;
  _type?: string;
  _size?: { width: number; height: number };
  _radius?: number | { width: number; height: number };
  _hasEffects(): boolean;
  responds(type: string): boolean;
}

// Shape.Rectangle's and Shape.Ellipse's curve constant, as paper.js draws them.
const KAPPA = 1 - 0.5522847498307936;

function plainColor(value: unknown): PaperColor | null | undefined {
  if (value === undefined || value === null) return null;
  // A gradient or pattern, or a value paper.js has not turned into a colour yet: paper.js draws it.
  if (!(value instanceof paper.Color)) return undefined;
  const color = value as unknown as PaperColor;
  return color._type === 'gradient' || color._type === 'pattern' ? undefined : color;
}

// The path of a Shape as paper.js traces it (untransformed strokes).
function traceShape(ctx: Context2D, item: Internals): boolean {
  const type = item._type;
  const size = item._size;
  const radius = item._radius;
  if (!size || radius === undefined || (type !== 'rectangle' && type !== 'ellipse')) return false;
  const rx = typeof radius === 'number' ? radius : radius.width;
  const ry = typeof radius === 'number' ? radius : radius.height;
  traceShapeNumbers(ctx, type, size.width, size.height, rx, ry);
  return true;
}

/** A rectangle's or ellipse's outline of the size and corner radii given, centred on the origin, as paper.js traces it. */
export function traceShapeNumbers(ctx: Context2D, type: 'rectangle' | 'ellipse', width: number, height: number, rx: number, ry: number): void {
  ctx.beginPath();
  if (type === 'rectangle' && rx === 0 && ry === 0) {
    ctx.rect(-width / 2, -height / 2, width, height);
  } else {
    const x = width / 2;
    const y = height / 2;
    const cx = rx * KAPPA;
    const cy = ry * KAPPA;
    ctx.moveTo(-x, -y + ry);
    ctx.bezierCurveTo(-x, -y + cy, -x + cx, -y, -x + rx, -y);
    if (x !== rx) ctx.lineTo(x - rx, -y);
    ctx.bezierCurveTo(x - cx, -y, x, -y + cy, x, -y + ry);
    if (y !== ry) ctx.lineTo(x, y - ry);
    ctx.bezierCurveTo(x, y - cy, x - cx, y, x - rx, y);
    if (x !== rx) ctx.lineTo(-x + rx, y);
    ctx.bezierCurveTo(-x + cx, y, -x, y - cy, -x, y - ry);
  }
  ctx.closePath();
}

// A path's segments as paper.js draws them: straight where both handles are empty.
function traceSegments(ctx: Context2D, segments: readonly Segment[], closed: boolean): void {
  const length = segments.length;
  let prevX = 0;
  let prevY = 0;
  let outX = 0;
  let outY = 0;
  const count = closed && length > 0 ? length + 1 : length;
  for (let i = 0; i < count; i++) {
    const segment = segments[i === length ? 0 : i];
    const curX = segment._point._x;
    const curY = segment._point._y;
    if (i === 0) ctx.moveTo(curX, curY);
    else {
      const inX = curX + segment._handleIn._x;
      const inY = curY + segment._handleIn._y;
      if (inX === curX && inY === curY && outX === prevX && outY === prevY) ctx.lineTo(curX, curY);
      else ctx.bezierCurveTo(outX, outY, inX, inY, curX, curY);
    }
    prevX = curX;
    prevY = curY;
    outX = prevX + segment._handleOut._x;
    outY = prevY + segment._handleOut._y;
  }
  if (closed) ctx.closePath();
}

// True for a path that paper.js traces into its compound's path with no more than its segments.
function traceablePath(child: paper.Item & Internals): boolean {
  return child instanceof paper.Path && !child._hasEffects() && !child.responds('draw') && child._segments !== undefined;
}

/**
 * A contour item's segments as paper.js traces the compound path they make: each path between a
 * save and a restore, at full alpha, in the item's own space. False for no contours.
 */
export function traceContours(ctx: Context2D, contours: readonly ContourNumbers[]): boolean {
  if (contours.length === 0) return false;
  ctx.beginPath();
  for (const { closed, numbers } of contours) {
    ctx.save();
    ctx.globalAlpha = 1;
    const length = numbers.length;
    const count = closed && length > 0 ? length + 6 : length;
    let prevX = 0;
    let prevY = 0;
    let outX = 0;
    let outY = 0;
    for (let i = 0; i < count; i += 6) {
      const at = i === length ? 0 : i;
      const curX = numbers[at];
      const curY = numbers[at + 1];
      if (i === 0) ctx.moveTo(curX, curY);
      else {
        const inX = curX + numbers[at + 2];
        const inY = curY + numbers[at + 3];
        if (inX === curX && inY === curY && outX === prevX && outY === prevY) ctx.lineTo(curX, curY);
        else ctx.bezierCurveTo(outX, outY, inX, inY, curX, curY);
      }
      prevX = curX;
      prevY = curY;
      outX = prevX + numbers[at + 4];
      outY = prevY + numbers[at + 5];
    }
    if (closed) ctx.closePath();
    ctx.restore();
  }
  return true;
}

function traceCompound(ctx: Context2D, item: Internals): boolean {
  const children = item._children;
  if (!children || children.length === 0) return false;
  for (const child of children) if (!traceablePath(child)) return false;
  ctx.beginPath();
  for (const child of children) {
    child._updateVersion = child._project._updateVersion;
    if (!child._visible || child._opacity === 0) continue;
    const matrix = child._matrix;
    if (!matrix.isInvertible()) continue;
    // Between a save and a restore as paper.js traces it: without them Chromium's pixels differ
    // at joins and ends.
    ctx.save();
    ctx.globalAlpha = Math.min(Math.max(child._opacity, 0), 1);
    matrix.applyToContext(ctx as CanvasRenderingContext2D);
    traceSegments(ctx, child._segments as Segment[], child._closed === true);
    ctx.restore();
  }
  return true;
}

/**
 * Draws a scene item into the context whose transform maps its parent's space: plain shapes
 * through the calls paper.js makes for them, everything else through paper.js (with `param`).
 */
export function drawItem(ctx: Context2D, item: paper.Item, param: object): void {
  const it = item as paper.Item & Internals;
  if (textDrawingOf(item)) {
    drawText(ctx, it, param);
    return;
  }
  const isShape = it instanceof paper.Shape;
  const contours = isShape ? null : contoursOf(it);
  const isCompound = !isShape && !contours && it instanceof paper.CompoundPath;
  const isPath = !isShape && !contours && !isCompound && it instanceof paper.Path;
  const values = it._style?._values;
  if (!(isShape || contours || isCompound || isPath) || !values || it._clipMask || it._blendMode !== 'normal' || it._hasEffects() || it.responds('draw')) {
    (item as PaperItem).draw(ctx, param as DrawParam);
    return;
  }
  it._updateVersion = it._project._updateVersion;
  if (!it._visible || it._opacity === 0) return;
  const fill = plainColor(values.fillColor);
  const stroke = plainColor(values.strokeColor);
  const strokeWidth = values.strokeWidth ?? 1;
  if (
    fill === undefined ||
    stroke === undefined ||
    values.strokeScaling === false ||
    values.shadowColor != null ||
    (values.dashArray !== undefined && values.dashArray.length > 0) ||
    (values.paintOrder !== undefined && values.paintOrder !== 'fill')
  ) {
    (item as PaperItem).draw(ctx, param as DrawParam);
    return;
  }
  const hasFill = fill !== null && fill.alpha > 0;
  const hasStroke = stroke !== null && stroke.alpha > 0 && strokeWidth > 0;
  const opacity = Math.min(Math.max(it._opacity, 0), 1);
  // A transparent item with both fill and stroke is composited through a buffer of its own.
  if (opacity < 1 && hasFill && hasStroke) {
    (item as PaperItem).draw(ctx, param as DrawParam);
    return;
  }
  const matrix = it._matrix;
  if (!matrix.isInvertible()) return;
  if (!hasFill && !hasStroke) return;
  ctx.save();
  ctx.globalAlpha = opacity;
  matrix.applyToContext(ctx as CanvasRenderingContext2D);
  const traced = isShape
    ? traceShape(ctx, it)
    : contours
      ? traceContours(ctx, contours)
      : isCompound
      ? traceCompound(ctx, it)
      : (ctx.beginPath(), traceSegments(ctx, it._segments ?? [], it._closed === true), true);
  if (!traced) {
    ctx.restore();
    (item as PaperItem).draw(ctx, param as DrawParam);
    return;
  }
  if (hasFill) ctx.fillStyle = fill.toCanvasStyle(ctx, matrix);
  if (hasStroke) {
    ctx.strokeStyle = stroke.toCanvasStyle(ctx, matrix);
    ctx.lineWidth = strokeWidth;
    ctx.lineJoin = values.strokeJoin ?? 'miter';
    ctx.lineCap = values.strokeCap ?? 'butt';
    ctx.miterLimit = values.miterLimit ?? 10;
  }
  if (hasFill) ctx.fill(values.fillRule ?? 'nonzero');
  if (hasStroke) ctx.stroke();
  ctx.restore();
}

// A text item drawn straight (opaque, plain) with the calls paper.js makes for it, without the two
// matrices and the style reads of its generic drawing; anything else is left to paper.js.
function drawText(ctx: Context2D, it: paper.Item & Internals, param: object): void {
  if (it._opacity !== 1 || it._clipMask || it._blendMode !== 'normal' || it._hasEffects() || it.responds('draw')) {
    (it as unknown as PaperItem).draw(ctx, param as DrawParam);
    return;
  }
  it._updateVersion = it._project._updateVersion;
  if (!it._visible) return;
  const matrix = it._matrix;
  if (!matrix.isInvertible()) return;
  ctx.save();
  ctx.globalAlpha = 1;
  matrix.applyToContext(ctx as CanvasRenderingContext2D);
  (it as unknown as { _draw(ctx: Context2D, param: object): void })._draw(ctx, param);
  ctx.restore();
}

/** A box as [x0, y0, x1, y1]. */
type Extent = Float64Array;

// The boxes worked in by `plainItemBox`, made once: it runs for every item of a large scene.
const localExtent: Extent = new Float64Array(4);
const outExtent: Extent = new Float64Array(4);
const NO_MATRIX = { a: 1, b: 0, c: 0, d: 1, tx: 0, ty: 0 };

function resetExtent(extent: Extent): Extent {
  extent[0] = Infinity;
  extent[1] = Infinity;
  extent[2] = -Infinity;
  extent[3] = -Infinity;
  return extent;
}

function growBy(extent: Extent, x: number, y: number): void {
  if (x < extent[0]) extent[0] = x;
  if (y < extent[1]) extent[1] = y;
  if (x > extent[2]) extent[2] = x;
  if (y > extent[3]) extent[3] = y;
}

// The segments' points and handle ends through the matrix (the curves lie within them).
function growBySegments(extent: Extent, segments: readonly Segment[], matrix: paper.Matrix | null): void {
  const { a, b, c, d, tx, ty } = matrix ?? NO_MATRIX;
  for (const segment of segments) {
    const x = segment._point._x;
    const y = segment._point._y;
    growBy(extent, a * x + c * y + tx, b * x + d * y + ty);
    const inX = x + segment._handleIn._x;
    const inY = y + segment._handleIn._y;
    growBy(extent, a * inX + c * inY + tx, b * inX + d * inY + ty);
    const outX = x + segment._handleOut._x;
    const outY = y + segment._handleOut._y;
    growBy(extent, a * outX + c * outY + tx, b * outX + d * outY + ty);
  }
}

/**
 * A box around what a plain shape draws (stroke included), in its parent's space, found from its
 * geometry without paper.js's bounds: its points and handle ends, grown by the farthest a stroke
 * can reach past them (half its width times the miter limit, or √2 for square ends and corners),
 * then through the item's matrix. Never smaller than paper.js's stroke and handle bounds, and far
 * cheaper for thousands of items; null for any other item (paper.js finds its bounds).
 */
export function plainItemBox(item: paper.Item): { x: number; y: number; width: number; height: number } | null {
  const it = item as paper.Item & Internals;
  const isShape = it instanceof paper.Shape;
  const contours = isShape ? null : contoursOf(it);
  const isCompound = !isShape && !contours && it instanceof paper.CompoundPath;
  const isPath = !isShape && !contours && !isCompound && it instanceof paper.Path;
  const values = it._style?._values;
  if (!(isShape || contours || isCompound || isPath) || !values || values.strokeScaling === false) return null;
  const local = resetExtent(localExtent);
  if (isShape) {
    const size = it._size;
    if (!size || (it._type !== 'rectangle' && it._type !== 'ellipse')) return null;
    growBy(local, -size.width / 2, -size.height / 2);
    growBy(local, size.width / 2, size.height / 2);
  } else if (contours) {
    for (const { numbers } of contours) {
      for (let i = 0; i < numbers.length; i += 6) {
        const x = numbers[i];
        const y = numbers[i + 1];
        growBy(local, x, y);
        growBy(local, x + numbers[i + 2], y + numbers[i + 3]);
        growBy(local, x + numbers[i + 4], y + numbers[i + 5]);
      }
    }
  } else if (isCompound) {
    const children = it._children;
    if (!children) return null;
    for (const child of children) {
      if (!traceablePath(child)) return null;
      growBySegments(local, child._segments as Segment[], child._matrix);
    }
  } else {
    growBySegments(local, it._segments ?? [], null);
  }
  if (!(local[2] >= local[0] && local[3] >= local[1])) return null;
  const strokeWidth = values.strokeWidth ?? 1;
  if (values.strokeColor != null && strokeWidth > 0) {
    const reach = Math.max(Math.SQRT2, values.strokeJoin === undefined || values.strokeJoin === 'miter' ? (values.miterLimit ?? 10) : 1);
    const pad = (strokeWidth / 2) * reach;
    local[0] -= pad;
    local[1] -= pad;
    local[2] += pad;
    local[3] += pad;
  }
  const out = resetExtent(outExtent);
  const { a, b, c, d, tx, ty } = it._matrix;
  const x0 = local[0];
  const y0 = local[1];
  const x1 = local[2];
  const y1 = local[3];
  growBy(out, a * x0 + c * y0 + tx, b * x0 + d * y0 + ty);
  growBy(out, a * x1 + c * y0 + tx, b * x1 + d * y0 + ty);
  growBy(out, a * x0 + c * y1 + tx, b * x0 + d * y1 + ty);
  growBy(out, a * x1 + c * y1 + tx, b * x1 + d * y1 + ty);
  if (!(Number.isFinite(out[0]) && Number.isFinite(out[1]) && Number.isFinite(out[2]) && Number.isFinite(out[3]))) return null;
  return { x: out[0], y: out[1], width: out[2] - out[0], height: out[3] - out[1] };
}
