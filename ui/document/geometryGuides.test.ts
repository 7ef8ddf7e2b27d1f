import { describe, expect, it } from 'vitest';
import type { Guide, GuideCorner, GuideKind } from './model';
import { PHI } from './geometry';
import { fitRatioBox, guideFrame, guideGeometry, guideRatio, isRatio } from './geometryGuides';

function guide(kind: GuideKind, width: number, height: number, corner: GuideCorner = 'bottomRight'): Guide {
  return { id: 'g', kind, x: 100, y: 200, width, height, corner, visible: true, locked: false };
}

describe('grid guides', () => {
  it('draw two vertical lines, two horizontal lines and their four crossings', () => {
    const g = guideGeometry(guide('thirds', 90, 60));
    expect(g.lines).toEqual([
      [{ x: 130, y: 200 }, { x: 130, y: 260 }],
      [{ x: 160, y: 200 }, { x: 160, y: 260 }],
      [{ x: 100, y: 220 }, { x: 190, y: 220 }],
      [{ x: 100, y: 240 }, { x: 190, y: 240 }],
    ]);
    expect(g.points).toEqual([
      { x: 130, y: 220 },
      { x: 160, y: 220 },
      { x: 130, y: 240 },
      { x: 160, y: 240 },
    ]);
    expect(g.curve).toBeNull();
  });

  it.each<[GuideKind, number]>([
    ['golden', 1 / (1 + PHI)],
    ['silver', 1 / (1 + Math.SQRT2)],
  ])('%s lines lie at fraction %d of the box', (kind, f) => {
    const g = guideGeometry(guide(kind, 100, 100));
    expect(g.lines[0][0].x).toBeCloseTo(100 + 100 * f, 9);
    expect(g.lines[1][0].x).toBeCloseTo(100 + 100 * (1 - f), 9);
  });
});

describe('dynamic guide', () => {
  it('draws both diagonals and each corner’s perpendicular through the far diagonal to the box side', () => {
    const g = guideGeometry({ ...guide('dynamic', 20, 10), x: 0, y: 0 });
    expect(g.lines).toHaveLength(6);
    expect(g.lines[0]).toEqual([{ x: 0, y: 0 }, { x: 20, y: 10 }]);
    expect(g.lines[1]).toEqual([{ x: 20, y: 0 }, { x: 0, y: 10 }]);
    const [from, to] = g.lines[2];
    expect(from).toEqual({ x: 0, y: 0 });
    expect(to.x).toBeCloseTo(5, 9);
    expect(to.y).toBeCloseTo(10, 9);
    expect(g.points[0].x).toBeCloseTo(4, 9);
    expect(g.points[0].y).toBeCloseTo(8, 9);
    // Every perpendicular ends on the box outline.
    for (const [, end] of g.lines.slice(2)) {
      const onSide = [end.x - 0, end.x - 20, end.y - 0, end.y - 10].some((d) => Math.abs(d) < 1e-9);
      expect(onSide).toBe(true);
    }
  });
});

describe('spiral guides', () => {
  it.each<[GuideCorner, boolean, boolean]>([
    ['bottomRight', true, true],
    ['bottomLeft', false, true],
    ['topRight', true, false],
    ['topLeft', false, false],
  ])('put the eye toward %s in landscape and portrait', (corner, right, bottom) => {
    for (const [w, h] of [
      [1618, 1000],
      [1000, 1618],
    ]) {
      for (const kind of ['spiral', 'silverSpiral'] as const) {
        const [eye] = guideGeometry(guide(kind, w, h, corner)).points;
        expect(eye.x > 100 + w / 2).toBe(right);
        expect(eye.y > 200 + h / 2).toBe(bottom);
      }
    }
  });

  it.each<GuideKind>(['spiral', 'silverSpiral'])('%s has 12 cut lines and 289 curve points inside the box', (kind) => {
    const g = guideGeometry(guide(kind, 1618, 1000));
    expect(g.lines).toHaveLength(12);
    expect(g.curve).toHaveLength(289);
    for (const p of g.curve!) {
      expect(p.x).toBeGreaterThanOrEqual(100 - 1e-9);
      expect(p.x).toBeLessThanOrEqual(1718 + 1e-9);
      expect(p.y).toBeGreaterThanOrEqual(200 - 1e-9);
      expect(p.y).toBeLessThanOrEqual(1200 + 1e-9);
    }
  });

  it('turns the figure a quarter in a portrait box', () => {
    const [landscapeCut] = guideGeometry(guide('spiral', 1618, 1000)).lines;
    const [portraitCut] = guideGeometry(guide('spiral', 1000, 1618)).lines;
    expect(landscapeCut[0].x).toBeCloseTo(landscapeCut[1].x, 9);
    expect(portraitCut[0].y).toBeCloseTo(portraitCut[1].y, 9);
    // The first cut takes a square off the golden rectangle.
    expect(Math.abs(landscapeCut[0].y - landscapeCut[1].y)).toBeCloseTo(1000, 9);
  });
});

describe('guide frames', () => {
  it.each<[GuideKind, number | null]>([
    ['spiral', PHI],
    ['silverSpiral', Math.SQRT2],
    ['thirds', null],
    ['dynamic', null],
  ])('%s needs ratio %s', (kind, ratio) => {
    expect(guideRatio(kind)).toBe(ratio);
  });

  it.each([
    [{ x: 0, y: 0, width: 200, height: 100 }, { x: (200 - 100 * PHI) / 2, y: 0, width: 100 * PHI, height: 100 }],
    [{ x: 0, y: 0, width: 100, height: 200 }, { x: 0, y: (200 - 100 * PHI) / 2, width: 100, height: 100 * PHI }],
    [{ x: 0, y: 0, width: 150, height: 100 }, { x: 0, y: (100 - 150 / PHI) / 2, width: 150, height: 150 / PHI }],
  ])('fitRatioBox centres the largest golden box of %j', (box, fitted) => {
    const result = fitRatioBox(box, PHI);
    expect(result.x).toBeCloseTo(fitted.x, 9);
    expect(result.y).toBeCloseTo(fitted.y, 9);
    expect(result.width).toBeCloseTo(fitted.width, 9);
    expect(result.height).toBeCloseTo(fitted.height, 9);
  });

  it('fits only spiral boxes that are not already at their ratio', () => {
    const wide = { x: 0, y: 0, width: 200, height: 100 };
    const nearlyGolden = { x: 0, y: 0, width: 161.9, height: 100 };
    expect(isRatio(nearlyGolden, PHI)).toBe(true);
    expect(isRatio(wide, PHI)).toBe(false);
    expect(guideFrame('spiral', nearlyGolden)).toBe(nearlyGolden);
    expect(guideFrame('thirds', wide)).toBe(wide);
    expect(guideFrame('spiral', wide).width).toBeCloseTo(100 * PHI, 9);
  });
});
