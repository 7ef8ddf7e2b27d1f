// A large document's pixels straight from its nodes, before its items exist: building the items
// of 100,000 nodes takes seconds, drawing them takes well under one. Each plain node is drawn with
// the very canvas calls the plain drawing of its item makes (leafDrawing.ts), in the order and
// place the first buffer draws it, so the buffer that replaces these pixels shows the same ones.
// A document with anything else in view (groups, images, blur, gradients, transparent shapes
// with both fill and stroke, transparent texts) is not painted so.

import paper from 'paper';
import { boxCenter } from '../document/geometry';
import { withinRange } from '../document/coordinateRange';
import type { Document, Id, Node, PathNode, TextNode } from '../document/model';
import { isGradient } from '../document/geometryPaint';
import type { TextMeasurer } from '../document/textLayout';
import { orderedArtboards } from './artboardScene';
import { type ContourNumbers, contourNumbers } from './contourItem';
import type { TextDrawing } from './glyphRunItem';
import { traceContours, traceShapeNumbers } from './leafDrawing';
import { MITER_LIMIT, type TextLayouts, cssColor, textDrawingFor } from './sceneNodes';
import { bufferOriginFor, bufferSizeFor, drawLayers, type SceneLayers, type ViewFrame } from './sceneRaster';

type Context2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

/** Geometry worked out while painting, handed to the item build so that it is not worked out twice. */
export type Prepared = Map<Node, ContourNumbers[] | TextDrawing>;

interface PaintColor {
  alpha: number;
  style: string;
}

// Canvas styles by CSS colour text (a large document repeats a few).
const colors = new Map<string, PaintColor>();

function paintColor(css: string): PaintColor {
  let color = colors.get(css);
  if (!color) {
    if (colors.size >= 512) colors.clear();
    const parsed = cssColor(css);
    color = { alpha: parsed.alpha, style: (parsed as unknown as { toCanvasStyle(ctx: null): string }).toCanvasStyle(null) };
    colors.set(css, color);
  }
  return color;
}

/**
 * True when the node, as its item would be drawn in its layer, is drawn by the plain drawing
 * and by `paintNode` alike (a hidden node draws nothing either way).
 */
export function paintableNode(node: Node): boolean {
  if (!node.visible) return true;
  switch (node.type) {
    case 'text':
      // A transparent text goes through paper.js's own drawing (nothing at all when fully so).
      return node.opacity === 1 || node.opacity === 0;
    case 'rect':
    case 'ellipse':
    case 'path': {
      if ((node.blur ?? 0) !== 0 || (node.fill !== null && isGradient(node.fill))) return false;
      if (node.type === 'path' && !node.contours.some((c) => c.anchors.length > 0)) return false;
      const hasFill = node.fill !== null && paintColor(node.fill).alpha > 0;
      const hasStroke = node.stroke !== null && paintColor(node.stroke.color).alpha > 0 && node.stroke.width > 0;
      return node.opacity === 0 || !(node.opacity < 1 && hasFill && hasStroke);
    }
    default:
      return false;
  }
}

/** True when every node in the document's visible layers can be painted straight from the nodes. */
export function paintableDocument(doc: Document): boolean {
  for (const artboard of orderedArtboards(doc)) {
    for (const layerId of artboard.children) {
      const layer = doc.nodes.get(layerId);
      if (!layer || layer.type !== 'layer') return false;
      if (!layer.visible) continue;
      for (const id of layer.children) {
        const node = doc.nodes.get(id);
        if (!node || !paintableNode(node)) return false;
      }
    }
  }
  return true;
}

// The matrix a rect's or ellipse's item has: placed at its box centre, turned about it.
function boxMatrix(node: { x: number; y: number; width: number; height: number; rotation: number }, centred: boolean): paper.Matrix {
  const matrix = centred ? new paper.Matrix(1, 0, 0, 1, node.x + node.width / 2, node.y + node.height / 2) : new paper.Matrix();
  if (node.rotation !== 0) {
    const c = boxCenter(node);
    matrix.prepend(new paper.Matrix().rotate(node.rotation, new paper.Point(c.x, c.y)));
  }
  return matrix;
}

// Applies that matrix to the context; an unturned box's is a plain move, made without a matrix
// (one for every shape and text of a large document is garbage for the collector).
function applyBoxMatrix(ctx: Context2D, node: { x: number; y: number; width: number; height: number; rotation: number }, centred: boolean): void {
  if (node.rotation !== 0) boxMatrix(node, centred).applyToContext(ctx as CanvasRenderingContext2D);
  else if (centred) {
    const tx = node.x + node.width / 2;
    const ty = node.y + node.height / 2;
    // An identity matrix makes no call.
    if (tx !== 0 || ty !== 0) ctx.transform(1, 0, 0, 1, tx, ty);
  }
}

function paintText(ctx: Context2D, node: TextNode, drawing: TextDrawing): void {
  // The font is set outside the node's saved state as well: the restore below would drop it, and
  // the next text setting the same font again would parse and resolve it anew (a third of its cost).
  if (drawing.runs.length > 0) ctx.font = drawing.runs[0].font;
  ctx.save();
  ctx.globalAlpha = 1;
  applyBoxMatrix(ctx, node, false);
  ctx.fillStyle = drawing.boxFill;
  const { box } = drawing;
  ctx.fillRect(box.x, box.y, box.width, box.height);
  for (const run of drawing.runs) {
    ctx.font = run.font;
    ctx.fillStyle = run.fill;
    ctx.textAlign = 'left';
    ctx.textBaseline = 'alphabetic';
    ctx.fillText(run.text, run.x, run.y);
  }
  ctx.restore();
}

