import type { Anchor, ContainerNode, Contour, Document, Id, Node, Point } from './model';
import { isContainer } from './model';
import { subtreeIds } from './lookup';
import { putNodes } from './update';
import { normalizeAngle, rotatePoint, rotateVector } from './geometry';

/** A node with geometry of its own: anything but a layer or group. */
type LeafNode = Exclude<Node, ContainerNode>;

/** The change a node transform makes to one leaf. */
export type NodeTransform = (node: LeafNode) => LeafNode;

function mapContourAnchors(contours: Contour[], f: (anchor: Anchor) => Anchor): Contour[] {
  return contours.map((contour) => ({ ...contour, anchors: contour.anchors.map(f) }));
}

// A size change of more than this turns an auto-width text into a wrapping one.
const AUTO_WIDTH_TOLERANCE = 0.01;

/** The node moved by (dx, dy); a path's handles are relative and stay. */
export function translateNode<T extends LeafNode>(node: T, dx: number, dy: number): T {
  if (node.type === 'path') {
    return { ...node, contours: mapContourAnchors(node.contours, (a) => ({ ...a, x: a.x + dx, y: a.y + dy })) };
  }
  const moved = { ...node, x: node.x + dx, y: node.y + dy };
  if (moved.type === 'image' && moved.corners) {
    moved.corners = moved.corners.map((p) => ({ x: p.x + dx, y: p.y + dy }));
  }
  return moved;
}

/** The node turned by angle degrees about the pivot: paths point by point, boxes by centre and `rotation`. */
export function rotateNode<T extends LeafNode>(node: T, pivot: Point, angle: number): T {
  if (node.type === 'path') {
    return {
      ...node,
      contours: mapContourAnchors(node.contours, (a) => {
        const p = rotatePoint(a, pivot, angle);
        const turned: Anchor = { ...a, x: p.x, y: p.y };
        if (a.in) turned.in = rotateVector(a.in, angle);
        if (a.out) turned.out = rotateVector(a.out, angle);
        return turned;
      }),
    };
  }
  const center = rotatePoint({ x: node.x + node.width / 2, y: node.y + node.height / 2 }, pivot, angle);
  const turned = {
    ...node,
    x: center.x - node.width / 2,
    y: center.y - node.height / 2,
    rotation: normalizeAngle(node.rotation + angle),
  };
  if (turned.type === 'image' && turned.corners) {
    turned.corners = turned.corners.map((p) => rotatePoint(p, pivot, angle));
  }
  return turned;
}

/**
 * The node scaled by (sx, sy) about the point. A rotated box keeps its rotation and
 * gets the size of its scaled sides; an auto-width text whose width changes wraps from then on.
 */
export function scaleNode<T extends LeafNode>(node: T, point: Point, sx: number, sy: number): T {
  const f = (q: Point): Point => ({ x: point.x + (q.x - point.x) * sx, y: point.y + (q.y - point.y) * sy });
  if (node.type === 'path') {
    return {
      ...node,
      contours: mapContourAnchors(node.contours, (a) => {
        const p = f(a);
        const scaled: Anchor = { ...a, x: p.x, y: p.y };
        if (a.in) scaled.in = { x: a.in.x * sx, y: a.in.y * sy };
        if (a.out) scaled.out = { x: a.out.x * sx, y: a.out.y * sy };
        return scaled;
      }),
    };
  }
  const theta = (node.rotation * Math.PI) / 180;
  const cos = Math.cos(theta);
  const sin = Math.sin(theta);
  const width = node.width * Math.hypot(sx * cos, sy * sin);
  const height = node.height * Math.hypot(sx * sin, sy * cos);
  const center = f({ x: node.x + node.width / 2, y: node.y + node.height / 2 });
  const scaled = { ...node, x: center.x - width / 2, y: center.y - height / 2, width, height };
  if (scaled.type === 'image' && scaled.corners) scaled.corners = scaled.corners.map(f);
  if (scaled.type === 'text' && scaled.sizing === 'autoWidth' && Math.abs(width - node.width) > AUTO_WIDTH_TOLERANCE) {
    scaled.sizing = 'autoHeight';
  }
  return scaled;
}

/** The document with the transform applied to every leaf below the ids; the document itself when there is none. */
export function mapSubtreeShapes(doc: Document, ids: readonly Id[], transform: NodeTransform): Document {
  const seen = new Set<Id>();
  const changed: Node[] = [];
  for (const id of ids) {
    for (const nodeId of subtreeIds(doc, id)) {
      if (seen.has(nodeId)) continue;
      seen.add(nodeId);
      const node = doc.nodes.get(nodeId);
      if (node && !isContainer(node)) changed.push(transform(node));
    }
  }
  return putNodes(doc, changed);
}
