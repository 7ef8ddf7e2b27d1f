// The region arithmetic of boolean path operations, on paper.js. Contours go in
// as SVG path data, are read as one even-odd compound path kept out of any
// drawing, and come back segment by segment: curves stay cubic Béziers.

import paper from 'paper';
import type { BooleanOperation, DividedRegion, GeometryEngine } from './commandEnv';
import { contoursToPathData } from './geometryPathData';
import type { Anchor, Contour, Point } from './model';

/** A result or piece whose absolute area is below this is empty. */
export const AREA_TOLERANCE = 1e-4;
// Handles whose components are both within this of 0 are no handles.
const ZERO_HANDLE = 1e-12;

let scope: paper.PaperScope | null = null;

// One private scope with a 1 × 1 project: paper.js needs an active project to
// create items, and runs headless this way in Node as well.
function paperScope(): paper.PaperScope {
  if (!scope) {
    scope = new paper.PaperScope();
    scope.setup(new scope.Size(1, 1));
  }
  scope.activate();
  return scope;
}

// paper.js creates items in whichever scope is active; hand the default scope back
// afterwards so that other users of the library are not left drawing into ours.
function inPrivateScope<T>(work: () => T): T {
  try {
    return work();
  } finally {
    paper.activate();
  }
}

function readPathData(pathData: string): paper.CompoundPath {
  const s = paperScope();
  return new s.CompoundPath({ pathData, fillRule: 'evenodd', insert: false });
}

function toPaper(contours: readonly Contour[]): paper.CompoundPath {
  return readPathData(contoursToPathData(contours));
}

function round6(v: number): number {
  const r = Number(v.toFixed(6));
  return r === 0 ? 0 : r;
}

function handle(p: paper.Point): Point | undefined {
  if (Math.abs(p.x) <= ZERO_HANDLE && Math.abs(p.y) <= ZERO_HANDLE) return undefined;
  return { x: round6(p.x), y: round6(p.y) };
}

function pathToContour(path: paper.Path): Contour {
  const anchors = path.segments.map((segment): Anchor => {
    const anchor: Anchor = { x: round6(segment.point.x), y: round6(segment.point.y) };
    const inHandle = handle(segment.handleIn);
    const outHandle = handle(segment.handleOut);
    if (inHandle) anchor.in = inHandle;
    if (outHandle) anchor.out = outHandle;
    return anchor;
  });
  return { closed: path.closed, anchors };
}

function subPaths(item: paper.PathItem): paper.Path[] {
  if (item.className === 'CompoundPath') return item.children as paper.Path[];
  return [item as paper.Path];
}

/** The item's sub-paths with at least `minSegments` segments, as contours. */
function toContours(item: paper.PathItem, minSegments = 1): Contour[] {
  return subPaths(item)
    .filter((path) => path.segments.length >= minSegments)
    .map(pathToContour);
}

// The even-odd area: sub-paths reoriented so that holes count negative.
function filledArea(item: paper.PathItem): number {
  if (item.className === 'CompoundPath') item.reorient(false, true);
  return Math.abs((item as paper.Path).area);
}

function combine(a: paper.PathItem, b: paper.PathItem, operation: BooleanOperation): paper.PathItem {
  switch (operation) {
    case 'unite':
      return a.unite(b, { insert: false });
    case 'intersect':
      return a.intersect(b, { insert: false });
    case 'subtract':
      return a.subtract(b, { insert: false });
    case 'exclude':
      return a.exclude(b, { insert: false });
  }
}

/** The operation folded from back to front over the sets; no contours for an empty result. */
export function booleanContours(operation: BooleanOperation, contourSets: readonly Contour[][]): Contour[] {
  return inPrivateScope(() => foldBoolean(operation, contourSets));
}

function foldBoolean(operation: BooleanOperation, contourSets: readonly Contour[][]): Contour[] {
  if (contourSets.length === 0) return [];
  let result: paper.PathItem = toPaper(contourSets[0]);
  for (let k = 1; k < contourSets.length; k++) result = combine(result, toPaper(contourSets[k]), operation);
  if (filledArea(result) < AREA_TOLERANCE) return [];
  return toContours(result);
}

/**
 * Splits a piece into separate regions: each sub-path's parent is the smallest larger
 * sub-path that holds an interior point of it; even depths are outer boundaries, and
 * each takes the odd-depth sub-paths directly inside it as holes.
 */
function splitRegions(piece: paper.PathItem): paper.Path[][] {
  const paths = subPaths(piece).filter((path) => path.segments.length > 0);
  if (paths.length <= 1) return paths.length === 1 ? [paths] : [];
  const areas = paths.map((path) => Math.abs(path.area));
  const parents = paths.map((path, a) => {
    const inside = path.interiorPoint;
    let parent = -1;
    paths.forEach((other, b) => {
      if (b === a || !(areas[b] > areas[a])) return;
      if (parent >= 0 && areas[b] >= areas[parent]) return;
      if (other.contains(inside)) parent = b;
    });
    return parent;
  });
  const depths = parents.map((_, a) => {
    let depth = 0;
    for (let p = parents[a]; p >= 0 && depth < paths.length; p = parents[p]) depth++;
    return depth;
  });
  const regions: paper.Path[][] = [];
  paths.forEach((path, a) => {
    if (depths[a] % 2 !== 0) return;
    const holes = paths.filter((_, h) => depths[h] % 2 === 1 && parents[h] === a);
    regions.push([path, ...holes]);
  });
  return regions;
}

/** Every separate piece of the sets' overlaps, each styled by the operand it came from. */
export function divideContours(contourSets: readonly Contour[][]): DividedRegion[] {
  return inPrivateScope(() => dividePieces(contourSets));
}

function dividePieces(contourSets: readonly Contour[][]): DividedRegion[] {
  if (contourSets.length === 0) return [];
  const nonEmpty = (item: paper.PathItem) => filledArea(item) >= AREA_TOLERANCE;
  let pieces: { item: paper.PathItem; source: number }[] = [{ item: toPaper(contourSets[0]), source: 0 }];
  let covered: paper.PathItem = toPaper(contourSets[0]);
  for (let k = 1; k < contourSets.length; k++) {
    const set = toPaper(contourSets[k]);
    const next: { item: paper.PathItem; source: number }[] = [];
    for (const piece of pieces) {
      next.push({ item: piece.item.subtract(set, { insert: false }), source: piece.source });
      next.push({ item: piece.item.intersect(set, { insert: false }), source: k });
    }
    next.push({ item: set.subtract(covered, { insert: false }), source: k });
    covered = covered.unite(set, { insert: false });
    pieces = next.filter((piece) => nonEmpty(piece.item));
  }
  const regions: DividedRegion[] = [];
  for (const piece of pieces) {
    for (const region of splitRegions(piece.item)) {
      const area = Math.abs(region[0].area) - region.slice(1).reduce((sum, hole) => sum + Math.abs(hole.area), 0);
      if (area < AREA_TOLERANCE) continue;
      regions.push({ contours: region.map(pathToContour), source: piece.source });
    }
  }
  return regions;
}

/** SVG path data read as one compound path: its sub-paths of at least 2 segments as contours. */
export function pathDataToContours(pathData: string): Contour[] {
  return inPrivateScope(() => toContours(readPathData(pathData), 2));
}

/** The engine of the editor's command environment. */
export const geometryEngine: GeometryEngine = {
  boolean: booleanContours,
  divide: divideContours,
};
