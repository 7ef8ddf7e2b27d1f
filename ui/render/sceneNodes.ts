// Drawing items of the document's nodes: shapes with their paint, texts as glyph runs over an
// invisible hit box in one item, and the tag that leads from an item back to its node.

import paper from 'paper';
import { boxCenter } from '../document/geometry';
import { paintBox } from '../document/geometryBounds';
import { gradientGeometry, isGradient } from '../document/geometryPaint';
import type { Contour, Gradient, Id, ShapeNode, TextNode } from '../document/model';
import { fontSpecOf, glyphRuns, layoutText, type TextMeasurer } from '../document/textLayout';
import { canvasFontString } from './canvasFont';
import { HIT_FILL } from './canvasColors';
import { type ContourNumbers, compoundOfNumbers, contourItem, contourNumbers } from './contourItem';
import { type GlyphRun, type TextDrawing, textItem } from './glyphRunItem';

// SVG's default; the canvas would otherwise use 10 and draw sharp corners longer than exports do.
export const MITER_LIMIT = 4;

// The tag is a field of the item: a weak map of a large document's items costs the garbage
// collector more than its items do.
const NODE_ID = Symbol('nodeId');
type Tagged = { [NODE_ID]?: Id };

/** Marks the item as the drawing of a node. */
export function tagNode(item: paper.Item, id: Id): void {
  (item as unknown as Tagged)[NODE_ID] = id;
}

/** The node id an item was tagged with, or undefined. */
export function nodeIdOf(item: paper.Item): Id | undefined {
  return (item as unknown as Tagged)[NODE_ID];
}

/** The id of the nearest item from `item` upwards that is tagged with a node id; null when none. */
export function taggedAncestorId(item: paper.Item | null): Id | null {
  for (let at = item; at; at = at.parent) {
    const id = (at as unknown as Tagged)[NODE_ID];
    if (id !== undefined) return id;
  }
  return null;
}

/** A group that keeps transforms in its matrix (its children's geometry stays as built). */
export function newGroup(children: paper.Item[] = []): paper.Group {
  const group = new paper.Group({ insert: false, applyMatrix: false });
  if (children.length > 0) group.addChildren(children);
  return group;
}

// Parsed colours by CSS text, never handed out themselves (paper.js colours change in place).
const parsedColors = new Map<string, paper.Color>();
const KEPT_COLORS = 512;

/** A new colour from a CSS colour text; each text is parsed once (a large document repeats a few). */
export function cssColor(css: string): paper.Color {
  let parsed = parsedColors.get(css);
  if (!parsed) {
    if (parsedColors.size >= KEPT_COLORS) parsedColors.clear();
    parsed = new paper.Color(css);
    parsedColors.set(css, parsed);
  }
  return parsed.clone();
}

/** A colour from a CSS colour text with an alpha multiplied in. */
export function colorWithAlpha(css: string, alpha: number): paper.Color {
  const color = cssColor(css);
  color.alpha = color.alpha * alpha;
  return color;
}

interface ShapeInternals {
  _type: string;
  _size: paper.Size;
  _radius: paper.Size;
  _initialize(props: object, point: paper.Point): void;
}

const PaperBase = (paper as unknown as { Base: { create(proto: object): unknown } }).Base;
// paper.js's own "not inserted" properties, which an item skips reading.
const NO_INSERT = (paper.Item as unknown as { NO_INSERT: object }).NO_INSERT;
// The centre a new shape's matrix is moved to: read there and not kept.
const centre = new paper.Point(0, 0);

// A shape item made as paper.js's Shape.Rectangle and Shape.Ellipse make it from a rectangle,
// with the numbers given rather than read from named arguments (a large document makes tens of
// thousands, and reading the arguments costs more than the item).
function shapeItem(type: 'rectangle' | 'ellipse', x: number, y: number, size: paper.Size, radius: paper.Size, width: number, height: number): paper.Shape {
  const item = PaperBase.create(paper.Shape.prototype) as paper.Shape & ShapeInternals;
  item._type = type;
  item._size = size;
  item._radius = radius;
  centre.x = x + width / 2;
  centre.y = y + height / 2;
  item._initialize(NO_INSERT, centre);
  return item;
}

