import type { Anchor, Contour, Point } from './model';
import { VECTOR_EPSILON, add, distance, lerp, scaleVector, subtract, unitVector, vectorLength } from './geometry';
import { type CornerGeometry, cornerGeometry, withoutCornerRadius } from './geometryCorners';

/** One anchor of a contour list. */
export interface AnchorRef {
  contour: number;
  index: number;
}

/** Which handle of an anchor. */
export type HandleSide = 'in' | 'out';

/** The point of a contour list nearest to a given point. */
export interface NearestPoint {
  contour: number;
  segment: number;
  t: number;
  point: Point;
  distance: number;
}

/** Contours after a split and the new anchor. */
export interface SplitResult {
  contours: Contour[];
  ref: AnchorRef;
}

const SAMPLES = 32;
const REFINE_STEPS = 30;

function isNoHandle(handle: Point | undefined): boolean {
  return handle === undefined || vectorLength(handle) <= VECTOR_EPSILON;
}

function indexIn<T>(list: readonly T[], index: number): T | undefined {
  return Number.isInteger(index) && index >= 0 && index < list.length ? list[index] : undefined;
}

/** The referenced anchor, or undefined when it does not exist. */
export function anchorAt(contours: readonly Contour[], ref: AnchorRef): Anchor | undefined {
  const contour = indexIn(contours, ref.contour);
  return contour ? indexIn(contour.anchors, ref.index) : undefined;
}

/** The refs that name existing anchors. */
export function validAnchorRefs(contours: readonly Contour[], refs: readonly AnchorRef[]): AnchorRef[] {
  return refs.filter((ref) => anchorAt(contours, ref) !== undefined);
}

/** A ref to every anchor, in order. */
export function allAnchorRefs(contours: readonly Contour[]): AnchorRef[] {
  return contours.flatMap((contour, c) => contour.anchors.map((_, index) => ({ contour: c, index })));
}

function refsByContour(refs: readonly AnchorRef[]): Map<number, Set<number>> {
  const byContour = new Map<number, Set<number>>();
  for (const ref of refs) {
    let set = byContour.get(ref.contour);
    if (!set) byContour.set(ref.contour, (set = new Set()));
    set.add(ref.index);
  }
  return byContour;
}

/** A copy with f applied once to each referenced anchor. */
export function mapAnchors(
  contours: readonly Contour[],
  refs: readonly AnchorRef[],
  f: (anchor: Anchor, ref: AnchorRef) => Anchor,
): Contour[] {
  const byContour = refsByContour(refs);
  return contours.map((contour, c) => {
    const indexes = byContour.get(c);
    if (!indexes) return contour;
    return {
      ...contour,
      anchors: contour.anchors.map((anchor, index) => (indexes.has(index) ? f(anchor, { contour: c, index }) : anchor)),
    };
  });
}

/** The referenced anchors moved by delta; handles are relative and stay. */
export function moveAnchors(contours: readonly Contour[], refs: readonly AnchorRef[], delta: Point): Contour[] {
  return mapAnchors(contours, refs, (a) => ({ ...a, x: a.x + delta.x, y: a.y + delta.y }));
}

/** The referenced anchors removed; a contour that falls below 2 anchors goes with them. */
export function deleteAnchors(contours: readonly Contour[], refs: readonly AnchorRef[]): Contour[] {
  const byContour = refsByContour(refs);
  const result: Contour[] = [];
  contours.forEach((contour, c) => {
    const indexes = byContour.get(c);
    if (!indexes) {
      result.push(contour);
      return;
    }
    const anchors = contour.anchors.filter((_, index) => !indexes.has(index));
    if (anchors.length === contour.anchors.length) result.push(contour);
    else if (anchors.length >= 2) result.push({ ...contour, anchors });
  });
  return result;
}

