import paper from 'paper';
import { beforeAll, describe, expect, it } from 'vitest';
import { SceneBounds } from './sceneRaster';

beforeAll(() => {
  new paper.PaperScope().setup(new paper.Size(10, 10));
});

function stroked<T extends paper.Item>(item: T, width: number): T {
  item.strokeColor = new paper.Color('#000000');
  item.strokeWidth = width;
  item.miterLimit = 4;
  return item;
}

function rotated(item: paper.Item, degrees: number): paper.Item {
  item.rotate(degrees);
  return item;
}

function path(data: string, width: number): paper.Item {
  return stroked(new paper.CompoundPath({ pathData: data, insert: false, applyMatrix: false }), width);
}

describe('the boxes items are culled by', () => {
  // An item drawn outside its box would be left out of a redraw that only meets its edge.
  it.each<[string, () => paper.Item]>([
    ['a sharp miter', () => path('M0,0 L100,6 L0,12', 10)],
    ['a curve bulging past its anchors', () => path('M0,0 C40,-80 60,-80 100,0', 6)],
    ['an open path with a thick stroke', () => path('M10,10 L60,70', 20)],
    ['a rotated path', () => rotated(path('M0,0 L80,4 L0,8 Z', 8), 33)],
    ['a rotated, stroked rectangle', () => rotated(stroked(new paper.Shape.Rectangle({ rectangle: new paper.Rectangle(0, 0, 80, 30), insert: false }), 9), 20)],
    ['a stroked ellipse', () => stroked(new paper.Shape.Ellipse({ rectangle: new paper.Rectangle(5, 5, 60, 20), insert: false }), 7)],
    ['square ends on a plain open path', () => Object.assign(stroked(new paper.Path({ segments: [[0, 0], [50, 50]], insert: false }), 16), { strokeCap: 'square' })],
    ['round joins on a curve', () => Object.assign(path('M0,0 C30,60 70,60 100,0 L50,-40', 14), { strokeJoin: 'round' })],
    ['a compound whose contour is moved on its own', () => {
      const item = path('M0,0 L40,0 L20,30 Z M60,0 L90,0 L75,25 Z', 5);
      item.children[1].matrix = new paper.Matrix(1, 0, 0, 2, 30, -10);
      return item;
    }],
    ['a stroke that does not scale', () => Object.assign(rotated(path('M0,0 L80,4 L0,8 Z', 8), 10), { strokeScaling: false })],
    [
      'a group of a curve and a shape',
      () => {
        const group = new paper.Group({ insert: false, applyMatrix: false });
        group.addChildren([path('M0,0 C0,-50 50,-50 50,0', 12), stroked(new paper.Shape.Rectangle({ rectangle: new paper.Rectangle(40, 40, 10, 10), insert: false }), 3)]);
        group.matrix = new paper.Matrix(1.5, 0.3, -0.2, 0.8, 7, 9);
        return group;
      },
    ],
  ])('hold the whole stroke of %s', (_label, make) => {
    const item = make();
    const box = new SceneBounds().of(item);
    const exact = item.strokeBounds;
    expect(box.x).toBeLessThanOrEqual(exact.x);
    expect(box.y).toBeLessThanOrEqual(exact.y);
    expect(box.x + box.width).toBeGreaterThanOrEqual(exact.x + exact.width);
    expect(box.y + box.height).toBeGreaterThanOrEqual(exact.y + exact.height);
    // Grown by no more than a stroke's farthest reach past the handles (miter limit 4 here), with room for the transforms.
    const reach = 4 * (item.strokeWidth ?? 0) * 2;
    const loose = (item as unknown as { getBounds(options: object): paper.Rectangle }).getBounds({ stroke: true, handle: true }).expand(reach);
    expect(box.x).toBeGreaterThanOrEqual(loose.x);
    expect(box.y).toBeGreaterThanOrEqual(loose.y);
    expect(box.x + box.width).toBeLessThanOrEqual(loose.x + loose.width);
    expect(box.y + box.height).toBeLessThanOrEqual(loose.y + loose.height);
  });

  it('are found anew for an item and what holds it once forgotten', () => {
    const bounds = new SceneBounds();
    const child = stroked(new paper.Shape.Rectangle({ rectangle: new paper.Rectangle(0, 0, 10, 10), insert: false }), 2);
    const group = new paper.Group({ insert: false, applyMatrix: false });
    group.addChild(child);
    const before = bounds.ofChildren(group);
    child.translate(new paper.Point(50, 0));
    expect(bounds.ofChildren(group)).toEqual(before);
    bounds.forget(child);
    expect(bounds.ofChildren(group)?.x).toBeCloseTo((before?.x ?? 0) + 50);
  });
});
