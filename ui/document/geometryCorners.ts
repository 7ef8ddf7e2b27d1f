import type { Anchor, Contour, Point } from './model';
import { CORNER_ANGLE_EPSILON, VECTOR_EPSILON, add, distance, dot, scaleVector, subtract, unitVector, vectorLength } from './geometry';

/** The directions, angle and largest radius of a sharp corner. */
export interface CornerGeometry {
  inDir: Point;
  outDir: Point;
  theta: number;
  maxRadius: number;
}

/** True when the handle is present and at least 1e-9 long. */
export function hasHandle(handle: Point | undefined): handle is Point {
  return handle !== undefined && vectorLength(handle) >= VECTOR_EPSILON;
}

/** The anchor without its `cornerRadius` key (the same object when it has none). */
export function withoutCornerRadius(anchor: Anchor): Anchor {
  if (!('cornerRadius' in anchor)) return anchor;
  const { cornerRadius: _dropped, ...rest } = anchor;
  return rest;
}

/**
 * The geometry of the corner at c between p and n, or null when c is not a sharp
 * corner (it has a handle), an edge has no direction, or the edges are (nearly) parallel.
 */
export function cornerGeometry(p: Anchor, c: Anchor, n: Anchor): CornerGeometry | null {
  if (hasHandle(c.in) || hasHandle(c.out)) return null;
  // A handle end that coincides with the corner gives no direction; use the anchor then.
  let inRef: Point = p;
  if (hasHandle(p.out)) {
    const end = add(p, p.out);
    if (distance(end, c) >= VECTOR_EPSILON) inRef = end;
  }
  let outRef: Point = n;
  if (hasHandle(n.in)) {
    const end = add(n, n.in);
    if (distance(end, c) >= VECTOR_EPSILON) outRef = end;
  }
  const inDir = unitVector(subtract(c, inRef));
  const outDir = unitVector(subtract(outRef, c));
  if (!inDir || !outDir) return null;
  const theta = Math.acos(Math.min(1, Math.max(-1, -dot(inDir, outDir))));
  if (theta < CORNER_ANGLE_EPSILON || Math.PI - theta < CORNER_ANGLE_EPSILON) return null;
  const maxRadius = (Math.min(distance(c, p), distance(n, c)) / 2) * Math.tan(theta / 2);
  return { inDir, outDir, theta, maxRadius };
}

/** The two anchors of an arc replacing the corner at c, radius capped at the corner's maximum; null when it does not round. */
export function roundCorner(p: Anchor, c: Anchor, n: Anchor, r: number): [Anchor, Anchor] | null {
  if (!(r > 0)) return null;
  const geometry = cornerGeometry(p, c, n);
  if (!geometry) return null;
  const { inDir, outDir, theta, maxRadius } = geometry;
  const rho = Math.min(r, maxRadius);
  const t = rho / Math.tan(theta / 2);
  const k = (4 / 3) * Math.tan((Math.PI - theta) / 4) * rho;
  const first = subtract(c, scaleVector(inDir, t));
  const second = add(c, scaleVector(outDir, t));
  return [
    { x: first.x, y: first.y, out: scaleVector(inDir, k) },
    { x: second.x, y: second.y, in: scaleVector(outDir, -k) },
  ];
}

/** The contour with every anchor's `cornerRadius` expanded into an arc; the contour itself when none is set. */
export function roundContourCorners(contour: Contour): Contour {
  const anchors = contour.anchors;
  if (!anchors.some((a) => (a.cornerRadius ?? 0) > 0)) return contour;
  const n = anchors.length;
  const out: Anchor[] = [];
  for (let i = 0; i < n; i++) {
    const anchor = anchors[i];
    const roundable = n >= 3 && (contour.closed || (i > 0 && i < n - 1));
    const rounded = roundable
      ? roundCorner(anchors[(i - 1 + n) % n], anchor, anchors[(i + 1) % n], anchor.cornerRadius ?? 0)
      : null;
    if (rounded) out.push(rounded[0], rounded[1]);
    else out.push(withoutCornerRadius(anchor));
  }
  return { ...contour, anchors: out };
}
