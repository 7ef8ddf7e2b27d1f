// Font outlines are filled by the non-zero rule, but a path node is filled even-odd: where two
// contours of one glyph overlap (strokes drawn over each other, a contour repeated), even-odd
// would punch a hole. Such glyphs are redrawn as the outline of their non-zero area first.

import paper from 'paper';
import { contoursToPathData } from '../document/geometryPathData';
import type { Anchor, Point } from '../document/model';

let scope: paper.PaperScope | null = null;

// A private scope, so that the canvas renderer's project never sees these paths.
function paperScope(): paper.PaperScope {
  if (!scope) {
    scope = new paper.PaperScope();
    scope.setup(new scope.Size(1, 1));
  }
  scope.activate();
  return scope;
}

function round3(v: number): number {
  return Math.round(v * 1000) / 1000 + 0;
}

function roundedHandle(p: paper.Point): Point | undefined {
  const x = round3(p.x);
  const y = round3(p.y);
  return x === 0 && y === 0 ? undefined : { x, y };
}

function ringOf(path: paper.Path): Anchor[] {
  return path.segments.map((segment) => {
    const anchor: Anchor = { x: round3(segment.point.x), y: round3(segment.point.y) };
    const inHandle = roundedHandle(segment.handleIn);
    const outHandle = roundedHandle(segment.handleOut);
    if (inHandle) anchor.in = inHandle;
    if (outHandle) anchor.out = outHandle;
    return anchor;
  });
}

function subPaths(item: paper.PathItem): paper.Path[] {
  return item.className === 'CompoundPath' ? (item.children as paper.Path[]) : [item as paper.Path];
}

// Without crossings or shared edges, even-odd and non-zero agree unless some contour lies
// inside another without changing the fill (same direction): non-zero reorientation drops it.
function evenOddAgrees(glyph: paper.CompoundPath): boolean {
  const overlapping = glyph.getIntersections().some((location) => location.isCrossing() || location.hasOverlap());
  if (overlapping) return false;
  const kept = glyph.clone({ insert: false }) as paper.CompoundPath;
  kept.reorient(true, true);
  return kept.children.length === glyph.children.length;
}

/**
 * The glyph's rings, unchanged when even-odd filling already shows the glyph's non-zero area;
 * otherwise the outline of that area (overlaps merged), rounded to 3 decimals.
 */
export function mergeGlyphContours(rings: readonly Anchor[][]): Anchor[][] {
  if (rings.length === 0) return [];
  const s = paperScope();
  try {
    const pathData = contoursToPathData(rings.map((anchors) => ({ closed: true, anchors })));
    const glyph = new s.CompoundPath({ pathData, fillRule: 'nonzero', insert: false });
    if (evenOddAgrees(glyph)) return rings.map((ring) => [...ring]);
    // Uniting the glyph with itself resolves it under its own (non-zero) rule.
    const merged = subPaths(glyph.unite(glyph, { insert: false }))
      .map(ringOf)
      .filter((ring) => ring.length >= 2);
    // A glyph without area (a hairline ring) draws nothing either way; its rings keep the path valid.
    return merged.length > 0 ? merged : rings.map((ring) => [...ring]);
  } finally {
    paper.activate();
  }
}
