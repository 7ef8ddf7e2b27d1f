// The editing marks drawn over the document: isolation veil, composition guides, selection
// boxes, the selected artboard, resize handles and rotate knob, anchor editing, distortion
// corners, pen points and the marquee. Rebuilt on every render; every size is in screen
// pixels and divided by the zoom, so marks look the same at every zoom.

import paper from 'paper';
import { boxInRange, withinRange } from '../document/coordinateRange';
import { type Box, pointsBounds, unionBounds } from '../document/geometry';
import { nodeWorldBounds } from '../document/geometryBounds';
import { roundContourCorners } from '../document/geometryCorners';
import { guideGeometry } from '../document/geometryGuides';
import { contoursToPathData } from '../document/geometryPathData';
import type { Artboard, Document, Guide, Id, Point } from '../document/model';
import type { AnchorOverlay } from './anchorOverlay';
import { GUIDE_COLOR, ISOLATION_VEIL, MARQUEE_FILL, SELECTION_COLOR } from './canvasColors';
import { glyphRunItem, uiTextRun } from './glyphRunItem';
import { HANDLE_POSITIONS, HANDLE_SIZE, ROTATE_KNOB_OFFSET, ROTATE_KNOB_RADIUS, handlePoint } from './handles';
import { type LiveTransform, isRotatingLive, transformedBox, transformedCorners } from './liveTransform';
import { rectangleItem } from './sceneNodes';

/** What the overlay shows besides the document; the second argument of `render`. */
export interface OverlayState {
  selection: readonly Id[];
  marquee: Box | null;
  showHandles: boolean;
  artboard: Artboard | null;
  edit: AnchorOverlay | null;
  distort: readonly Point[] | null;
  penPoints: readonly Point[] | null;
  isolated: Box | null;
  live: LiveTransform | null;
  selectedGuide: Id | null;
  guidesShown: boolean;
}

/** An overlay with nothing to show. */
export const EMPTY_OVERLAY: OverlayState = {
  selection: [],
  marquee: null,
  showHandles: false,
  artboard: null,
  edit: null,
  distort: null,
  penPoints: null,
  isolated: null,
  live: null,
  selectedGuide: null,
  guidesShown: true,
};

/** The caption over an isolated group. */
export const ISOLATION_CAPTION = 'グループの中を編集中（Esc で戻る）';

const ISOLATION_MARGIN = 6;
const VEIL_MARGIN = 50;
const CAPTION_SIZE = 11;
const CAPTION_OFFSET = 6;
const ANCHOR_MARK_SIZE = 7;
const HANDLE_DOT_RADIUS = 3;
const WIDGET_RADIUS = 4;
const WIDGET_DOT_RADIUS = 1.5;
const DISTORT_CORNER_RADIUS = 5;
const GUIDE_POINT_RADIUS = 3.5;

const boundsMemo = new WeakMap<Document, Map<Id, Box | null>>();

/** The node's world bounds, computed once per document object and node; null for unknown nodes. */
export function cachedWorldBounds(doc: Document, id: Id): Box | null {
  let memo = boundsMemo.get(doc);
  if (!memo) {
    memo = new Map();
    boundsMemo.set(doc, memo);
  }
  if (memo.has(id)) return memo.get(id) ?? null;
  let bounds: Box | null = null;
  try {
    bounds = nodeWorldBounds(doc, id);
  } catch {
    bounds = null;
  }
  memo.set(id, bounds);
  return bounds;
}

/** Stroke and fill of an overlay mark; widths and dashes in screen pixels. */
interface MarkStyle {
  stroke?: string;
  width?: number;
  dash?: readonly number[];
  fill?: string;
}

function style(item: paper.Item, zoom: number, s: MarkStyle): paper.Item {
  if (s.fill) item.fillColor = new paper.Color(s.fill);
  if (s.stroke) {
    item.strokeColor = new paper.Color(s.stroke);
    item.strokeWidth = (s.width ?? 1) / zoom;
    if (s.dash) item.dashArray = s.dash.map((d) => d / zoom);
  }
  return item;
}

