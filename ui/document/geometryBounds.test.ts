import { IdMap } from './idMap';
import { describe, expect, it } from 'vitest';
import type { Document, EllipseNode, GroupNode, ImageNode, Node, PathNode, RectNode, TextNode } from './model';
import { CommandError } from './commandError';
import { type Box } from './geometry';
import { nodeBounds, nodeWorldBounds, paintBox, pathBounds, selectionBounds, shapeBounds } from './geometryBounds';

const common = { name: 'n', parentId: 'l', visible: true, locked: false };
const style = { fill: null, stroke: null, opacity: 1 };

function rect(id: string, box: Partial<RectNode> = {}): RectNode {
  return { ...common, ...style, id, type: 'rect', x: 0, y: 0, width: 100, height: 50, rotation: 0, cornerRadius: 0, ...box };
}
function ellipse(box: Partial<EllipseNode> = {}): EllipseNode {
  return { ...common, ...style, id: 'e', type: 'ellipse', x: 0, y: 0, width: 100, height: 50, rotation: 0, ...box };
}
function path(contours: PathNode['contours']): PathNode {
  return { ...common, ...style, id: 'p', type: 'path', contours };
}
function image(extra: Partial<ImageNode> = {}): ImageNode {
  return { ...common, id: 'i', type: 'image', x: 0, y: 0, width: 100, height: 50, rotation: 0, assetId: 'a', opacity: 1, ...extra };
}
function text(extra: Partial<TextNode> = {}): TextNode {
  return {
    ...common,
    id: 't',
    type: 'text',
    x: 5,
    y: 6,
    width: 40,
    height: 20,
    rotation: 0,
    sizing: 'fixed',
    content: 'x',
    fontFamily: 'F',
    fontWeight: 400,
    fontSize: 16,
    lineHeight: 1.5,
    letterSpacing: 0,
    align: 'left',
    fill: '#000000',
    opacity: 1,
    ...extra,
  };
}
function group(id: string, children: string[], parentId = 'l', clipMaskId?: string): GroupNode {
  return { ...common, id, parentId, type: 'group', children, ...(clipMaskId ? { clipMaskId } : {}) };
}

/** One artboard at (1000, 2000) with layer "l" holding the given top-level ids. */
function docWith(nodes: Node[], top: string[] = nodes.filter((n) => n.parentId === 'l').map((n) => n.id)): Document {
  const all: Node[] = [{ ...common, id: 'l', parentId: 'ab', type: 'layer', children: top }, ...nodes];
  return {
    version: 1,
    id: 'doc',
    name: 'd',
    artboardOrder: ['ab'],
    artboards: { ab: { id: 'ab', name: 'A', x: 1000, y: 2000, width: 500, height: 500, children: ['l'] } },
    nodes: IdMap.from(all.map((n) => [n.id, n] as const)),
  };
}

function expectBox(actual: Box | null, expected: Box) {
  expect(actual).not.toBeNull();
  expect(actual!.x).toBeCloseTo(expected.x, 6);
  expect(actual!.y).toBeCloseTo(expected.y, 6);
  expect(actual!.width).toBeCloseTo(expected.width, 6);
  expect(actual!.height).toBeCloseTo(expected.height, 6);
}

const e45 = Math.sqrt(50 ** 2 / 2 + 25 ** 2 / 2);

describe('shapeBounds', () => {
  it.each<[string, Exclude<Node, GroupNode | { type: 'layer' }>, Box]>([
    ['a rect rotated 90 swaps its sides about the same centre', rect('r', { rotation: 90 }), { x: 25, y: -25, width: 50, height: 100 }],
    ['a rect rotated 45 has its rotated box', rect('r', { rotation: 45 }), { x: 50 - 75 / Math.SQRT2, y: 25 - 75 / Math.SQRT2, width: 150 / Math.SQRT2, height: 150 / Math.SQRT2 }],
    ['an ellipse rotated 45 has the exact ellipse bounds (about 79.06)', ellipse({ rotation: 45 }), { x: 50 - e45, y: 25 - e45, width: 2 * e45, height: 2 * e45 }],
    ['an unrotated text has its box', text(), { x: 5, y: 6, width: 40, height: 20 }],
    ['an undistorted image rotated 90 has its rotated box', image({ rotation: 90 }), { x: 25, y: -25, width: 50, height: 100 }],
    [
      'a distorted image has the bounds of its corners, whatever its box',
      image({ rotation: 30, corners: [{ x: 10, y: 5 }, { x: 90, y: 0 }, { x: 80, y: 70 }, { x: 0, y: 60 }] }),
      { x: 0, y: 0, width: 90, height: 70 },
    ],
  ])('%s', (_name, node, expected) => {
    expectBox(shapeBounds(node), expected);
  });

  it('keeps an exact ellipse smaller than its rotated box', () => {
    expect(shapeBounds(ellipse({ rotation: 45 }))!.width).toBeCloseTo(79.06, 2);
  });
});

