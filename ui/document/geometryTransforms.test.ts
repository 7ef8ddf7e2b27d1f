import { IdMap } from './idMap';
import { describe, expect, it } from 'vitest';
import type { Document, ImageNode, Node, PathNode, RectNode, TextNode } from './model';
import { mapSubtreeShapes, rotateNode, scaleNode, translateNode } from './geometryTransforms';

const common = { name: 'n', parentId: 'l', visible: true, locked: false };
const rect = (extra: Partial<RectNode> = {}): RectNode => ({
  ...common,
  fill: null,
  stroke: null,
  opacity: 1,
  id: 'r',
  type: 'rect',
  x: 0,
  y: 0,
  width: 10,
  height: 10,
  rotation: 0,
  cornerRadius: 0,
  ...extra,
});
const path = (): PathNode => ({
  ...common,
  fill: null,
  stroke: null,
  opacity: 1,
  id: 'p',
  type: 'path',
  contours: [{ closed: false, anchors: [{ x: 10, y: 0, out: { x: 2, y: 0 }, cornerRadius: 3 }, { x: 20, y: 0, in: { x: 0, y: 4 } }] }],
});
const corners = [
  { x: 0, y: 0 },
  { x: 10, y: 0 },
  { x: 10, y: 10 },
  { x: 0, y: 10 },
];
const image = (): ImageNode => ({ ...common, id: 'i', type: 'image', x: 0, y: 0, width: 10, height: 10, rotation: 0, assetId: 'a', opacity: 1, corners });
const text = (extra: Partial<TextNode> = {}): TextNode => ({
  ...common,
  id: 't',
  type: 'text',
  x: 0,
  y: 0,
  width: 40,
  height: 24,
  rotation: 0,
  sizing: 'autoWidth',
  content: 'abc',
  fontFamily: 'F',
  fontWeight: 400,
  fontSize: 16,
  lineHeight: 1.5,
  letterSpacing: 0,
  align: 'left',
  fill: '#000000',
  opacity: 1,
  ...extra,
});

const close = (p: { x: number; y: number }) => ({ x: expect.closeTo(p.x, 9), y: expect.closeTo(p.y, 9) });

describe('translateNode', () => {
  it('moves a path’s anchors and leaves its relative handles', () => {
    const moved = translateNode(path(), 5, -1);
    expect(moved.contours[0].anchors).toEqual([
      { x: 15, y: -1, out: { x: 2, y: 0 }, cornerRadius: 3 },
      { x: 25, y: -1, in: { x: 0, y: 4 } },
    ]);
  });

  it('moves a distorted image’s box and corners', () => {
    const moved = translateNode(image(), 5, 5);
    expect(moved).toMatchObject({ x: 5, y: 5 });
    expect(moved.corners![2]).toEqual({ x: 15, y: 15 });
  });
});

describe('rotateNode', () => {
  it('turns a box’s centre about the pivot, keeps its size and normalises the rotation', () => {
    const turned = rotateNode(rect({ rotation: 350 }), { x: 0, y: 0 }, 100);
    expect(turned.rotation).toBeCloseTo(90, 9);
    // Centre (5, 5) turned 100° clockwise about the origin.
    const a = (100 * Math.PI) / 180;
    expect(turned.x + 5).toBeCloseTo(5 * Math.cos(a) - 5 * Math.sin(a), 9);
    expect(turned.y + 5).toBeCloseTo(5 * Math.sin(a) + 5 * Math.cos(a), 9);
    expect(turned).toMatchObject({ width: 10, height: 10 });
  });

  it('turns a path’s anchors and handles', () => {
    const [a, b] = rotateNode(path(), { x: 0, y: 0 }, 90).contours[0].anchors;
    expect(a).toEqual({ ...close({ x: 0, y: 10 }), out: close({ x: 0, y: 2 }), cornerRadius: 3 });
    expect(b.in).toEqual(close({ x: -4, y: 0 }));
  });

  it('turns a distorted image’s corners', () => {
    expect(rotateNode(image(), { x: 0, y: 0 }, 90).corners![1]).toEqual(close({ x: 0, y: 10 }));
  });
});

describe('scaleNode', () => {
  it.each([
    [0, 2, 3, { x: 0, y: 0, width: 20, height: 30 }],
    [90, 2, 1, { x: 5, y: -5, width: 10, height: 20 }],
    [0, -1, 1, { x: -10, y: 0, width: 10, height: 10 }],
  ])('a box rotated %d scaled by (%d, %d) about the origin gets %j', (rotation, sx, sy, box) => {
    const scaled = scaleNode(rect({ rotation }), { x: 0, y: 0 }, sx, sy);
    expect(scaled).toMatchObject({
      x: expect.closeTo(box.x, 9),
      y: expect.closeTo(box.y, 9),
      width: expect.closeTo(box.width, 9),
      height: expect.closeTo(box.height, 9),
      rotation,
    });
  });

  it('maps a path’s anchors and scales its handles', () => {
    const [a, b] = scaleNode(path(), { x: 10, y: 0 }, 2, 3).contours[0].anchors;
    expect(a).toEqual({ x: 10, y: 0, out: { x: 4, y: 0 }, cornerRadius: 3 });
    expect(b).toEqual({ x: 30, y: 0, in: { x: 0, y: 12 } });
  });

  it('maps a distorted image’s corners', () => {
    expect(scaleNode(image(), { x: 0, y: 0 }, 2, 2).corners![2]).toEqual({ x: 20, y: 20 });
  });

  it.each([
    [1.0002, 1, 'autoWidth'],
    [1.001, 1, 'autoHeight'],
    [1, 3, 'autoWidth'],
  ])('an autoWidth text scaled by (%d, %d) becomes %s', (sx, sy, sizing) => {
    expect(scaleNode(text(), { x: 0, y: 0 }, sx, sy).sizing).toBe(sizing);
  });

  it('leaves other sizings alone', () => {
    expect(scaleNode(text({ sizing: 'fixed' }), { x: 0, y: 0 }, 2, 1).sizing).toBe('fixed');
  });
});

describe('mapSubtreeShapes', () => {
  function doc(nodes: Node[]): Document {
    return {
      version: 1,
      id: 'd',
      name: 'd',
      artboardOrder: ['ab'],
      artboards: { ab: { id: 'ab', name: 'A', x: 0, y: 0, width: 100, height: 100, children: ['l'] } },
      nodes: IdMap.from(nodes.map((n) => [n.id, n] as const)),
    };
  }
  const base = doc([
    { ...common, id: 'l', parentId: 'ab', type: 'layer', children: ['g', 'empty'] },
    { ...common, id: 'g', type: 'group', children: ['r', 'inner'] },
    { ...common, id: 'inner', parentId: 'g', type: 'group', children: ['t'] },
    rect({ parentId: 'g' }),
    text({ parentId: 'inner' }),
    { ...common, id: 'empty', type: 'group', children: [] },
  ]);

  it('transforms every leaf below the ids once and never rewrites containers', () => {
    const next = mapSubtreeShapes(base, ['g', 'inner'], (node) => translateNode(node, 1, 2));
    expect(next.nodes.get('r')).toMatchObject({ x: 1, y: 2 });
    expect(next.nodes.get('t')).toMatchObject({ x: 1, y: 2 });
    expect(next.nodes.get('g')).toBe(base.nodes.get('g'));
    expect(next.nodes.get('inner')).toBe(base.nodes.get('inner'));
  });

  it('returns the document itself when there is no leaf', () => {
    expect(mapSubtreeShapes(base, ['empty'], (node) => translateNode(node, 1, 2))).toBe(base);
  });
});