function boxItem(box: Box, zoom: number, s: MarkStyle): paper.Item {
  return style(rectangleItem(box.x, box.y, box.width, box.height), zoom, s);
}

function polyline(points: readonly Point[], closed: boolean, zoom: number, s: MarkStyle): paper.Item {
  const path = new paper.Path({ segments: points.map((p) => [p.x, p.y]), closed, insert: false });
  return style(path, zoom, s);
}

function circle(center: Point, radiusPx: number, zoom: number, s: MarkStyle): paper.Item {
  const item = new paper.Shape.Circle({ center: new paper.Point(center.x, center.y), radius: radiusPx / zoom, insert: false });
  return style(item, zoom, s);
}

function square(center: Point, sizePx: number, zoom: number, s: MarkStyle): paper.Item {
  const half = sizePx / 2 / zoom;
  return boxItem({ x: center.x - half, y: center.y - half, width: 2 * half, height: 2 * half }, zoom, s);
}

function screenText(text: string, size: number, color: string, at: Point, zoom: number): paper.Item {
  const item = glyphRunItem(uiTextRun(text, size, color));
  item.matrix = new paper.Matrix(1 / zoom, 0, 0, 1 / zoom, at.x, at.y);
  return item;
}

function grow(box: Box, by: number): Box {
  return { x: box.x - by, y: box.y - by, width: box.width + 2 * by, height: box.height + 2 * by };
}

/** The veil over everything outside the isolated group, its dashed frame and the caption. */
export function drawIsolationVeil(isolated: Box, visible: Box, zoom: number): paper.Item[] {
  const frame = grow(isolated, ISOLATION_MARGIN / zoom);
  const outer = grow(unionBounds([visible, frame]) as Box, VEIL_MARGIN / zoom);
  const veil = new paper.CompoundPath({ children: [], fillRule: 'evenodd', insert: false });
  for (const box of [outer, frame]) {
    veil.addChild(new paper.Path.Rectangle({ point: [box.x, box.y], size: [box.width, box.height], insert: false }));
  }
  veil.fillColor = new paper.Color(ISOLATION_VEIL);
  return [
    veil,
    boxItem(frame, zoom, { stroke: SELECTION_COLOR, width: 1, dash: [4, 3] }),
    screenText(ISOLATION_CAPTION, CAPTION_SIZE, SELECTION_COLOR, { x: frame.x, y: frame.y - CAPTION_OFFSET / zoom }, zoom),
  ];
}

/** The eight resize handles of a box: white squares of 8 px with a 1 px outline. */
export function drawResizeHandles(box: Box, zoom: number, color: string = SELECTION_COLOR): paper.Item[] {
  return HANDLE_POSITIONS.map((handle) =>
    square(handlePoint(box, handle), HANDLE_SIZE, zoom, { fill: '#FFFFFF', stroke: color, width: 1 }),
  );
}

/** The rotate knob: a line up from the middle of the top edge and a white circle 24 px above it. */
export function drawRotateKnob(box: Box, zoom: number): paper.Item[] {
  const top = { x: box.x + box.width / 2, y: box.y };
  const knob = { x: top.x, y: top.y - ROTATE_KNOB_OFFSET / zoom };
  return [
    polyline([top, knob], false, zoom, { stroke: SELECTION_COLOR, width: 1 }),
    circle(knob, ROTATE_KNOB_RADIUS, zoom, { fill: '#FFFFFF', stroke: SELECTION_COLOR, width: 1 }),
  ];
}

