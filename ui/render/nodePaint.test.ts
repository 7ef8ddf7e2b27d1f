import paper from 'paper';
import { beforeAll, describe, expect, it } from 'vitest';
import type { Node, PathNode, RectNode, TextNode } from '../document/model';
import { fallbackMeasurer } from '../document/textLayout';
import { drawItem } from './leafDrawing';
import { type Prepared, paintNode, paintableNode } from './nodePaint';
import { type TextLayouts, buildShapeItem, buildTextItem } from './sceneNodes';
import { drawParam, drawn } from './testCanvasContext';

beforeAll(() => {
  new paper.PaperScope().setup(new paper.Size(400, 400));
});

const base = { name: 'n', parentId: 'l', visible: true, locked: false };
const rect = (extra: Partial<RectNode> = {}): RectNode => ({ ...base, id: 'r', type: 'rect', x: 10.25, y: 20.5, width: 14, height: 9, rotation: 0, cornerRadius: 0, fill: '#4A90D9', stroke: null, opacity: 1, ...extra });
const path = (extra: Partial<PathNode> = {}): PathNode => ({
  ...base, id: 'p', type: 'path', fill: '#E56D35', stroke: { color: '#000000', width: 1 }, opacity: 1,
  contours: [{ closed: true, anchors: [{ x: 0, y: 0 }, { x: 10.333, y: 2, out: { x: 3, y: 1 } }, { x: 7, y: 9, in: { x: 1, y: -2 }, corner: 2 } as never, { x: -1, y: 5 }] }, { closed: false, anchors: [{ x: 20, y: 20 }, { x: 30, y: 22 }] }],
  ...extra,
});
const text = (extra: Partial<TextNode> = {}): TextNode => ({
  ...base, id: 't', type: 'text', x: 20, y: 30, width: 120, height: 40, rotation: 0, sizing: 'fixed', content: '見出し\nふたつめの行',
  fontFamily: 'Zen Kaku Gothic New', fontWeight: 400, fontSize: 12, lineHeight: 1.5, letterSpacing: 0, align: 'left', fill: '#202020', opacity: 1, ...extra,
});

// What the scene's plain drawing of the node's item makes, hidden items skipped as a layer skips them.
function itemCalls(node: Node): string[] {
  const item = node.type === 'text' ? buildTextItem(node, fallbackMeasurer) : buildShapeItem(node as RectNode);
  item.visible = node.visible;
  return drawn((ctx) => {
    if (item.visible) drawItem(ctx, item, drawParam());
  });
}

// The calls that draw: a font set outside any saved state draws nothing (every run sets its own
// font before it is filled), and is set there only to be kept across the node's restore.
function painted(draw: (ctx: CanvasRenderingContext2D) => void): string[] {
  let depth = 0;
  return drawn(draw).filter((call) => {
    if (call === 'save()') depth++;
    else if (call === 'restore()') depth--;
    return depth > 0 || !call.startsWith('font=');
  });
}

describe('a node painted from its record', () => {
  it.each<[string, Node]>([
    ['a rectangle', rect()],
    ['a rounded, turned rectangle with a stroke', rect({ cornerRadius: 30, rotation: 33, stroke: { color: '#102030', width: 2.5 } })],
    ['a rectangle at the origin (no transform)', rect({ x: -7, y: -4.5 })],
    ['a transparent rectangle with a fill alone', rect({ opacity: 0.4 })],
    ['a transparent stroke alone', rect({ fill: null, stroke: { color: '#000000', width: 3 }, opacity: 0.5 })],
    ['an ellipse, turned', { ...rect({ rotation: -12.5 }), id: 'e', type: 'ellipse' } as Node],
    ['a path of curves and corners', path()],
    ['a path with a fill alone, transparent', path({ stroke: null, opacity: 0.3 })],
    ['a path drawn with nothing', path({ fill: null, stroke: null })],
    ['a text of two lines', text()],
    ['a turned, centred text', text({ rotation: 27, align: 'center' })],
    ['a hidden rectangle', rect({ visible: false })],
    ['a fully transparent rectangle', rect({ opacity: 0, stroke: { color: '#000000', width: 1 } })],
  ])('%s: makes the canvas calls of its item', (_, node) => {
    expect(paintableNode(node)).toBe(true);
    const prepared: Prepared = new Map();
    expect(painted((ctx) => paintNode(ctx, node, fallbackMeasurer, prepared))).toEqual(itemCalls(node));
    // What it worked out builds the very item.
    const ready = prepared.get(node);
    if (node.visible && node.type === 'text') expect(drawn((ctx) => drawItem(ctx, buildTextItem(node, fallbackMeasurer, ready as never), drawParam()))).toEqual(itemCalls(node));
    if (node.visible && node.type === 'path') expect(drawn((ctx) => drawItem(ctx, buildShapeItem(node, ready as never), drawParam()))).toEqual(itemCalls(node));
  });

  it('lays out texts that share their layout once, each in its own place', () => {
    const layouts: TextLayouts = new Map();
    const texts = [text(), text({ id: 't2', x: 71.3, y: -12.7 }), text({ id: 't3', x: 5, width: 40 }), text({ id: 't4', letterSpacing: 120, rotation: 8 })];
    for (const node of texts) expect(painted((ctx) => paintNode(ctx, node, fallbackMeasurer, undefined, layouts))).toEqual(itemCalls(node));
    // The narrower box wraps otherwise; letter spacing splits runs: three layouts.
    expect(layouts.size).toBe(3);
  });

  it.each<[string, Node]>([
    ['a blurred shape', rect({ blur: 4 })],
    ['a gradient fill', rect({ fill: { type: 'linear', angle: 0, stops: [{ offset: 0, color: '#000000', opacity: 1 }, { offset: 1, color: '#ffffff', opacity: 1 }] } })],
    ['a transparent shape with fill and stroke', rect({ opacity: 0.5, stroke: { color: '#000000', width: 1 } })],
    ['a half transparent text', text({ opacity: 0.5 })],
    ['a path without anchors', path({ contours: [{ closed: true, anchors: [] }] })],
    ['a group', { ...base, id: 'g', type: 'group', children: [] }],
    ['an image', { ...base, id: 'i', type: 'image', x: 0, y: 0, width: 10, height: 10, rotation: 0, assetId: 'a', opacity: 1 }],
  ])('%s is left to the items', (_, node) => {
    expect(paintableNode(node)).toBe(false);
  });
});