/** The corner geometry of an anchor with its neighbours, or null when it has no two neighbours or is no sharp corner. */
export function cornerFrame(contours: readonly Contour[], ref: AnchorRef): CornerGeometry | null {
  const contour = indexIn(contours, ref.contour);
  const anchor = contour ? indexIn(contour.anchors, ref.index) : undefined;
  if (!contour || !anchor) return null;
  const n = contour.anchors.length;
  const i = ref.index;
  if (contour.closed ? n < 3 : i === 0 || i === n - 1) return null;
  return cornerGeometry(contour.anchors[(i - 1 + n) % n], anchor, contour.anchors[(i + 1) % n]);
}

/** A smooth anchor becomes a corner; a corner gets handles along its neighbours' direction, a third of each edge long. */
export function toggleAnchorSmooth(contours: readonly Contour[], ref: AnchorRef): Contour[] {
  const contour = indexIn(contours, ref.contour);
  const anchor = contour ? indexIn(contour.anchors, ref.index) : undefined;
  if (!contour || !anchor) return [...contours];
  const smooth =
    (anchor.in !== undefined && vectorLength(anchor.in) > VECTOR_EPSILON) ||
    (anchor.out !== undefined && vectorLength(anchor.out) > VECTOR_EPSILON);
  if (smooth) {
    return mapAnchors(contours, [ref], ({ in: _in, out: _out, ...rest }) => rest);
  }
  const n = contour.anchors.length;
  const i = ref.index;
  const prev = contour.closed || i > 0 ? contour.anchors[(i - 1 + n) % n] : undefined;
  const next = contour.closed || i < n - 1 ? contour.anchors[(i + 1) % n] : undefined;
  if (!prev && !next) return [...contours];
  const d = unitVector(subtract(next ?? anchor, prev ?? anchor)) ?? { x: 1, y: 0 };
  return mapAnchors(contours, [ref], (a) => {
    const { in: _in, out: _out, cornerRadius: _radius, ...rest } = a;
    const result: Anchor = { ...rest };
    if (prev) result.in = scaleVector(d, -distance(a, prev) / 3);
    if (next) result.out = scaleVector(d, distance(next, a) / 3);
    return result;
  });
}

/**
 * Sets one handle to vector. Unless independent, a real opposite handle turns to
 * mirror the new direction and keeps its length.
 */
export function dragHandle(
  contours: readonly Contour[],
  ref: AnchorRef,
  side: HandleSide,
  vector: Point,
  independent: boolean,
): Contour[] {
  return mapAnchors(contours, [ref], (a) => {
    const result: Anchor = { ...withoutCornerRadius(a), [side]: vector };
    const oppositeSide: HandleSide = side === 'in' ? 'out' : 'in';
    const opposite = a[oppositeSide];
    const vectorLen = vectorLength(vector);
    if (!independent && opposite !== undefined && vectorLength(opposite) > VECTOR_EPSILON && vectorLen >= VECTOR_EPSILON) {
      result[oppositeSide] = scaleVector(vector, -vectorLength(opposite) / vectorLen);
    }
    return result;
  });
}

/** Sets (r > 0) or removes the corner radius on the referenced anchors that can round. */
export function setCornerRadius(contours: readonly Contour[], refs: readonly AnchorRef[], r: number): Contour[] {
  const roundable = refs.filter((ref) => cornerFrame(contours, ref) !== null);
  return mapAnchors(contours, roundable, (a) => (r > 0 ? { ...a, cornerRadius: r } : withoutCornerRadius(a)));
}

function cubicPoint(p0: Point, p1: Point, p2: Point, p3: Point, t: number): Point {
  const q0 = lerp(p0, p1, t);
  const q1 = lerp(p1, p2, t);
  const q2 = lerp(p2, p3, t);
  return lerp(lerp(q0, q1, t), lerp(q1, q2, t), t);
}