/** One composition guide: frame, lines, spiral curve, points and, when selected and unlocked, its handles. */
export function drawGuide(guide: Guide, selected: boolean, zoom: number): paper.Item[] {
  const frame: Box = { x: guide.x, y: guide.y, width: guide.width, height: guide.height };
  const items = [boxItem(frame, zoom, selected ? { stroke: GUIDE_COLOR, width: 1.5 } : { stroke: GUIDE_COLOR, width: 1, dash: [6, 4] })];
  const geometry = guideGeometry(guide);
  for (const [a, b] of geometry.lines) items.push(polyline([a, b], false, zoom, { stroke: GUIDE_COLOR, width: 1 }));
  if (geometry.curve) items.push(polyline(geometry.curve, false, zoom, { stroke: GUIDE_COLOR, width: 1.5 }));
  for (const p of geometry.points) items.push(circle(p, GUIDE_POINT_RADIUS, zoom, { stroke: GUIDE_COLOR, width: 1.5 }));
  if (selected && !guide.locked) items.push(...drawResizeHandles(frame, zoom, GUIDE_COLOR));
  return items;
}

/** The edited shape's outline, the handles of its selected anchors, its anchors and corner widgets. */
export function drawAnchorOverlay(edit: AnchorOverlay, zoom: number): paper.Item[] {
  const outline = new paper.CompoundPath({
    pathData: contoursToPathData(edit.contours.map(roundContourCorners)),
    insert: false,
  });
  outline.translate(new paper.Point(edit.origin.x, edit.origin.y));
  const items = [style(outline, zoom, { stroke: SELECTION_COLOR, width: 1 })];
  for (const handle of edit.handles) {
    items.push(polyline([handle.anchor, handle.point], false, zoom, { stroke: SELECTION_COLOR, width: 1 }));
    items.push(circle(handle.point, HANDLE_DOT_RADIUS, zoom, { fill: SELECTION_COLOR }));
  }
  for (const anchor of edit.anchors) {
    items.push(square(anchor.point, ANCHOR_MARK_SIZE, zoom, { fill: anchor.selected ? SELECTION_COLOR : '#FFFFFF', stroke: SELECTION_COLOR, width: 1 }));
  }
  for (const widget of edit.widgets) {
    items.push(circle(widget.point, WIDGET_RADIUS, zoom, { fill: '#FFFFFF', stroke: SELECTION_COLOR, width: 1 }));
    items.push(circle(widget.point, WIDGET_DOT_RADIUS, zoom, { fill: SELECTION_COLOR }));
  }
  return items;
}

/** The quad of an image under distortion and a white circle at each corner. */
export function drawDistortQuad(corners: readonly Point[], zoom: number): paper.Item[] {
  return [
    polyline(corners, true, zoom, { stroke: SELECTION_COLOR, width: 1 }),
    ...corners.map((p) => circle(p, DISTORT_CORNER_RADIUS, zoom, { fill: '#FFFFFF', stroke: SELECTION_COLOR, width: 1.5 })),
  ];
}

/** The pen tool's points: squares of 7 px, the first one filled. */
export function drawPenPoints(points: readonly Point[], zoom: number): paper.Item[] {
  return points.map((p, i) => square(p, ANCHOR_MARK_SIZE, zoom, { fill: i === 0 ? SELECTION_COLOR : '#FFFFFF', stroke: SELECTION_COLOR, width: 1 }));
}

/** The selection boxes as drawn: plain, moved and scaled, or turned into quads by a rotating live transform. */
export function selectionShapes(doc: Document, selection: readonly Id[], live: LiveTransform | null): { boxes: Box[]; quads: Point[][] } {
  const boxes: Box[] = [];
  const quads: Point[][] = [];
  const rotating = live !== null && isRotatingLive(live);
  for (const id of selection) {
    const bounds = cachedWorldBounds(doc, id);
    // A node beyond the range is not drawn, and neither is its box.
    if (!bounds || !boxInRange(bounds)) continue;
    if (!live) boxes.push(bounds);
    else if (!rotating) boxes.push(transformedBox(bounds, live));
    else quads.push(transformedCorners(bounds, live));
  }
  return { boxes, quads };
}

/** Past this many, the selection's boxes are stroked as paths of this many at most (`selectionMarks`). */
export const ONE_PATH_MARKS = 256;

/** The selection's boxes and quads as `selectionShapes` finds them, with the items that draw them. */
export interface SelectionMarks {
  boxes: Box[];
  quads: Point[][];
  items: paper.Item[];
}

