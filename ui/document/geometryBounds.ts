import type { ContainerNode, Contour, Document, EllipseNode, Id, Node, PathNode, Point } from './model';
import { isContainer } from './model';
import { artboardIdOf, clipMaskOf, getArtboard, getNode } from './lookup';
import { type Box, EXTREMA_EPSILON, pointsBounds, translateBox, unionBounds } from './geometry';
import { roundContourCorners } from './geometryCorners';

type LeafNode = Exclude<Node, ContainerNode>;

function cubicAt(p0: number, p1: number, p2: number, p3: number, t: number): number {
  const mt = 1 - t;
  return mt * mt * mt * p0 + 3 * mt * mt * t * p1 + 3 * mt * t * t * p2 + t * t * t * p3;
}

// The parameters strictly inside (0, 1) where one coordinate of the cubic has a zero derivative.
function cubicExtremaParameters(p0: number, p1: number, p2: number, p3: number): number[] {
  const a = 3 * (-p0 + 3 * p1 - 3 * p2 + p3);
  const b = 6 * (p0 - 2 * p1 + p2);
  const c = 3 * (p1 - p0);
  const roots: number[] = [];
  if (Math.abs(a) < EXTREMA_EPSILON) {
    if (Math.abs(b) > EXTREMA_EPSILON) roots.push(-c / b);
  } else {
    const d = b * b - 4 * a * c;
    if (d >= 0) {
      const sq = Math.sqrt(d);
      roots.push((-b + sq) / (2 * a), (-b - sq) / (2 * a));
    }
  }
  return roots.filter((t) => t > 0 && t < 1);
}

// The points of the segment's curve at its interior x and y extrema.
function segmentExtremaPoints(p0: Point, p1: Point, p2: Point, p3: Point): Point[] {
  const ts = [
    ...cubicExtremaParameters(p0.x, p1.x, p2.x, p3.x),
    ...cubicExtremaParameters(p0.y, p1.y, p2.y, p3.y),
  ];
  return ts.map((t) => ({ x: cubicAt(p0.x, p1.x, p2.x, p3.x, t), y: cubicAt(p0.y, p1.y, p2.y, p3.y, t) }));
}

function contourPoints(contour: Contour, into: Point[]): void {
  const anchors = roundContourCorners(contour).anchors;
  const n = anchors.length;
  for (const anchor of anchors) into.push(anchor);
  const segments = contour.closed ? n : n - 1;
  for (let s = 0; s < segments; s++) {
    const a = anchors[s];
    const b = anchors[(s + 1) % n];
    // Straight segments have no interior extrema.
    if (a.out === undefined && b.in === undefined) continue;
    const p1 = { x: a.x + (a.out?.x ?? 0), y: a.y + (a.out?.y ?? 0) };
    const p2 = { x: b.x + (b.in?.x ?? 0), y: b.y + (b.in?.y ?? 0) };
    for (const point of segmentExtremaPoints(a, p1, p2, b)) into.push(point);
  }
}

/** The bounds of a path's curves (corners rounded, handle ends not counted), or null without anchors. */
export function pathBounds(path: Pick<PathNode, 'contours'>): Box | null {
  const points: Point[] = [];
  for (const contour of path.contours) contourPoints(contour, points);
  return pointsBounds(points);
}

function rotationRadians(degrees: number): number {
  return (degrees * Math.PI) / 180;
}

/** The axis-aligned bounds of a box turned by its rotation about its centre. */
export function rotatedBoxBounds(box: Box, rotation: number): Box {
  const a = box.width / 2;
  const b = box.height / 2;
  const theta = rotationRadians(rotation);
  const cos = Math.abs(Math.cos(theta));
  const sin = Math.abs(Math.sin(theta));
  const ex = a * cos + b * sin;
  const ey = a * sin + b * cos;
  const cx = box.x + a;
  const cy = box.y + b;
  return { x: cx - ex, y: cy - ey, width: 2 * ex, height: 2 * ey };
}

/** The exact axis-aligned bounds of an ellipse turned by its rotation. */
export function rotatedEllipseBounds(node: Pick<EllipseNode, 'x' | 'y' | 'width' | 'height' | 'rotation'>): Box {
  const a = node.width / 2;
  const b = node.height / 2;
  const theta = rotationRadians(node.rotation);
  const cos = Math.cos(theta);
  const sin = Math.sin(theta);
  const ex = Math.hypot(a * cos, b * sin);
  const ey = Math.hypot(a * sin, b * cos);
  const cx = node.x + a;
  const cy = node.y + b;
  return { x: cx - ex, y: cy - ey, width: 2 * ex, height: 2 * ey };
}

/** The bounds of a leaf in artboard coordinates; null for a path without anchors. */
export function shapeBounds(node: LeafNode): Box | null {
  switch (node.type) {
    case 'path':
      return pathBounds(node);
    case 'ellipse':
      return rotatedEllipseBounds(node);
    case 'image':
      if (node.corners) return pointsBounds(node.corners);
      return rotatedBoxBounds(node, node.rotation);
    case 'rect':
    case 'text':
      return rotatedBoxBounds(node, node.rotation);
  }
}

/**
 * The bounds of a node in artboard coordinates: a clipped group has its mask's bounds,
 * another container the union of its children's (hidden ones included). Null when
 * nothing has bounds; an unknown id fails with `not_found`.
 */
export function nodeBounds(doc: Document, id: Id): Box | null {
  // Children first, without recursion: deep chains of groups must not exhaust the stack.
  const order: Node[] = [];
  const seen = new Set<Id>();
  const stack: Id[] = [id];
  while (stack.length > 0) {
    const nodeId = stack.pop() as Id;
    if (seen.has(nodeId)) continue;
    seen.add(nodeId);
    const node = getNode(doc, nodeId);
    order.push(node);
    if (isContainer(node) && !clipMaskOf(doc, node)) for (const child of node.children) stack.push(child);
  }
  const bounds = new Map<Id, Box | null>();
  for (let i = order.length - 1; i >= 0; i--) {
    const node = order[i];
    if (!isContainer(node)) {
      bounds.set(node.id, shapeBounds(node));
      continue;
    }
    const mask = clipMaskOf(doc, node);
    if (mask) bounds.set(node.id, shapeBounds(mask));
    else bounds.set(node.id, unionBounds(node.children.map((child) => bounds.get(child) ?? null)));
  }
  return bounds.get(id) ?? null;
}

/** `nodeBounds` moved into world coordinates by the origin of the node's artboard. */
export function nodeWorldBounds(doc: Document, id: Id): Box | null {
  const bounds = nodeBounds(doc, id);
  if (!bounds) return null;
  const artboard = getArtboard(doc, artboardIdOf(doc, id));
  return translateBox(bounds, artboard.x, artboard.y);
}

/** The union of the nodes' world bounds, or null when none has bounds. */
export function selectionBounds(doc: Document, ids: readonly Id[]): Box | null {
  return unionBounds(ids.map((id) => nodeWorldBounds(doc, id)));
}

/** The box paints and blur regions refer to: a path's bounds, else the unrotated box. */
export function paintBox(node: LeafNode): Box | null {
  if (node.type === 'path') return pathBounds(node);
  return { x: node.x, y: node.y, width: node.width, height: node.height };
}
