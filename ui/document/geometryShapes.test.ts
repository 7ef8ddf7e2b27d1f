import { describe, expect, it } from 'vitest';
import type { EllipseNode, PathNode, RectNode } from './model';
import { KAPPA } from './geometry';
import { shapeToContours, shapeToRoundedContours } from './geometryShapes';

const common = { name: 'n', parentId: 'l', visible: true, locked: false, fill: null, stroke: null, opacity: 1 };
const rect = (extra: Partial<RectNode> = {}): RectNode => ({
  ...common,
  id: 'r',
  type: 'rect',
  x: 10,
  y: 20,
  width: 40,
  height: 20,
  rotation: 0,
  cornerRadius: 0,
  ...extra,
});
const ellipse = (extra: Partial<EllipseNode> = {}): EllipseNode => ({
  ...common,
  id: 'e',
  type: 'ellipse',
  x: 0,
  y: 0,
  width: 100,
  height: 50,
  rotation: 0,
  ...extra,
});

describe('shapeToContours', () => {
  it.each([
    [100, 10],
    [4, 4],
  ])('a 40 × 20 rect with cornerRadius %d puts radius %d on its four anchors', (cornerRadius, radius) => {
    expect(shapeToContours(rect({ cornerRadius }))).toEqual([
      {
        closed: true,
        anchors: [
          { x: 10, y: 20, cornerRadius: radius },
          { x: 50, y: 20, cornerRadius: radius },
          { x: 50, y: 40, cornerRadius: radius },
          { x: 10, y: 40, cornerRadius: radius },
        ],
      },
    ]);
  });

  it('leaves the radius key out of a sharp rect and turns a rotated one about its centre', () => {
    const [contour] = shapeToContours(rect({ rotation: 90 }));
    expect(contour.anchors.every((a) => !('cornerRadius' in a))).toBe(true);
    // Centre (30, 30): the top-left corner (10, 20) turns to (40, 10).
    expect(contour.anchors[0].x).toBeCloseTo(40, 9);
    expect(contour.anchors[0].y).toBeCloseTo(10, 9);
  });

  it('draws an ellipse as four anchors with κ handles', () => {
    const kx = 50 * KAPPA;
    const ky = 25 * KAPPA;
    expect(shapeToContours(ellipse())).toEqual([
      {
        closed: true,
        anchors: [
          { x: 50, y: 0, in: { x: -kx, y: 0 }, out: { x: kx, y: 0 } },
          { x: 100, y: 25, in: { x: 0, y: -ky }, out: { x: 0, y: ky } },
          { x: 50, y: 50, in: { x: kx, y: 0 }, out: { x: -kx, y: 0 } },
          { x: 0, y: 25, in: { x: 0, y: ky }, out: { x: 0, y: -ky } },
        ],
      },
    ]);
  });

  it('turns a rotated ellipse’s anchors about the centre and its handles as vectors', () => {
    const top = shapeToContours(ellipse({ rotation: 90 }))[0].anchors[0];
    expect(top.x).toBeCloseTo(75, 9);
    expect(top.y).toBeCloseTo(25, 9);
    expect(top.out!.x).toBeCloseTo(0, 9);
    expect(top.out!.y).toBeCloseTo(50 * KAPPA, 9);
  });

  it('gives a path its own contours', () => {
    const path: PathNode = { ...common, id: 'p', type: 'path', contours: [{ closed: false, anchors: [{ x: 1, y: 2 }] }] };
    expect(shapeToContours(path)).toBe(path.contours);
  });
});

describe('shapeToRoundedContours', () => {
  it('expands a rect’s corner radius into arcs', () => {
    const [contour] = shapeToRoundedContours(rect({ cornerRadius: 5 }));
    expect(contour.anchors).toHaveLength(8);
    expect(contour.anchors[0]).toMatchObject({ x: 10, y: 25 });
  });
});
