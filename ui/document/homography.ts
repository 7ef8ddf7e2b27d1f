// The projective mapping between the unit square and a quadrilateral.

import type { Point } from './model';

/** Nine numbers h0 … h8, row-major 3 × 3, mapping (u, v, 1) to (x, y, w). */
export type Homography = [number, number, number, number, number, number, number, number, number];

// Below this the quadrilateral counts as a parallelogram (an affine map).
const AFFINE_TOLERANCE = 1e-12;

/** The mapping of the unit square with (0,0) → TL, (1,0) → TR, (1,1) → BR, (0,1) → BL. */
export function quadHomography(corners: readonly Point[]): Homography {
  const [tl, tr, br, bl] = corners;
  const dx1 = tr.x - br.x;
  const dx2 = bl.x - br.x;
  const sx = tl.x - tr.x + br.x - bl.x;
  const dy1 = tr.y - br.y;
  const dy2 = bl.y - br.y;
  const sy = tl.y - tr.y + br.y - bl.y;
  if (Math.abs(sx) < AFFINE_TOLERANCE && Math.abs(sy) < AFFINE_TOLERANCE) {
    return [tr.x - tl.x, bl.x - tl.x, tl.x, tr.y - tl.y, bl.y - tl.y, tl.y, 0, 0, 1];
  }
  const den = dx1 * dy2 - dx2 * dy1;
  const g = (sx * dy2 - dx2 * sy) / den;
  const k = (dx1 * sy - sx * dy1) / den;
  return [tr.x - tl.x + g * tr.x, bl.x - tl.x + k * bl.x, tl.x, tr.y - tl.y + g * tr.y, bl.y - tl.y + k * bl.y, tl.y, g, k, 1];
}

/** The inverse mapping: the adjugate divided by the determinant. */
export function invertHomography(h: Homography): Homography {
  const [a, b, c, d, e, f, g, k, i] = h;
  const A = e * i - f * k;
  const B = -(d * i - f * g);
  const C = d * k - e * g;
  const det = a * A + b * B + c * C;
  return [
    A / det,
    -(b * i - c * k) / det,
    (b * f - c * e) / det,
    B / det,
    (a * i - c * g) / det,
    -(a * f - c * d) / det,
    C / det,
    -(a * k - b * g) / det,
    (a * e - b * d) / det,
  ];
}

/** The point (u, v) mapped through h. */
export function applyHomography(h: Homography, u: number, v: number): Point {
  const w = h[6] * u + h[7] * v + h[8];
  return { x: (h[0] * u + h[1] * v + h[2]) / w, y: (h[3] * u + h[4] * v + h[5]) / w };
}
