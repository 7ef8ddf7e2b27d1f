import type { Anchor, Contour, EllipseNode, Point, RectNode, ShapeNode } from './model';
import { KAPPA, rotatePoint, rotateVector } from './geometry';
import { roundContourCorners } from './geometryCorners';

function turnAnchors(anchors: Anchor[], center: Point, rotation: number): Anchor[] {
  if (rotation === 0) return anchors;
  return anchors.map((anchor) => {
    const p = rotatePoint(anchor, center, rotation);
    const turned: Anchor = { ...anchor, x: p.x, y: p.y };
    if (anchor.in) turned.in = rotateVector(anchor.in, rotation);
    if (anchor.out) turned.out = rotateVector(anchor.out, rotation);
    return turned;
  });
}

function rectContour(node: RectNode): Contour {
  const { x, y, width: w, height: h } = node;
  const radius = Math.min(node.cornerRadius, w / 2, h / 2);
  const corner = (px: number, py: number): Anchor => (radius > 0 ? { x: px, y: py, cornerRadius: radius } : { x: px, y: py });
  const anchors = [corner(x, y), corner(x + w, y), corner(x + w, y + h), corner(x, y + h)];
  return { closed: true, anchors: turnAnchors(anchors, { x: x + w / 2, y: y + h / 2 }, node.rotation) };
}

function ellipseContour(node: EllipseNode): Contour {
  const a = node.width / 2;
  const b = node.height / 2;
  const cx = node.x + a;
  const cy = node.y + b;
  const kx = a * KAPPA;
  const ky = b * KAPPA;
  const anchors: Anchor[] = [
    { x: cx, y: cy - b, in: { x: -kx, y: 0 }, out: { x: kx, y: 0 } },
    { x: cx + a, y: cy, in: { x: 0, y: -ky }, out: { x: 0, y: ky } },
    { x: cx, y: cy + b, in: { x: kx, y: 0 }, out: { x: -kx, y: 0 } },
    { x: cx - a, y: cy, in: { x: 0, y: ky }, out: { x: 0, y: -ky } },
  ];
  return { closed: true, anchors: turnAnchors(anchors, { x: cx, y: cy }, node.rotation) };
}

/** A shape's outline as contours in artboard coordinates, rotation applied; a rect keeps its rounding as `cornerRadius`. */
export function shapeToContours(node: ShapeNode): Contour[] {
  switch (node.type) {
    case 'rect':
      return [rectContour(node)];
    case 'ellipse':
      return [ellipseContour(node)];
    case 'path':
      return node.contours;
  }
}

/** `shapeToContours` with every corner radius expanded into arcs. */
export function shapeToRoundedContours(node: ShapeNode): Contour[] {
  return shapeToContours(node).map(roundContourCorners);
}