/**
 * The items drawing the selection's boxes: one each, or past `ONE_PATH_MARKS` as paths of that
 * many. A stroke call each costs thousands of them more than a frame; stroked together they differ
 * only in the blending where two boxes overlap. One path of them all would not do: Chromium's
 * canvas closes each subpath at a cost that grows with the path (20,000 boxes: 1.6 s, against 27
 * ms in paths of 256), and WebKit's takes longer too.
 */
export function selectionMarks(doc: Document, selection: readonly Id[], live: LiveTransform | null, zoom: number): SelectionMarks {
  const { boxes, quads } = selectionShapes(doc, selection, live);
  const mark = { stroke: SELECTION_COLOR, width: 1 };
  if (boxes.length + quads.length <= ONE_PATH_MARKS) {
    const items = [...boxes.map((box) => boxItem(box, zoom, mark)), ...quads.map((quad) => polyline(quad, true, zoom, mark))];
    return { boxes, quads, items };
  }
  const outline = (points: readonly Point[]) => new paper.Path({ segments: points.map((p) => [p.x, p.y]), closed: true, insert: false });
  const corners = (b: Box): Point[] => [
    { x: b.x, y: b.y },
    { x: b.x + b.width, y: b.y },
    { x: b.x + b.width, y: b.y + b.height },
    { x: b.x, y: b.y + b.height },
  ];
  const outlines = [...boxes.map((box) => outline(corners(box))), ...quads.map(outline)];
  const items: paper.Item[] = [];
  for (let from = 0; from < outlines.length; from += ONE_PATH_MARKS) {
    const path = new paper.CompoundPath({ insert: false });
    path.addChildren(outlines.slice(from, from + ONE_PATH_MARKS));
    items.push(style(path, zoom, mark));
  }
  return { boxes, quads, items };
}

/**
 * Every overlay mark in drawing order (Algorithms of the renderer), back to front. `marks`, the
 * selection's, may come from an earlier call for the same document, selection, transform and zoom.
 */
export function drawOverlay(
  doc: Document,
  overlay: OverlayState,
  zoom: number,
  visible: Box,
  live: LiveTransform | null,
  marks: SelectionMarks = selectionMarks(doc, overlay.selection, live, zoom),
): paper.Item[] {
  const items: paper.Item[] = [];
  if (overlay.isolated) items.push(...drawIsolationVeil(overlay.isolated, visible, zoom));
  if (overlay.guidesShown) {
    for (const guide of doc.guides ?? []) {
      if (guide.visible && withinRange(guide)) items.push(...drawGuide(guide, guide.id === overlay.selectedGuide, zoom));
    }
  }
  const { boxes, quads } = marks;
  items.push(...marks.items);
  if (overlay.artboard && withinRange(overlay.artboard)) {
    const a = overlay.artboard;
    const box = { x: a.x, y: a.y, width: a.width, height: a.height };
    items.push(boxItem(box, zoom, { stroke: SELECTION_COLOR, width: 2 }), ...drawResizeHandles(box, zoom));
  }
  const union = unionBounds([...boxes, ...quads.map((q) => pointsBounds(q))]);
  if (overlay.showHandles && union) {
    const several = overlay.selection.length > 1;
    items.push(boxItem(union, zoom, { stroke: SELECTION_COLOR, width: 1, dash: several ? [4, 3] : undefined }));
    if (!(live && isRotatingLive(live))) items.push(...drawRotateKnob(union, zoom), ...drawResizeHandles(union, zoom));
  }
  if (overlay.edit) items.push(...drawAnchorOverlay(overlay.edit, zoom));
  if (overlay.distort) items.push(...drawDistortQuad(overlay.distort, zoom));
  if (overlay.penPoints) items.push(...drawPenPoints(overlay.penPoints, zoom));
  if (overlay.marquee) items.push(boxItem(overlay.marquee, zoom, { stroke: SELECTION_COLOR, width: 1, fill: MARQUEE_FILL }));
  return items;
}
