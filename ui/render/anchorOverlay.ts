// The anchor overlay of the shape under anchor editing: its anchors, the handles of the selected
// anchors and the corner-radius widgets, with the hit test that the anchor editor uses and the
// translation of edited contours back into edit commands. Sizes are screen pixels.

import { VECTOR_EPSILON, add, dot, scaleVector, subtract, unitVector, vectorLength } from '../document/geometry';
import { type AnchorRef, type HandleSide, allAnchorRefs, anchorAt, cornerFrame } from '../document/geometryAnchors';
import type { CornerGeometry } from '../document/geometryCorners';
import { shapeToContours } from '../document/geometryShapes';
import { artboardIdOf } from '../document/lookup';
import type { Contour, Document, Id, Point } from '../document/model';
import { getOwn } from '../document/ownMap';
import type { EditCommandInput } from '../document/commandSchema';
import type { AnchorEditing } from '../editor/editorStore';

/** Side of an anchor square, in screen pixels. */
export const ANCHOR_SIZE = 7;
/** Diameter of a handle's end dot, in screen pixels. */
export const HANDLE_DOT_SIZE = 6;
/** Diameter of a corner-radius widget, in screen pixels. */
export const WIDGET_SIZE = 8;
/** Distance of a widget beyond the centre of its rounding arc, in screen pixels. */
export const WIDGET_OFFSET = 14;
/** Extra reach of every mark's hit square, in screen pixels. */
export const HIT_SLOP = 3;

/** One anchor mark: its reference, world position and whether it is selected. */
export interface OverlayAnchor {
  ref: AnchorRef;
  point: Point;
  selected: boolean;
}

/** One handle of a selected anchor: the anchor's and the handle end's world positions. */
export interface OverlayHandle {
  ref: AnchorRef;
  side: HandleSide;
  anchor: Point;
  point: Point;
}

/** A corner-radius widget on the bisector of a roundable corner. */
export interface OverlayWidget {
  ref: AnchorRef;
  corner: Point;
  bisector: Point;
  frame: CornerGeometry;
  point: Point;
}

/** Everything drawn over the shape under anchor editing. */
export interface AnchorOverlay {
  nodeId: Id;
  origin: Point;
  contours: Contour[];
  anchors: OverlayAnchor[];
  handles: OverlayHandle[];
  widgets: OverlayWidget[];
}

/** What a press on the overlay hit, in hit order: a handle, an anchor or a widget. */
export type AnchorOverlayHit =
  | { kind: 'handle'; handle: OverlayHandle }
  | { kind: 'anchor'; anchor: OverlayAnchor }
  | { kind: 'widget'; widget: OverlayWidget };

/** A roundable corner and its frame. */
export interface CornerCandidate {
  ref: AnchorRef;
  frame: CornerGeometry;
}

/** The contours of a rect, ellipse or path in artboard coordinates; null for any other node or an unknown id. */
export function shapeContours(doc: Document, nodeId: Id): Contour[] | null {
  const node = doc.nodes.get(nodeId);
  if (!node || (node.type !== 'rect' && node.type !== 'ellipse' && node.type !== 'path')) return null;
  return shapeToContours(node);
}

/** The top-left corner of the artboard holding the node; (0, 0) when the node lies on none. */
export function artboardOriginOf(doc: Document, nodeId: Id): Point {
  try {
    const artboard = getOwn(doc.artboards, artboardIdOf(doc, nodeId));
    return artboard ? { x: artboard.x, y: artboard.y } : { x: 0, y: 0 };
  } catch {
    return { x: 0, y: 0 };
  }
}

function sameRef(a: AnchorRef, b: AnchorRef): boolean {
  return a.contour === b.contour && a.index === b.index;
}

/** The selected anchors, or every anchor when none is selected, that are roundable corners. */
export function cornerCandidates(contours: readonly Contour[], selected: readonly AnchorRef[]): CornerCandidate[] {
  const refs = selected.length > 0 ? selected : allAnchorRefs(contours);
  const result: CornerCandidate[] = [];
  for (const ref of refs) {
    const frame = cornerFrame(contours, ref);
    if (frame) result.push({ ref, frame });
  }
  return result;
}

/** The unit vector that halves a corner and points into it. */
export function cornerBisector(frame: CornerGeometry): Point {
  return unitVector(subtract(frame.outDir, frame.inDir)) ?? { x: 0, y: 0 };
}