/** A rectangle item (optionally with a corner radius, at most half its sides) that is not inserted anywhere. */
export function rectangleItem(x: number, y: number, width: number, height: number, radius = 0): paper.Shape {
  const r = radius > 0 ? radius : 0;
  return shapeItem('rectangle', x, y, new paper.Size(width, height), new paper.Size(Math.min(r, width / 2), Math.min(r, height / 2)), width, height);
}

/** An ellipse item filling the box, not inserted anywhere. */
export function ellipseItem(x: number, y: number, width: number, height: number): paper.Shape {
  const rx = width / 2;
  const ry = height / 2;
  return shapeItem('ellipse', x, y, new paper.Size(rx * 2, ry * 2), new paper.Size(rx, ry), width, height);
}

/**
 * The gradient of a shape as a paper.js colour in the unrotated paint box; rotating the item
 * afterwards turns the gradient with it. Null without a paint box.
 */
export function gradientPaint(node: ShapeNode, gradient: Gradient): paper.Color | null {
  const box = paintBox(node);
  if (!box) return null;
  const stops = gradient.stops.map((stop) => new paper.GradientStop(colorWithAlpha(stop.color, stop.opacity), stop.offset));
  const geometry = gradientGeometry(gradient, box);
  if (geometry.type === 'linear') {
    return new paper.Color({ gradient: { stops, radial: false }, origin: geometry.start, destination: geometry.end } as object as paper.Color);
  }
  const { center, radius } = geometry;
  return new paper.Color({
    gradient: { stops, radial: true },
    origin: center,
    destination: { x: center.x + radius, y: center.y },
  } as object as paper.Color);
}

// Plain colours by CSS text, shared by the items that paint with them and never changed in place:
// a colour of its own for each of a large document's items (and its components) would be two
// more objects a shape for every garbage collection to go over. An item's own setter would copy
// a colour that another item holds, so it is put in the item's style values as paper.js's setter
// leaves a colour nobody owned (an item set another colour later lets go of it as usual).
const sharedColors = new Map<string, paper.Color>();

function setSharedColor(item: paper.Item, key: 'fillColor' | 'strokeColor', css: string): void {
  let color = sharedColors.get(css);
  if (!color) {
    if (sharedColors.size >= KEPT_COLORS) sharedColors.clear();
    color = cssColor(css);
    sharedColors.set(css, color);
  }
  const internals = item as unknown as { _style: { _values: Record<string, unknown> }; _changed(flags: number): void };
  internals._style._values[key] = color;
  // As the setter tells of a new paint.
  internals._changed(129);
}

/** Sets fill, stroke and opacity of a shape item from the node; its plain colours are shared (never change them in place). */
export function applyPaint(item: paper.Item, node: ShapeNode): void {
  if (node.fill === null) item.fillColor = null;
  else if (isGradient(node.fill)) item.fillColor = gradientPaint(node, node.fill);
  else setSharedColor(item, 'fillColor', node.fill);
  if (node.stroke) {
    setSharedColor(item, 'strokeColor', node.stroke.color);
    item.strokeWidth = node.stroke.width;
    item.miterLimit = MITER_LIMIT;
  } else {
    item.strokeColor = null;
    item.strokeWidth = 0;
  }
  item.opacity = node.opacity;
}

/** The contours (corners rounded) as an even-odd compound path, as reading their path data makes it. */
export function compoundPathOf(contours: readonly Contour[]): paper.CompoundPath {
  return compoundOfNumbers(contourNumbers(contours));
}

function shapeGeometry(node: ShapeNode): paper.Item {
  switch (node.type) {
    case 'rect': {
      const radius = Math.min(node.cornerRadius, node.width / 2, node.height / 2);
      return rectangleItem(node.x, node.y, node.width, node.height, radius);
    }
    case 'ellipse':
      return ellipseItem(node.x, node.y, node.width, node.height);
    case 'path':
      return compoundPathOf(node.contours);
  }
}

