import paper from 'paper';
import { beforeAll, describe, expect, it } from 'vitest';
import type { Contour, PathNode } from '../document/model';
import { contoursOf } from './contourItem';
import { drawItem, plainItemBox } from './leafDrawing';
import { applyPaint, buildShapeItem, compoundPathOf, newGroup } from './sceneNodes';
import { drawParam, drawn } from './testCanvasContext';

let scope: paper.PaperScope;

beforeAll(() => {
  scope = new paper.PaperScope();
  scope.setup(new paper.Size(400, 400));
});

const c = (closed: boolean, anchors: Contour['anchors']): Contour => ({ closed, anchors });

function pathNode(contours: Contour[], paint: Partial<PathNode> = {}): PathNode {
  return { id: 'p', name: 'p', parentId: 'l', visible: true, locked: false, type: 'path', fill: '#E56D35', stroke: { color: '#000000', width: 2 }, opacity: 1, contours, ...paint };
}

// The item a path was drawn with before contour items: the compound path with the node's paint.
function compoundItem(node: PathNode): paper.Item {
  const item = compoundPathOf(node.contours);
  applyPaint(item, node);
  return item;
}

type Extra = (item: paper.Item) => void;

const transform: Extra = (item) => item.transform(new paper.Matrix(1.2, 0.3, -0.4, 0.9, 15, -6));
const joins: Extra = (item) => Object.assign(item, { strokeJoin: 'round', strokeCap: 'square' });

// Shapes, paints and transforms a path node's item meets.
const cases: [string, PathNode, Extra?][] = [
  ['a closed triangle with handles', pathNode([c(true, [{ x: 10, y: 10 }, { x: 60, y: 10, out: { x: 10, y: 10 } }, { x: 30, y: 70, in: { x: 10, y: 0 } }])])],
  ['an open curve, thick stroke alone', pathNode([c(false, [{ x: 5, y: 50, out: { x: 20, y: -60 } }, { x: 90, y: 50, in: { x: -20, y: -60 } }, { x: 120, y: 80 }])], { fill: null, stroke: { color: '#123456', width: 12 } })],
  ['a sharp miter', pathNode([c(false, [{ x: 0, y: 0 }, { x: 100, y: 6 }, { x: 0, y: 12 }])], { stroke: { color: '#000000', width: 10 } })],
  ['a compound with a hole', pathNode([c(true, [{ x: 0, y: 0 }, { x: 80, y: 0 }, { x: 80, y: 80 }, { x: 0, y: 80 }]), c(true, [{ x: 20, y: 20 }, { x: 60, y: 20 }, { x: 60, y: 60 }, { x: 20, y: 60 }])])],
  ['rounded corners, fill alone', pathNode([c(true, [{ x: 0, y: 0, cornerRadius: 8 }, { x: 70, y: 0, cornerRadius: 8 }, { x: 70, y: 50 }, { x: 0, y: 50, cornerRadius: 12 }])], { stroke: null })],
  ['single anchors and an empty contour', pathNode([c(true, [{ x: 5, y: 5 }]), c(false, []), c(true, [{ x: 10, y: 10 }, { x: 50, y: 10 }, { x: 30, y: 40 }])])],
  ['a transformed curve', pathNode([c(true, [{ x: 10, y: 10, in: { x: -5, y: 5 } }, { x: 70, y: 20 }, { x: 40, y: 60, out: { x: 0, y: 9 } }])], { stroke: { color: '#000000', width: 5 } }), transform],
  ['round joins and square ends', pathNode([c(false, [{ x: 0, y: 0 }, { x: 40, y: 40, out: { x: 10, y: 0 } }, { x: 80, y: 0 }])], { stroke: { color: '#000000', width: 9 } }), joins],
  ['a transparent stroke alone', pathNode([c(true, [{ x: 0, y: 0 }, { x: 50, y: 0 }, { x: 25, y: 40 }])], { fill: null, opacity: 0.4 })],
];

function pair(node: PathNode, extra?: Extra): [paper.Item, paper.Item] {
  const light = buildShapeItem(node);
  const reference = compoundItem(node);
  extra?.(light);
  extra?.(reference);
  return [light, reference];
}

const rectOf = (r: paper.Rectangle) => [r.x, r.y, r.width, r.height];

