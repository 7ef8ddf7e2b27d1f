import paper from 'paper';
import { beforeAll, describe, expect, it } from 'vitest';
import type { Box } from '../document/geometry';
import { SceneBounds, mergeOverlapping, sceneBounds } from './sceneRaster';
import { buildShapeItem } from './sceneNodes';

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

// Items whose pixels reach past their anchors, as the plain shapes' boxes must cover them.
const REACHING: [string, () => paper.Item][] = [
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
];

describe('the boxes items are culled by', () => {
  // An item drawn outside its box would be left out of a redraw that only meets its edge.
  it.each<[string, () => paper.Item]>(REACHING)('hold the whole stroke of %s', (_label, make) => {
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

describe('the region an edit marks', () => {
  // A changed item's pixels outside its region would stay as they were until the next full redraw.
  it.each<[string, () => paper.Item]>([
    ...REACHING,
    [
      'a path node drawn as a contour item',
      () =>
        buildShapeItem({
          id: 'p', name: 'p', parentId: 'l', visible: true, locked: false, type: 'path', fill: '#E56D35', stroke: { color: '#000000', width: 9 }, opacity: 1,
          contours: [{ closed: false, anchors: [{ x: 0, y: 0 }, { x: 100, y: 6, out: { x: 20, y: 30 } }, { x: 0, y: 12 }] }],
        })!,
    ],
  ])('holds the whole stroke of %s in a transformed group in another', (_label, make) => {
    const item = make();
    const layer = new paper.Layer({ insert: false });
    const group = new paper.Group({ insert: false, applyMatrix: false });
    group.addChild(item);
    group.matrix = new paper.Matrix(0.7, 0.4, -0.3, 1.6, -20, 35);
    const outer = new paper.Group({ insert: false, applyMatrix: false });
    outer.addChild(group);
    outer.matrix = new paper.Matrix(1.2, -0.5, 0.3, 0.8, 15, -40);
    layer.addChild(outer);
    const region = sceneBounds(item)!;
    const exact = outer.strokeBounds;
    expect(region.x).toBeLessThanOrEqual(exact.x);
    expect(region.y).toBeLessThanOrEqual(exact.y);
    expect(region.x + region.width).toBeGreaterThanOrEqual(exact.x + exact.width);
    expect(region.y + region.height).toBeGreaterThanOrEqual(exact.y + exact.height);
  });
});

describe('the region a plain shape marks', () => {
  it('is its rectangle through every matrix above it, no larger', () => {
    const item = new paper.Shape.Rectangle({ rectangle: new paper.Rectangle(10, -5, 40, 25), fillColor: '#000000', insert: false });
    const layer = new paper.Layer({ insert: false });
    let holder: paper.Item = item;
    for (const m of [new paper.Matrix(0.7, 0.4, -0.3, 1.6, -20, 35), new paper.Matrix(1.2, -0.5, 0.3, 0.8, 15, -40), new paper.Matrix(1, 0, 0, 1, 300, 200)]) {
      const group = new paper.Group({ insert: false, applyMatrix: false });
      group.addChild(holder);
      group.matrix = m;
      holder = group;
    }
    layer.addChild(holder);
    const region = sceneBounds(item)!;
    const exact = holder.bounds;
    for (const [got, want] of [[region.x, exact.x], [region.y, exact.y], [region.width, exact.width], [region.height, exact.height]]) expect(got).toBeCloseTo(want, 9);
  });
});

// The layer's children the grid search finds in 40 places across it are those a walk over all of them finds.
function expectSearchIsAWalk(layer: paper.Group, bounds: SceneBounds): void {
  for (let i = 0; i < 40; i++) {
    const local = { x: (i * 131) % 1900, y: (i * 97) % 1400, width: 60, height: 45 };
    const walked = layer.children.filter((child) => {
      const b = bounds.of(child);
      return b.x <= local.x + local.width && local.x <= b.x + b.width && b.y <= local.y + local.height && local.y <= b.y + b.height;
    });
    expect(bounds.childrenMeeting(layer, local)?.map((item) => item.index)).toEqual(walked.map((item) => item.index));
  }
}

describe('the children of a layer found by place', () => {
  // A deterministic stream of numbers in [0, 1).
  function numbers(seed: number): () => number {
    let state = seed;
    return () => {
      state = (state * 1103515245 + 12345) % 2147483648;
      return state / 2147483648;
    };
  }

  it('are the children a walk over all of them finds, in stacking order, through moves, swaps, removals, additions and restacks', () => {
    const next = numbers(7);
    const box = (w = 4 + next() * 30) => new paper.Shape.Rectangle({ rectangle: new paper.Rectangle(next() * 2000, next() * 1500, w, 4 + next() * 30), insert: false });
    const layer = new paper.Group({ insert: false, applyMatrix: false });
    layer.addChildren(Array.from({ length: 600 }, () => box()));
    // A few that span most of the layer sit in every search.
    layer.insertChild(100, box(1800));
    const bounds = new SceneBounds();
    const walk = (local: Box) => layer.children.filter((child) => {
      const b = bounds.of(child);
      return b.x <= local.x + local.width && local.x <= b.x + b.width && b.y <= local.y + local.height && local.y <= b.y + b.height;
    });
    // Each edit answers the places it touched, where a stale grid would be wrong.
    const placeOf = (item: paper.Item): Box => ({ ...bounds.of(item) });
    const edits: [string, () => Box[]][] = [
      ['move', () => {
        const item = layer.children[Math.floor(next() * layer.children.length)];
        const before = placeOf(item);
        bounds.forget(item);
        item.translate(new paper.Point(next() * 600 - 300, next() * 600 - 300));
        bounds.forget(item);
        return [before, placeOf(item)];
      }],
      ['swap', () => {
        const item = layer.children[Math.floor(next() * layer.children.length)];
        const before = placeOf(item);
        const fresh = box();
        bounds.forget(item);
        item.replaceWith(fresh);
        bounds.forget(fresh);
        return [before, placeOf(fresh)];
      }],
      ['remove', () => {
        const item = layer.children[Math.floor(next() * layer.children.length)];
        const before = placeOf(item);
        bounds.forget(item);
        item.remove();
        return [before];
      }],
      ['add on top', () => {
        const fresh = box();
        layer.addChild(fresh);
        bounds.forget(fresh);
        return [placeOf(fresh)];
      }],
      ['restack', () => {
        const order = layer.children.slice().reverse();
        bounds.forget(layer);
        layer.removeChildren();
        layer.addChildren(order);
        return [placeOf(order[0])];
      }],
      ['add without a word', () => {
        const fresh = box();
        layer.insertChild(Math.floor(next() * layer.children.length), fresh);
        return [placeOf(fresh)];
      }],
    ];
    let searched = 0;
    let checked = 0;
    for (let round = 0; round < 600; round++) {
      // Mostly moves and swaps, which change no count.
      const pick = next();
      const [name, edit] = pick < 0.4 ? edits[0] : pick < 0.7 ? edits[1] : edits[2 + Math.floor(((pick - 0.7) / 0.3) * 4)];
      const places = edit();
      places.push({ x: next() * 2000, y: next() * 1500, width: 10 + next() * 150, height: 10 + next() * 150 });
      for (const local of places) {
        checked++;
        const found = bounds.childrenMeeting(layer, local);
        if (found === null) continue;
        searched++;
        expect([round, name, found.map((item) => item.index)]).toEqual([round, name, walk(local).map((item) => item.index)]);
      }
    }
    // The regions are small against the layer: nearly every one was searched by place.
    expect(searched).toBeGreaterThan(checked * 0.9);
    expect(bounds.childrenMeeting(layer, { x: -10, y: -10, width: 2100, height: 1600 })).toBeNull();
  });

  it.each<[string, (layer: paper.Group, bounds: SceneBounds, fresh: () => paper.Item) => void]>([
    ['nothing', () => {}],
    ['a move', (layer, bounds) => {
      const item = layer.children[layer.children.length - 7];
      bounds.forget(item);
      item.translate(new paper.Point(-900, 300));
      bounds.forget(item);
    }],
    ['a removal', (layer, bounds) => {
      const item = layer.children[3];
      bounds.forget(item);
      item.remove();
    }],
    ['an addition on top', (layer, bounds, fresh) => {
      const item = fresh();
      layer.addChild(item);
      bounds.forget(item);
    }],
    ['a restack', (layer, bounds) => {
      const order = layer.children.slice().reverse();
      bounds.forget(layer);
      layer.removeChildren();
      layer.addChildren(order);
    }],
  ])('are placed a share a step ahead of a search, with %s between two steps', (_label, edit) => {
    let at = 0;
    const fresh = () => {
      at++;
      return new paper.Shape.Rectangle({ rectangle: new paper.Rectangle((at * 37) % 2000, (at * 53) % 1500, 12, 9), insert: false });
    };
    const layer = new paper.Group({ insert: false, applyMatrix: false });
    layer.addChildren(Array.from({ length: 1500 }, fresh));
    const bounds = new SceneBounds();
    const steps = bounds.prepareSteps(layer);
    let count = 0;
    for (const _ of steps) if (++count === 2) edit(layer, bounds, fresh);
    // Several steps, not all the children at once (a restack drops the grid: the search builds it).
    expect(count).toBeGreaterThan(_label === 'a restack' ? 1 : 3);
    expectSearchIsAWalk(layer, bounds);
  });

  it('are placed again a share a step when many were forgotten since the grid was made', () => {
    const rect = (i: number) => new paper.Shape.Rectangle({ rectangle: new paper.Rectangle((i * 37) % 2000, (i * 53) % 1500, 12, 9), insert: false });
    const layer = new paper.Group({ insert: false, applyMatrix: false });
    layer.addChildren(Array.from({ length: 1500 }, (_, i) => rect(i)));
    const bounds = new SceneBounds();
    bounds.prepare(layer);
    // A batch's new items on top and a few moved ones, each forgotten.
    for (let i = 0; i < 1200; i++) {
      const item = rect(i * 7 + 3);
      layer.addChild(item);
      bounds.forget(item);
    }
    for (const item of layer.children.slice(10, 20)) {
      bounds.forget(item);
      item.translate(new paper.Point(500, -200));
      bounds.forget(item);
    }
    let count = 0;
    for (const _ of bounds.prepareSteps(layer)) count++;
    expect(count).toBeGreaterThan(3);
    expectSearchIsAWalk(layer, bounds);
  });

  it('are left to a walk below the layer size that pays', () => {
    const layer = new paper.Group({ insert: false, applyMatrix: false });
    layer.addChildren(Array.from({ length: 10 }, (_, i) => new paper.Shape.Rectangle({ rectangle: new paper.Rectangle(i * 20, 0, 10, 10), insert: false })));
    expect(new SceneBounds().childrenMeeting(layer, { x: 0, y: 0, width: 5, height: 5 })).toBeNull();
    expect(new SceneBounds(1).childrenMeeting(layer, { x: 0, y: 0, width: 5, height: 5 })?.map((item) => item.index)).toEqual([0]);
  });
});

describe('the changed regions drawn', () => {
  const box = (x: number, y: number, width: number, height: number): Box => ({ x, y, width, height });
  it.each<[string, Box[], Box[]]>([
    ['a nudged shape: where it was and where it is', [box(0, 0, 10, 10), box(2, 1, 10, 10)], [box(0, 0, 12, 11)]],
    ['apart', [box(0, 0, 10, 10), box(50, 0, 10, 10)], [box(0, 0, 10, 10), box(50, 0, 10, 10)]],
    ['crossing bars, whose union is larger than both', [box(0, 45, 100, 10), box(45, 0, 10, 100)], [box(0, 45, 100, 10), box(45, 0, 10, 100)]],
    ['a chain merged step by step', [box(0, 0, 10, 10), box(8, 0, 10, 10), box(16, 0, 10, 10)], [box(0, 0, 26, 10)]],
  ])('%s', (_, regions, merged) => {
    expect(mergeOverlapping(regions)).toEqual(merged);
  });
});
