import { describe, expect, it } from 'vitest';
import type { Anchor, Contour, Point } from './model';
import {
  allAnchorRefs,
  anchorAt,
  cornerFrame,
  deleteAnchors,
  dragHandle,
  moveAnchors,
  nearestPointOnContours,
  setCornerRadius,
  splitSegmentAt,
  toggleAnchorSmooth,
  validAnchorRefs,
} from './geometryAnchors';

const open = (...anchors: Anchor[]): Contour => ({ closed: false, anchors });
const closed = (...anchors: Anchor[]): Contour => ({ closed: true, anchors });
const bend = open({ x: 0, y: 0 }, { x: 10, y: 0, cornerRadius: 2 }, { x: 10, y: 10 });
const close = (p: Point) => ({ x: expect.closeTo(p.x, 9), y: expect.closeTo(p.y, 9) });

function cubicAt(a: Anchor, b: Anchor, t: number): Point {
  const p = [a, { x: a.x + (a.out?.x ?? 0), y: a.y + (a.out?.y ?? 0) }, { x: b.x + (b.in?.x ?? 0), y: b.y + (b.in?.y ?? 0) }, b];
  const m = 1 - t;
  const w = [m * m * m, 3 * m * m * t, 3 * m * t * t, t * t * t];
  return { x: p.reduce((s, q, i) => s + q.x * w[i], 0), y: p.reduce((s, q, i) => s + q.y * w[i], 0) };
}

describe('anchor references', () => {
  const contours = [bend, open({ x: 5, y: 5 })];

  it('keep only refs to existing anchors', () => {
    const refs = [
      { contour: 0, index: 2 },
      { contour: 0, index: 3 },
      { contour: 1, index: -1 },
      { contour: 2, index: 0 },
      { contour: 0, index: 0.5 },
    ];
    expect(validAnchorRefs(contours, refs)).toEqual([{ contour: 0, index: 2 }]);
    expect(anchorAt(contours, { contour: 1, index: 0 })).toEqual({ x: 5, y: 5 });
  });

  it('list every anchor in order', () => {
    expect(allAnchorRefs(contours)).toEqual([
      { contour: 0, index: 0 },
      { contour: 0, index: 1 },
      { contour: 0, index: 2 },
      { contour: 1, index: 0 },
    ]);
  });
});

describe('moveAnchors and deleteAnchors', () => {
  it('moves each referenced anchor once, handles staying relative', () => {
    const contours = [open({ x: 0, y: 0, out: { x: 1, y: 1 } }, { x: 10, y: 0 })];
    const ref = { contour: 0, index: 0 };
    expect(moveAnchors(contours, [ref, ref], { x: 2, y: 3 })[0].anchors[0]).toEqual({ x: 2, y: 3, out: { x: 1, y: 1 } });
  });

  it('removes a contour left with fewer than two anchors and keeps the others', () => {
    const other = open({ x: 0, y: 0 });
    const result = deleteAnchors([bend, open({ x: 1, y: 1 }, { x: 2, y: 2 }), other], [
      { contour: 0, index: 1 },
      { contour: 1, index: 0 },
    ]);
    expect(result).toEqual([open({ x: 0, y: 0 }, { x: 10, y: 10 }), other]);
  });
});

describe('cornerFrame', () => {
  it.each<[string, Contour, number, boolean]>([
    ['the middle of an open contour', bend, 1, true],
    ['an end of an open contour', bend, 0, false],
    ['a closed contour of two anchors', closed({ x: 0, y: 0 }, { x: 10, y: 0 }), 0, false],
    ['any anchor of a closed triangle', closed({ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 0, y: 10 }), 0, true],
    ['a smooth anchor', open({ x: 0, y: 0 }, { x: 10, y: 0, in: { x: -1, y: 0 } }, { x: 10, y: 10 }), 1, false],
  ])('%s: frame %s', (_name, contour, index, hasFrame) => {
    expect(cornerFrame([contour], { contour: 0, index }) !== null).toBe(hasFrame);
  });
});

describe('toggleAnchorSmooth', () => {
  it('turns a smooth anchor into a corner', () => {
    const contours = [open({ x: 0, y: 0 }, { x: 10, y: 0, in: { x: -3, y: 0 }, out: { x: 3, y: 0 } }, { x: 20, y: 0 })];
    expect(toggleAnchorSmooth(contours, { contour: 0, index: 1 })[0].anchors[1]).toEqual({ x: 10, y: 0 });
  });

  it('gives a corner handles along its neighbours, a third of each edge long, and drops its radius', () => {
    const anchor = toggleAnchorSmooth([bend], { contour: 0, index: 1 })[0].anchors[1];
    const d = Math.SQRT1_2;
    expect(anchor).toEqual({ x: 10, y: 0, in: close({ x: (-d * 10) / 3, y: (-d * 10) / 3 }), out: close({ x: (d * 10) / 3, y: (d * 10) / 3 }) });
  });

  it.each<[string, Contour, number, Partial<Anchor>]>([
    ['an open end gets only the handle toward its neighbour', bend, 0, { out: close({ x: 10 / 3, y: 0 }) }],
    ['coincident neighbours give the direction (1, 0)', closed({ x: 5, y: 5 }, { x: 0, y: 0 }, { x: 5, y: 5 }), 1, { out: close({ x: 7.071067811865476 / 3, y: 0 }) }],
  ])('%s', (_name, contour, index, expected) => {
    expect(toggleAnchorSmooth([contour], { contour: 0, index })[0].anchors[index]).toMatchObject(expected);
  });

  it('leaves a lone anchor of an open contour alone', () => {
    const contours = [open({ x: 1, y: 1 })];
    expect(toggleAnchorSmooth(contours, { contour: 0, index: 0 })).toEqual(contours);
  });
});