describe('a path node drawn as a contour item', () => {
  it('is a contour item holding its segments', () => {
    expect(contoursOf(buildShapeItem(cases[0][1]))).not.toBeNull();
    expect(contoursOf(compoundPathOf(cases[0][1].contours))).toBeNull();
  });

  it.each(cases)('%s: has the bounds of the compound path', (_, node, extra) => {
    const [light, reference] = pair(node, extra);
    expect(rectOf(light.bounds)).toEqual(rectOf(reference.bounds));
    expect(rectOf(light.strokeBounds)).toEqual(rectOf(reference.strokeBounds));
    expect(rectOf(light.handleBounds)).toEqual(rectOf(reference.handleBounds));
    // The culling box holds the whole stroke.
    const box = plainItemBox(light)!;
    const exact = reference.strokeBounds;
    expect(box.x).toBeLessThanOrEqual(exact.x);
    expect(box.y).toBeLessThanOrEqual(exact.y);
    expect(box.x + box.width).toBeGreaterThanOrEqual(exact.x + exact.width);
    expect(box.y + box.height).toBeGreaterThanOrEqual(exact.y + exact.height);
  });

  it.each(cases)('%s: is hit where the compound path is, as itself', (_, node, extra) => {
    const [light, reference] = pair(node, extra);
    // Each in a group of its own, moved alike, as the scene holds items.
    const groups = [newGroup([light]), newGroup([reference])];
    for (const group of groups) {
      group.matrix = new paper.Matrix(1, 0, 0, 1, 20, 30);
      scope.project.activeLayer.addChild(group);
    }
    try {
      const area = reference.strokeBounds.expand(12);
      const seen = new Set<string>();
      for (const options of [{ fill: true, stroke: true, tolerance: 0 }, { fill: true, stroke: true, tolerance: 3 }, { fill: false, stroke: true, tolerance: 2 }, { fill: true, stroke: false, tolerance: 1 }]) {
        for (let gx = 0; gx <= 24; gx++) {
          for (let gy = 0; gy <= 24; gy++) {
            const point = new paper.Point(area.x + (area.width * gx) / 24 + 20, area.y + (area.height * gy) / 24 + 30);
            const hit = light.hitTest(point, options);
            const expected = reference.hitTest(point, options);
            expect(hit?.type ?? null).toBe(expected?.type ?? null);
            if (hit) {
              expect(hit.item).toBe(light);
              expect([hit.point?.x, hit.point?.y]).toEqual([expected!.point?.x, expected!.point?.y]);
              seen.add(hit.type);
            }
            const all = light.hitTestAll(point, options).map((h) => [h.type, h.item === light, h.point?.x, h.point?.y]);
            const allExpected = reference.hitTestAll(point, options).map((h) => [h.type, h.item === reference || reference.isAncestor(h.item), h.point?.x, h.point?.y]);
            expect(all).toEqual(allExpected);
          }
        }
      }
      // The grid meets the shape: some hits are found at all.
      expect(seen.size).toBeGreaterThan(0);
    } finally {
      for (const group of groups) group.remove();
    }
  });

  it.each(cases)('%s: makes the canvas calls the compound path makes', (_, node, extra) => {
    const [light, reference] = pair(node, extra);
    // Through the plain shapes' drawing.
    expect(drawn((ctx) => drawItem(ctx, light, drawParam()))).toEqual(drawn((ctx) => drawItem(ctx, reference, drawParam())));
    // Through paper.js's drawing (a dashed stroke is left to it), and as a clip mask.
    for (const item of [light, reference]) item.dashArray = [4, 2];
    expect(drawn((ctx) => drawItem(ctx, light, drawParam()))).toEqual(drawn((ctx) => drawItem(ctx, reference, drawParam())));
    const clipped = (mask: paper.Item) => {
      const filler = new paper.Shape.Rectangle({ rectangle: new paper.Rectangle(0, 0, 100, 100), fillColor: '#00ff00', insert: false });
      mask.clipMask = true;
      return newGroup([mask, filler]);
    };
    const lightGroup = clipped(light);
    const referenceGroup = clipped(reference);
    const viaPaper = (group: paper.Item) => (ctx: CanvasRenderingContext2D) => (group as unknown as { draw(ctx: CanvasRenderingContext2D, param: object): void }).draw(ctx, drawParam());
    expect(drawn(viaPaper(lightGroup))).toEqual(drawn(viaPaper(referenceGroup)));
  });
});

describe('a contour item while no paper.js project is active', () => {
  it('is drawn, bounded and hit in its own project', () => {
    const [light, reference] = pair(cases[0][1]);
    const group = newGroup([light]);
    scope.project.activeLayer.addChild(group);
    const bare = new paper.PaperScope();
    bare.activate();
    try {
      expect(paper.project).toBeNull();
      expect(drawn((ctx) => drawItem(ctx, light, drawParam()))).toEqual(drawn((ctx) => drawItem(ctx, reference, drawParam())));
      // Left to paper.js's drawing, through the compound path.
      light.dashArray = [3, 3];
      reference.dashArray = [3, 3];
      expect(drawn((ctx) => drawItem(ctx, light, drawParam()))).toEqual(drawn((ctx) => drawItem(ctx, reference, drawParam())));
      expect(rectOf(light.strokeBounds)).toEqual(rectOf(reference.strokeBounds));
      expect(light.hitTest(new paper.Point(30, 30), { fill: true, tolerance: 0 })?.item).toBe(light);
    } finally {
      scope.activate();
      group.remove();
    }
  });
});
