// The corner geometry of perspective-distorted images: default corners, the
// tilt projection, corner ordering and the convexity test.

import { rotatePoint } from './geometry';
import type { ImageNode, Point } from './model';

/** The default camera distance of a tilt, as a multiple of the image's longer side. */
export const DEFAULT_PERSPECTIVE = 2.5;

// Cross products within this of 0 count as a straight turn.
const CONVEXITY_TOLERANCE = 1e-6;

/** (b − a) × (c − a): positive for a clockwise turn on screen (y down). */
export function turnCross(a: Point, b: Point, c: Point): number {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

/** True when the four points, in order, form a convex quadrilateral turning one way (either way). */
export function isConvexQuad(points: readonly Point[]): boolean {
  if (points.length !== 4) return false;
  const crosses = points.map((p, i) => turnCross(p, points[(i + 1) % 4], points[(i + 2) % 4]));
  return crosses.every((c) => c > CONVEXITY_TOLERANCE) || crosses.every((c) => c < -CONVEXITY_TOLERANCE);
}

/** The image's corners: `corners` when set, else its box turned by its rotation, TL, TR, BR, BL. */
export function imageCorners(node: ImageNode): Point[] {
  if (node.corners) return node.corners;
  const { x, y, width: w, height: h } = node;
  const center = { x: x + w / 2, y: y + h / 2 };
  return [
    { x, y },
    { x: x + w, y },
    { x: x + w, y: y + h },
    { x, y: y + h },
  ].map((p) => rotatePoint(p, center, node.rotation));
}

/** The image's own box seen tilted by rotateX and rotateY degrees from a camera `perspective` × its longer side away. */
export function tiltCorners(node: ImageNode, rotateX: number, rotateY: number, perspective = DEFAULT_PERSPECTIVE): Point[] {
  const a = node.width / 2;
  const b = node.height / 2;
  const c = { x: node.x + a, y: node.y + b };
  const distance = perspective * Math.max(node.width, node.height);
  const rx = (rotateX * Math.PI) / 180;
  const ry = (rotateY * Math.PI) / 180;
  const offsets: [number, number][] = [
    [-a, -b],
    [a, -b],
    [a, b],
    [-a, b],
  ];
  return offsets.map(([s, t]) => {
    const k = s * Math.cos(ry);
    const g = -s * Math.sin(ry);
    const tTurned = t * Math.cos(rx) - g * Math.sin(rx);
    const depth = t * Math.sin(rx) + g * Math.cos(rx);
    const scale = distance / (distance - depth);
    return rotatePoint({ x: c.x + k * scale, y: c.y + tTurned * scale }, c, node.rotation);
  });
}

/** The four points clockwise on screen, starting at the one with the smallest x + y (the first on a tie). */
export function orderCorners(points: readonly Point[]): Point[] {
  let twiceArea = 0;
  for (let i = 0; i < points.length; i++) {
    const p = points[i];
    const q = points[(i + 1) % points.length];
    twiceArea += p.x * q.y - p.y * q.x;
  }
  const turned = twiceArea > 0 ? [...points] : [...points].reverse();
  let start = 0;
  for (let i = 1; i < turned.length; i++) {
    if (turned[i].x + turned[i].y < turned[start].x + turned[start].y) start = i;
  }
  return turned.map((_, i) => turned[(start + i) % turned.length]);
}
