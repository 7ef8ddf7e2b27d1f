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