function rotateAboutBox(item: paper.Item, node: { x: number; y: number; width: number; height: number; rotation: number }): void {
  if (node.rotation === 0) return;
  const c = boxCenter(node);
  item.rotate(node.rotation, new paper.Point(c.x, c.y));
}

/**
 * A rect, ellipse or path as a vector item with its paint, rotated about its box centre. A path is
 * a contour item: the compound path's drawing, bounds and hits from far fewer objects.
 */
export function buildShapeItem(node: ShapeNode, contours?: ContourNumbers[]): paper.Item {
  const item = node.type === 'path' ? contourItem(contours ?? contourNumbers(node.contours)) : shapeGeometry(node);
  applyPaint(item, node);
  if (node.type !== 'path') rotateAboutBox(item, node);
  return item;
}

/** The shape's outline filled with the invisible hit fill, without stroke, at full opacity. */
export function shapeHitItem(node: ShapeNode): paper.Item {
  const item = shapeGeometry(node);
  item.fillColor = cssColor(HIT_FILL);
  if (node.type !== 'path') rotateAboutBox(item, node);
  return item;
}

/**
 * A text as one item: its box (filled with the invisible hit fill, and where it is hit) and its
 * glyph runs, laid out with the measurer, rotated about the box centre, with the node's opacity.
 */
export function buildTextItem(node: TextNode, measurer: TextMeasurer, drawing: TextDrawing = textDrawingFor(node, measurer)): paper.Item {
  const item = textItem(drawing);
  rotateAboutBox(item, node);
  item.opacity = node.opacity;
  return item;
}

// A text's runs as placed from its box's top-left: what its layout depends on gives them all.
interface PlacedRun {
  text: string;
  lineX: number;
  runX: number;
  baseline: number;
  width: number;
}

interface LaidOut {
  font: string;
  ascent: number;
  descent: number;
  runs: PlacedRun[];
}

/** Text layouts kept by everything a layout depends on (a large document repeats its short texts); valid while the measurer's widths are. */
export type TextLayouts = Map<string, LaidOut>;

function layoutKey(node: TextNode): string {
  return `${node.sizing}\u0000${node.width}\u0000${node.height}\u0000${node.fontFamily}\u0000${node.fontWeight}\u0000${node.fontSize}\u0000${node.lineHeight}\u0000${node.letterSpacing}\u0000${node.align}\u0000${node.content}`;
}

function laidOut(node: TextNode, measurer: TextMeasurer): LaidOut {
  const spec = fontSpecOf(node);
  const layout = layoutText(node, measurer);
  const { ascent, descent } = measurer.metrics(spec);
  const runs: PlacedRun[] = [];
  for (const line of layout.lines) {
    const lineRuns = glyphRuns(line.text, node, measurer);
    for (const run of lineRuns) {
      const width = lineRuns.length === 1 ? line.width : measurer.width(run.text, spec);
      runs.push({ text: run.text, lineX: line.x, runX: run.x, baseline: line.baseline, width });
    }
  }
  return { font: canvasFontString(spec), ascent, descent, runs };
}

/** A text's box and glyph runs, laid out with the measurer (or taken from `layouts`), in the text's unrotated space. */
export function textDrawingFor(node: TextNode, measurer: TextMeasurer, layouts?: TextLayouts): TextDrawing {
  let laid: LaidOut | undefined;
  if (layouts) {
    const key = layoutKey(node);
    laid = layouts.get(key);
    if (!laid) layouts.set(key, (laid = laidOut(node, measurer)));
  } else laid = laidOut(node, measurer);
  const { font, ascent, descent } = laid;
  const runs: GlyphRun[] = [];
  for (const r of laid.runs) runs.push({ text: r.text, font, fill: node.fill, x: node.x + r.lineX + r.runX, y: node.y + r.baseline, width: r.width, ascent, descent });
  return { box: { x: node.x, y: node.y, width: node.width, height: node.height }, boxFill: HIT_FILL, runs };
}