describe('pathBounds', () => {
  it.each<[string, PathNode['contours'], Box | null]>([
    [
      'handles reaching far out bound the curve, not the handles',
      [{ closed: false, anchors: [{ x: 0, y: 0, out: { x: 0, y: -100 } }, { x: 10, y: 0, in: { x: 0, y: -100 } }] }],
      { x: 0, y: -75, width: 10, height: 75 },
    ],
    [
      'a cubic whose derivative is linear has its extremum found too',
      [{ closed: false, anchors: [{ x: 0, y: 0, out: { x: 0, y: 10 } }, { x: 10, y: 0, in: { x: 0, y: 10 } }] }],
      { x: 0, y: 0, width: 10, height: 7.5 },
    ],
    [
      'the closing segment of a closed contour counts',
      [{ closed: true, anchors: [{ x: 0, y: 0, in: { x: 0, y: 10 } }, { x: 10, y: 0, out: { x: 0, y: 10 } }] }],
      { x: 0, y: 0, width: 10, height: 7.5 },
    ],
    [
      'an open contour has no closing segment',
      [{ closed: false, anchors: [{ x: 0, y: 0, in: { x: 0, y: 10 } }, { x: 10, y: 0, out: { x: 0, y: 10 } }] }],
      { x: 0, y: 0, width: 10, height: 0 },
    ],
    ['no anchors give no bounds', [{ closed: true, anchors: [] }], null],
  ])('%s', (_name, contours, expected) => {
    const bounds = pathBounds(path(contours));
    if (expected === null) expect(bounds).toBeNull();
    else expectBox(bounds, expected);
  });

  it('rounds corners before measuring', () => {
    const bounds = pathBounds(path([{ closed: true, anchors: [{ x: 0, y: 0 }, { x: 10, y: 0, cornerRadius: 50 }, { x: 0, y: 10 }] }]))!;
    // The 45° corner at (10, 0) rounds with radius 5 × tan 22.5°; the arc's right edge is near x = 7.07.
    expect(bounds.x + bounds.width).toBeGreaterThan(7.0);
    expect(bounds.x + bounds.width).toBeLessThan(7.1);
  });
});

describe('nodeBounds', () => {
  const outside = rect('big', { x: -500, y: -500, width: 2000, height: 2000, parentId: 'g' });
  const mask = ellipse({ id: 'e', parentId: 'g', x: 10, y: 10, width: 20, height: 10 });

  it('gives a clipped group exactly its mask’s bounds', () => {
    const doc = docWith([group('g', ['big', 'e'], 'l', 'e'), outside, mask]);
    expect(nodeBounds(doc, 'g')).toEqual({ x: 10, y: 10, width: 20, height: 10 });
  });

  it('ignores a clip mask id that names no shape child', () => {
    const doc = docWith([group('g', ['big'], 'l', 'e'), outside, { ...mask, parentId: 'l' }], ['g', 'e']);
    expect(nodeBounds(doc, 'g')).toEqual({ x: -500, y: -500, width: 2000, height: 2000 });
  });

  it('unites children, hidden ones included, and ignores an empty group', () => {
    const doc = docWith([
      group('g', ['r1', 'r2', 'empty']),
      rect('r1', { parentId: 'g', x: 0, y: 0, width: 10, height: 10 }),
      rect('r2', { parentId: 'g', x: 20, y: 30, width: 10, height: 10, visible: false }),
      group('empty', [], 'g'),
    ]);
    expect(nodeBounds(doc, 'g')).toEqual({ x: 0, y: 0, width: 30, height: 40 });
    expect(nodeBounds(doc, 'empty')).toBeNull();
    expect(nodeWorldBounds(doc, 'empty')).toBeNull();
  });

  it('walks a very deep chain of groups without exhausting the stack', () => {
    const depth = 20000;
    const nodes: Node[] = [];
    for (let i = 0; i < depth; i++) nodes.push(group(`g${i}`, [i + 1 < depth ? `g${i + 1}` : 'leaf'], i === 0 ? 'l' : `g${i - 1}`));
    nodes.push(rect('leaf', { parentId: `g${depth - 1}`, x: 1, y: 2, width: 3, height: 4 }));
    expect(nodeBounds(docWith(nodes), 'g0')).toEqual({ x: 1, y: 2, width: 3, height: 4 });
  });

  it('fails with not_found for an unknown id', () => {
    expect(() => nodeBounds(docWith([]), 'nope')).toThrow(CommandError);
  });
});

describe('world bounds', () => {
  const doc = docWith([
    rect('a', { x: 0, y: 0, width: 10, height: 10 }),
    rect('b', { x: 90, y: 40, width: 10, height: 10 }),
    group('empty', []),
  ]);

  it('move artboard bounds by the artboard origin', () => {
    expect(nodeWorldBounds(doc, 'b')).toEqual({ x: 1090, y: 2040, width: 10, height: 10 });
  });

  it('unite a selection and are null when nothing has bounds', () => {
    expect(selectionBounds(doc, ['a', 'b', 'empty'])).toEqual({ x: 1000, y: 2000, width: 100, height: 50 });
    expect(selectionBounds(doc, ['empty'])).toBeNull();
    expect(selectionBounds(doc, [])).toBeNull();
  });
});

describe('paintBox', () => {
  it('is the unrotated box of a rotated rect and the curve bounds of a path', () => {
    expect(paintBox(rect('r', { rotation: 30 }))).toEqual({ x: 0, y: 0, width: 100, height: 50 });
    const curve = path([{ closed: false, anchors: [{ x: 0, y: 0, out: { x: 0, y: -100 } }, { x: 10, y: 0, in: { x: 0, y: -100 } }] }]);
    expectBox(paintBox(curve), { x: 0, y: -75, width: 10, height: 75 });
  });
});
