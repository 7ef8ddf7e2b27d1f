import type { Point } from './model';

/** An axis-aligned box, y pointing down. */
export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Vectors shorter than this are zero; handles shorter than this are no handles. */
export const VECTOR_EPSILON = 1e-9;
/** Coefficients of the extrema equation below this are zero. */
export const EXTREMA_EPSILON = 1e-12;
/** Corner angles within this many radians of 0 or π do not round. */
export const CORNER_ANGLE_EPSILON = 0.001;
/** Relative tolerance of the side-ratio test of guide frames. */
export const RATIO_TOLERANCE = 0.001;
/** Handle length factor of a quarter ellipse drawn as one cubic. */
export const KAPPA = 0.5522847498;
/** Millimetres per document unit of an artboard without print settings (96 units per inch). */
export const DEFAULT_MM_PER_UNIT = 25.4 / 96;
/** The golden ratio. */
export const PHI = (1 + Math.sqrt(5)) / 2;

/** a − b. */
export function subtract(a: Point, b: Point): Point {
  return { x: a.x - b.x, y: a.y - b.y };
}

/** a + b. */
export function add(a: Point, b: Point): Point {
  return { x: a.x + b.x, y: a.y + b.y };
}

/** v × k. */
export function scaleVector(v: Point, k: number): Point {
  return { x: v.x * k, y: v.y * k };
}

/** Euclidean length of v. */
export function vectorLength(v: Point): number {
  return Math.hypot(v.x, v.y);
}

/** Distance between two points. */
export function distance(a: Point, b: Point): number {
  return Math.hypot(a.x - b.x, a.y - b.y);
}

/** v scaled to length 1, or null for a zero vector. */
export function unitVector(v: Point): Point | null {
  const len = vectorLength(v);
  return len < VECTOR_EPSILON ? null : { x: v.x / len, y: v.y / len };
}

/** Dot product. */
export function dot(a: Point, b: Point): number {
  return a.x * b.x + a.y * b.y;
}

/** The point at fraction t from a to b. */
export function lerp(a: Point, b: Point, t: number): Point {
  return { x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t };
}

/** The smallest box holding the boxes, or null for none. */
export function unionBounds(boxes: readonly (Box | null)[]): Box | null {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  let any = false;
  for (const box of boxes) {
    if (!box) continue;
    any = true;
    minX = Math.min(minX, box.x);
    minY = Math.min(minY, box.y);
    maxX = Math.max(maxX, box.x + box.width);
    maxY = Math.max(maxY, box.y + box.height);
  }
  return any ? { x: minX, y: minY, width: maxX - minX, height: maxY - minY } : null;
}

/** The smallest box holding the points, or null for none. */
export function pointsBounds(points: readonly Point[]): Box | null {
  if (points.length === 0) return null;
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const p of points) {
    minX = Math.min(minX, p.x);
    minY = Math.min(minY, p.y);
    maxX = Math.max(maxX, p.x);
    maxY = Math.max(maxY, p.y);
  }
  return { x: minX, y: minY, width: maxX - minX, height: maxY - minY };
}

/** The box moved by (dx, dy). */
export function translateBox(box: Box, dx: number, dy: number): Box {
  return { x: box.x + dx, y: box.y + dy, width: box.width, height: box.height };
}

/** The centre of the box. */
export function boxCenter(box: Box): Point {
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** The box point named by an origin such as "topLeft", "right", "bottom" or "center". */
export function boxPoint(box: Box, origin: string): Point {
  const fx = origin.endsWith('Left') || origin === 'left' ? 0 : origin.endsWith('Right') || origin === 'right' ? 1 : 0.5;
  const fy = origin.startsWith('top') ? 0 : origin.startsWith('bottom') ? 1 : 0.5;
  return { x: box.x + box.width * fx, y: box.y + box.height * fy };
}

/** p turned by the angle in degrees about the centre (clockwise on screen, y down). */
export function rotatePoint(p: Point, center: Point, degrees: number): Point {
  const a = (degrees * Math.PI) / 180;
  const cos = Math.cos(a);
  const sin = Math.sin(a);
  const dx = p.x - center.x;
  const dy = p.y - center.y;
  return { x: center.x + dx * cos - dy * sin, y: center.y + dx * sin + dy * cos };
}

/** v turned by the angle in degrees. */
export function rotateVector(v: Point, degrees: number): Point {
  return rotatePoint(v, { x: 0, y: 0 }, degrees);
}

/** The angle in degrees brought into [0, 360). */
export function normalizeAngle(degrees: number): number {
  const r = degrees % 360;
  // A tiny negative remainder can round up to exactly 360 when 360 is added.
  const n = r < 0 ? r + 360 : r;
  return n >= 360 ? 0 : n + 0;
}
