import paper from 'paper';
import { beforeAll, describe, expect, it } from 'vitest';
import type { TextNode } from '../document/model';
import { fallbackMeasurer } from '../document/textLayout';
import { drawItem } from './leafDrawing';
import { buildTextItem } from './sceneNodes';
import { drawParam, drawn } from './testCanvasContext';

beforeAll(() => {
  new paper.PaperScope().setup(new paper.Size(400, 400));
});

function textNode(extra: Partial<TextNode> = {}): TextNode {
  return {
    id: 't', name: 't', parentId: 'l', visible: true, locked: false, type: 'text', x: 20, y: 30, width: 120, height: 40, rotation: 0, sizing: 'fixed',
    content: '見出し\nふたつめの行', fontFamily: 'Zen Kaku Gothic New', fontWeight: 400, fontSize: 12, lineHeight: 1.5, letterSpacing: 0, align: 'left', fill: '#202020', opacity: 1,
    ...extra,
  };
}

const paperDraw = (item: paper.Item) => (ctx: CanvasRenderingContext2D) => (item as unknown as { draw(ctx: CanvasRenderingContext2D, param: object): void }).draw(ctx, drawParam());

describe('a text drawn by the plain drawing', () => {
  it.each<[string, Partial<TextNode>, ((item: paper.Item) => void)?]>([
    ['two lines', {}],
    ['rotated', { rotation: 27 }],
    ['centred, moved by a live transform', { align: 'center' }, (item) => item.transform(new paper.Matrix(1.5, 0.2, -0.1, 0.8, 30, -4))],
    ['hidden', {}, (item) => (item.visible = false)],
    ['made transparent to nothing', { opacity: 0 }],
  ])('%s: makes the canvas calls paper.js makes', (_, extra, change) => {
    const item = buildTextItem(textNode(extra), fallbackMeasurer);
    change?.(item);
    const expected = drawn(paperDraw(item));
    expect(drawn((ctx) => drawItem(ctx, item, drawParam()))).toEqual(expected);
    expect(expected.length === 0).toBe(!item.visible || item.opacity === 0);
  });
});