/** How far a corner's widget lies from the corner: 14 px beyond the centre of its rounding arc. */
export function widgetDistance(cornerRadius: number, frame: CornerGeometry, zoom: number): number {
  return WIDGET_OFFSET / zoom + Math.min(cornerRadius, frame.maxRadius) / Math.sin(frame.theta / 2);
}

/** The corner radius a widget dragged to the point sets, within 0 … the corner's largest radius. */
export function radiusFromWidget(widget: Pick<OverlayWidget, 'corner' | 'bisector' | 'frame'>, point: Point, zoom: number): number {
  const along = dot(subtract(point, widget.corner), widget.bisector) - WIDGET_OFFSET / zoom;
  const radius = along * Math.sin(widget.frame.theta / 2);
  return Math.min(widget.frame.maxRadius, Math.max(0, radius));
}

/** The overlay of the shape under anchor editing, or null when the node is not a rect, ellipse or path. */
export function anchorOverlay(doc: Document, editing: AnchorEditing, zoom: number): AnchorOverlay | null {
  const contours = shapeContours(doc, editing.nodeId);
  if (!contours) return null;
  const origin = artboardOriginOf(doc, editing.nodeId);
  const isSelected = (ref: AnchorRef) => editing.anchors.some((s) => sameRef(s, ref));

  const anchors: OverlayAnchor[] = allAnchorRefs(contours).map((ref) => ({
    ref,
    point: add(origin, anchorAt(contours, ref) as Point),
    selected: isSelected(ref),
  }));

  const handles: OverlayHandle[] = [];
  for (const ref of editing.anchors) {
    const anchor = anchorAt(contours, ref);
    if (!anchor) continue;
    const at = add(origin, anchor);
    for (const side of ['in', 'out'] as const) {
      const handle = anchor[side];
      if (handle && vectorLength(handle) > VECTOR_EPSILON) handles.push({ ref, side, anchor: at, point: add(at, handle) });
    }
  }

  const widgets: OverlayWidget[] = cornerCandidates(contours, editing.anchors).map(({ ref, frame }) => {
    const anchor = anchorAt(contours, ref) as NonNullable<ReturnType<typeof anchorAt>>;
    const corner = add(origin, anchor);
    const bisector = cornerBisector(frame);
    const point = add(corner, scaleVector(bisector, widgetDistance(anchor.cornerRadius ?? 0, frame, zoom)));
    return { ref, corner, bisector, frame, point };
  });

  return { nodeId: editing.nodeId, origin, contours, anchors, handles, widgets };
}

function within(center: Point, point: Point, size: number, zoom: number): boolean {
  const reach = (size / 2 + HIT_SLOP) / zoom;
  return Math.abs(point.x - center.x) <= reach && Math.abs(point.y - center.y) <= reach;
}

/** The first mark under the point: handles in order, then anchors from the top-most down, then widgets. */
export function hitAnchorOverlay(overlay: AnchorOverlay, point: Point, zoom: number): AnchorOverlayHit | null {
  for (const handle of overlay.handles) {
    if (within(handle.point, point, HANDLE_DOT_SIZE, zoom)) return { kind: 'handle', handle };
  }
  // The last anchor is drawn on top, so it wins.
  for (let i = overlay.anchors.length - 1; i >= 0; i--) {
    const anchor = overlay.anchors[i];
    if (within(anchor.point, point, ANCHOR_SIZE, zoom)) return { kind: 'anchor', anchor };
  }
  for (const widget of overlay.widgets) {
    if (within(widget.point, point, WIDGET_SIZE, zoom)) return { kind: 'widget', widget };
  }
  return null;
}

/**
 * The batch that stores edited contours on the node: no contours delete it; a rect or ellipse is
 * converted to a path with the same id first, so the whole edit is one undo step.
 */
export function anchorEditCommands(doc: Document, nodeId: Id, contours: readonly Contour[]): EditCommandInput[] {
  if (contours.length === 0) return [{ type: 'deleteNodes', ids: [nodeId] }];
  const update: EditCommandInput = { type: 'updateNode', id: nodeId, props: { contours: [...contours] } };
  const node = doc.nodes.get(nodeId);
  if (node && (node.type === 'rect' || node.type === 'ellipse')) return [{ type: 'convertToPath', ids: [nodeId] }, update];
  return [update];
}
