// Small record builders for the document tests.

import type { Artboard, Asset, Document, GroupNode, ImageNode, LayerNode, Node, RectNode, TextNode } from './model';
import { setOwn } from './ownMap';
import { IdMap } from './idMap';

/** A layer record. */
export function layer(id: string, parentId: string, children: string[] = [], extra: Partial<LayerNode> = {}): LayerNode {
  return { id, name: id, parentId, visible: true, locked: false, type: 'layer', children, ...extra };
}

/** A group record. */
export function group(id: string, parentId: string, children: string[] = [], extra: Partial<GroupNode> = {}): GroupNode {
  return { id, name: id, parentId, visible: true, locked: false, type: 'group', children, ...extra };
}

/** A 10 × 10 rect record at (0, 0). */
export function rect(id: string, parentId: string, extra: Partial<RectNode> = {}): RectNode {
  return {
    id,
    name: id,
    parentId,
    visible: true,
    locked: false,
    fill: '#4A90D9',
    stroke: null,
    opacity: 1,
    x: 0,
    y: 0,
    width: 10,
    height: 10,
    rotation: 0,
    type: 'rect',
    cornerRadius: 0,
    ...extra,
  };
}

/** An "autoWidth" text record of size 16. */
export function text(id: string, parentId: string, extra: Partial<TextNode> = {}): TextNode {
  return {
    id,
    name: id,
    parentId,
    visible: true,
    locked: false,
    x: 0,
    y: 0,
    width: 1,
    height: 1,
    rotation: 0,
    type: 'text',
    sizing: 'autoWidth',
    content: 'ab',
    fontFamily: 'Zen Kaku Gothic New',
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

/** An image record. */
export function image(id: string, parentId: string, assetId: string): ImageNode {
  return { id, name: id, parentId, visible: true, locked: false, x: 0, y: 0, width: 4, height: 4, rotation: 0, type: 'image', assetId, opacity: 1 };
}

/** An artboard record at (0, 0), 100 × 100. */
export function artboard(id: string, children: string[], extra: Partial<Artboard> = {}): Artboard {
  return { id, name: id, x: 0, y: 0, width: 100, height: 100, children, ...extra };
}

/** A tiny PNG asset record. */
export const PNG_ASSET: Asset = { mime: 'image/png', data: 'iVBORw0KGgo=', pixelWidth: 2, pixelHeight: 2 };

/** A document holding the given records; `artboardOrder` follows the artboards' order. */
export function makeDocument(artboards: Artboard[], nodes: Node[], extra: Partial<Document> = {}): Document {
  const artboardMap: Record<string, Artboard> = {};
  for (const a of artboards) setOwn(artboardMap, a.id, a);
  const nodeMap = IdMap.from(nodes.map((n) => [n.id, n] as const));
  return {
    version: 1,
    id: 'doc_test',
    name: 'テスト',
    artboardOrder: artboards.map((a) => a.id),
    artboards: artboardMap,
    nodes: nodeMap,
    ...extra,
  };
}

/** One artboard "a1" with layer "l1" holding rect "r1" and group "g1" (holding rect "r2"). */
export function sampleDocument(): Document {
  return makeDocument(
    [artboard('a1', ['l1'])],
    [layer('l1', 'a1', ['r1', 'g1']), rect('r1', 'l1'), group('g1', 'l1', ['r2']), rect('r2', 'g1')],
  );
}