describe('dragHandle', () => {
  const smooth = open({ x: 0, y: 0 }, { x: 10, y: 0, in: { x: -10, y: 0 }, out: { x: 5, y: 0 }, cornerRadius: 1 }, { x: 20, y: 0 });
  const ref = { contour: 0, index: 1 };

  it.each<[string, Contour, boolean, Partial<Anchor>]>([
    ['mirrors the opposite handle and keeps its length', smooth, false, { out: { x: 0, y: 3 }, in: close({ x: 0, y: -10 }) }],
    ['keeps the opposite handle when independent', smooth, true, { out: { x: 0, y: 3 }, in: { x: -10, y: 0 } }],
    ['leaves a zero opposite handle zero', open({ x: 0, y: 0 }, { x: 10, y: 0, in: { x: 0, y: 0 } }, { x: 20, y: 0 }), false, { out: { x: 0, y: 3 }, in: { x: 0, y: 0 } }],
  ])('%s', (_name, contour, independent, expected) => {
    const anchor = dragHandle([contour], ref, 'out', { x: 0, y: 3 }, independent)[0].anchors[1];
    expect(anchor).toMatchObject(expected);
    expect('cornerRadius' in anchor).toBe(false);
  });
});

describe('setCornerRadius', () => {
  it('sets the radius only where the corner can round, and removes it for 0', () => {
    const refs = allAnchorRefs([bend]);
    expect(setCornerRadius([bend], refs, 4)[0].anchors.map((a) => a.cornerRadius)).toEqual([undefined, 4, undefined]);
    expect('cornerRadius' in setCornerRadius([bend], refs, 0)[0].anchors[1]).toBe(false);
  });
});

describe('nearestPointOnContours', () => {
  it('projects onto a straight segment, clamped to its ends', () => {
    expect(nearestPointOnContours([bend], { x: 4, y: -3 })).toEqual({ contour: 0, segment: 0, t: 0.4, point: { x: 4, y: 0 }, distance: 3 });
    expect(nearestPointOnContours([bend], { x: -5, y: 0 })).toMatchObject({ segment: 0, t: 0, distance: 5 });
  });

  it('finds the nearest point of a curve', () => {
    const arch = open({ x: 0, y: 0, out: { x: 0, y: -10 } }, { x: 10, y: 0, in: { x: 0, y: -10 } });
    const hit = nearestPointOnContours([arch], { x: 5, y: -20 })!;
    expect(hit.t).toBeCloseTo(0.5, 6);
    expect(hit.point.x).toBeCloseTo(5, 5);
    expect(hit.point.y).toBeCloseTo(-7.5, 5);
    expect(hit.distance).toBeCloseTo(12.5, 6);
  });

  it('keeps the earlier segment on a tie and includes closing segments', () => {
    const square = closed({ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 10 }, { x: 0, y: 10 });
    expect(nearestPointOnContours([square], { x: 10, y: 0 })).toMatchObject({ segment: 0, t: 1 });
    expect(nearestPointOnContours([square], { x: -1, y: 5 })).toMatchObject({ segment: 3 });
  });

  it('is null without segments', () => {
    expect(nearestPointOnContours([closed({ x: 0, y: 0 }), open({ x: 1, y: 1 })], { x: 0, y: 0 })).toBeNull();
  });
});

describe('splitSegmentAt', () => {
  it('inserts the midpoint of a straight segment without handles', () => {
    expect(splitSegmentAt([bend], 0, 0, 0.5)).toEqual({
      contours: [open({ x: 0, y: 0 }, { x: 5, y: 0 }, { x: 10, y: 0, cornerRadius: 2 }, { x: 10, y: 10 })],
      ref: { contour: 0, index: 1 },
    });
  });

  it('appends the new anchor after the last one for a closing segment', () => {
    const triangle = closed({ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 0, y: 10 });
    const { contours, ref } = splitSegmentAt([triangle], 0, 2, 0.5);
    expect(ref).toEqual({ contour: 0, index: 3 });
    expect(contours[0].anchors[3]).toEqual({ x: 0, y: 5 });
  });

  it('keeps the shape of a curve', () => {
    const a: Anchor = { x: 0, y: 0, out: { x: 3, y: -12 } };
    const b: Anchor = { x: 10, y: 2, in: { x: 1, y: -8 } };
    const t = 0.3;
    const [p, s, q] = splitSegmentAt([open(a, b)], 0, 0, t).contours[0].anchors;
    expect(s).toMatchObject(close(cubicAt(a, b, t)));
    for (const u of [0.25, 0.5, 0.75]) {
      expect(cubicAt(p, s, u)).toEqual(close(cubicAt(a, b, u * t)));
      expect(cubicAt(s, q, u)).toEqual(close(cubicAt(a, b, t + u * (1 - t))));
    }
  });

  it('refuses a segment that does not exist', () => {
    expect(() => splitSegmentAt([bend], 0, 2, 0.5)).toThrow();
  });
});