function nearestOnSegment(a: Anchor, b: Anchor, p: Point): { t: number; point: Point; distance: number } {
  if (isNoHandle(a.out) && isNoHandle(b.in)) {
    const ab = subtract(b, a);
    const lengthSquared = ab.x * ab.x + ab.y * ab.y;
    const t = lengthSquared < VECTOR_EPSILON ? 0 : Math.min(1, Math.max(0, ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / lengthSquared));
    const point = lerp(a, b, t);
    return { t, point, distance: distance(point, p) };
  }
  const p1 = add(a, a.out ?? { x: 0, y: 0 });
  const p2 = add(b, b.in ?? { x: 0, y: 0 });
  const distanceAt = (t: number) => distance(cubicPoint(a, p1, p2, b, t), p);
  let best = 0;
  let bestDistance = Infinity;
  for (let j = 0; j <= SAMPLES; j++) {
    const d = distanceAt(j / SAMPLES);
    if (d < bestDistance) {
      bestDistance = d;
      best = j / SAMPLES;
    }
  }
  let lo = Math.max(0, best - 1 / SAMPLES);
  let hi = Math.min(1, best + 1 / SAMPLES);
  for (let step = 0; step < REFINE_STEPS; step++) {
    const m1 = lo + (hi - lo) / 3;
    const m2 = hi - (hi - lo) / 3;
    if (distanceAt(m1) < distanceAt(m2)) hi = m2;
    else lo = m1;
  }
  const t = (lo + hi) / 2;
  const point = cubicPoint(a, p1, p2, b, t);
  return { t, point, distance: distance(point, p) };
}

/** The nearest point on any segment of the contours, or null when there is no segment. */
export function nearestPointOnContours(contours: readonly Contour[], p: Point): NearestPoint | null {
  let best: NearestPoint | null = null;
  contours.forEach((contour, c) => {
    const n = contour.anchors.length;
    const segments = contour.closed ? (n >= 2 ? n : 0) : Math.max(0, n - 1);
    for (let s = 0; s < segments; s++) {
      const hit = nearestOnSegment(contour.anchors[s], contour.anchors[(s + 1) % n], p);
      if (!best || hit.distance < best.distance) best = { contour: c, segment: s, ...hit };
    }
  });
  return best;
}

/**
 * Inserts an anchor at parameter t of one segment without changing the outline.
 * Assumes the segment exists; a bad index is a caller's fault and throws.
 */
export function splitSegmentAt(
  contours: readonly Contour[],
  contourIndex: number,
  segmentIndex: number,
  t: number,
): SplitResult {
  const contour = indexIn(contours, contourIndex);
  const n = contour?.anchors.length ?? 0;
  const segments = contour?.closed ? (n >= 2 ? n : 0) : Math.max(0, n - 1);
  if (!contour || !Number.isInteger(segmentIndex) || segmentIndex < 0 || segmentIndex >= segments) {
    throw new Error(`splitSegmentAt: no segment ${segmentIndex} in contour ${contourIndex}`);
  }
  const anchors = contour.anchors.slice();
  const i = segmentIndex;
  const j = (i + 1) % n;
  const a = anchors[i];
  const b = anchors[j];
  let inserted: Anchor;
  if (isNoHandle(a.out) && isNoHandle(b.in)) {
    const point = lerp(a, b, t);
    inserted = { x: point.x, y: point.y };
  } else {
    const p1 = add(a, a.out ?? { x: 0, y: 0 });
    const p2 = add(b, b.in ?? { x: 0, y: 0 });
    const q0 = lerp(a, p1, t);
    const q1 = lerp(p1, p2, t);
    const q2 = lerp(p2, b, t);
    const r0 = lerp(q0, q1, t);
    const r1 = lerp(q1, q2, t);
    const s = lerp(r0, r1, t);
    inserted = { x: s.x, y: s.y, in: subtract(r0, s), out: subtract(r1, s) };
    anchors[i] = { ...a, out: subtract(q0, a) };
    anchors[j] = { ...anchors[j], in: subtract(q2, b) };
  }
  anchors.splice(i + 1, 0, inserted);
  const result = contours.slice();
  result[contourIndex] = { ...contour, anchors };
  return { contours: result, ref: { contour: contourIndex, index: i + 1 } };
}