/**
 * Draws a paintable node (`paintableNode`) in its layer's space with the calls the plain drawing
 * makes for its item; the geometry worked out goes into `prepared` when given.
 */
export function paintNode(ctx: Context2D, node: Node, measurer: TextMeasurer, prepared?: Prepared, layouts?: TextLayouts): void {
  if (!node.visible || !withinRange(node)) return;
  if (node.type === 'text') {
    if (node.opacity === 0) return;
    const drawing = textDrawingFor(node, measurer, layouts);
    prepared?.set(node, drawing);
    paintText(ctx, node, drawing);
    return;
  }
  if (node.type !== 'rect' && node.type !== 'ellipse' && node.type !== 'path') return;
  let contours: ContourNumbers[] | null = null;
  if (node.type === 'path') {
    contours = contourNumbers((node as PathNode).contours);
    prepared?.set(node, contours);
  }
  if (node.opacity === 0) return;
  const opacity = Math.min(Math.max(node.opacity, 0), 1);
  const fill = node.fill === null || isGradient(node.fill) ? null : paintColor(node.fill);
  const stroke = node.stroke ? paintColor(node.stroke.color) : null;
  const strokeWidth = node.stroke ? node.stroke.width : 0;
  const hasFill = fill !== null && fill.alpha > 0;
  const hasStroke = stroke !== null && stroke.alpha > 0 && strokeWidth > 0;
  if (!hasFill && !hasStroke) return;
  ctx.save();
  ctx.globalAlpha = opacity;
  if (node.type === 'path') {
    traceContours(ctx, contours ?? []);
  } else {
    applyBoxMatrix(ctx, node, true);
    if (node.type === 'rect') {
      const r = Math.min(node.cornerRadius, node.width / 2, node.height / 2);
      const radius = r > 0 ? r : 0;
      traceShapeNumbers(ctx, 'rectangle', node.width, node.height, Math.min(radius, node.width / 2), Math.min(radius, node.height / 2));
    } else {
      const rx = node.width / 2;
      const ry = node.height / 2;
      traceShapeNumbers(ctx, 'ellipse', rx * 2, ry * 2, rx, ry);
    }
  }
  if (hasFill) ctx.fillStyle = fill.style;
  if (hasStroke) {
    ctx.strokeStyle = stroke.style;
    ctx.lineWidth = strokeWidth;
    ctx.lineJoin = 'miter';
    ctx.lineCap = 'butt';
    ctx.miterLimit = MITER_LIMIT;
  }
  if (hasFill) ctx.fill(contours ? 'evenodd' : 'nonzero');
  if (hasStroke) ctx.stroke();
  ctx.restore();
}

/** The matrix from world units to the view's pixels that the first buffer's copy into the view amounts to. */
export function viewMatrixOf(frame: ViewFrame): paper.Matrix {
  const s = frame.scale;
  // Placed on the first buffer's pixel grid, so that its pixels replace these exactly.
  const { marginX, marginY } = bufferSizeFor(frame);
  const { x: originX, y: originY } = bufferOriginFor(frame, marginX, marginY);
  const dx = Math.round((originX - frame.visible.x) * s);
  const dy = Math.round((originY - frame.visible.y) * s);
  return new paper.Matrix(s, 0, 0, s, dx - originX * s, dy - originY * s);
}

/**
 * The steps of painting the document as the first buffer draws its scene: the artboard layer,
 * each visible layer's nodes bottom to top (one step each), the print lines. `boards` gives the
 * artboards' groups (their place); the context's state is restored when the steps end or are
 * abandoned.
 */
export function* paintDocumentSteps(
  ctx: Context2D,
  doc: Document,
  layers: SceneLayers,
  boards: ReadonlyMap<Id, paper.Item>,
  matrix: paper.Matrix,
  measurer: TextMeasurer,
  prepared?: Prepared,
): Generator<void, void, void> {
  // Kept for this paint only: a font arriving makes its widths stale, and the paint is dropped then.
  const layouts: TextLayouts = new Map();
  drawLayers(ctx, [layers.artboardLayer], matrix, 1);
  yield;
  ctx.save();
  try {
    matrix.applyToContext(ctx as CanvasRenderingContext2D);
    const content = layers.contentLayer;
    for (const artboard of orderedArtboards(doc)) {
      const board = boards.get(artboard.id);
      if (!content.visible || !board || !board.visible) continue;
      const parent = content.matrix.appended(board.matrix);
      for (const layerId of artboard.children) {
        const layer = doc.nodes.get(layerId);
        if (!layer || layer.type !== 'layer' || !layer.visible || layer.children.length === 0) continue;
        ctx.save();
        try {
          parent.applyToContext(ctx as CanvasRenderingContext2D);
          for (const id of layer.children) {
            const node = doc.nodes.get(id);
            if (!node) continue;
            paintNode(ctx, node, measurer, prepared, layouts);
            yield;
          }
        } finally {
          ctx.restore();
        }
      }
    }
  } finally {
    ctx.restore();
  }
  drawLayers(ctx, [layers.guideLayer], matrix, 1);
}
