// A small two-artboard document for the action, menu and clipboard tests.

import { deterministicEnv } from '../document/commandEnv';
import '../document/commands/index';
import { geometryEngine } from '../document/geometryEngine';
import type { Document, Guide, Node, PathNode } from '../document/model';
import { PNG_ASSET, artboard, group, image, layer, makeDocument, rect, text } from '../document/testFixtures';
import { createEditorStore, type EditorStore } from './editorStore';

function path(id: string, parentId: string): PathNode {
  return {
    id, name: id, parentId, visible: true, locked: false, type: 'path', fill: '#000000', stroke: null, opacity: 1,
    contours: [{ closed: true, anchors: [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 5, y: 10 }] }],
  };
}

/** A guide record over the first artboard. */
export function guide(id: string): Guide {
  return { id, kind: 'thirds', x: 0, y: 0, width: 100, height: 100, corner: 'bottomRight', visible: true, locked: false };
}

/**
 * Artboard "A" at (0, 0) with layer "lA" holding rect "r1" (10, 10), group "g1" (rect "r2" at
 * (30, 30) and path "p1"), text "t1" and image "im1"; artboard "B" at (200, 0) with layer "lB"
 * holding rect "rB". Both 100 × 100. `changes` patch node records; `extra` the document.
 */
export function twoArtboards(changes: Record<string, Partial<Node>> = {}, extra: Partial<Document> = {}): Document {
  const nodes: Node[] = [
    layer('lA', 'A', ['r1', 'g1', 't1', 'im1']),
    layer('lB', 'B', ['rB']),
    rect('r1', 'lA', { x: 10, y: 10 }),
    group('g1', 'lA', ['r2', 'p1']),
    rect('r2', 'g1', { x: 30, y: 30 }),
    path('p1', 'g1'),
    text('t1', 'lA', { x: 50, y: 50 }),
    image('im1', 'lA', 'as1'),
    rect('rB', 'lB', { x: 5, y: 5 }),
  ];
  return makeDocument(
    [artboard('A', ['lA']), artboard('B', ['lB'], { x: 200 })],
    nodes.map((node) => ({ ...node, ...changes[node.id] }) as Node),
    { assets: { as1: PNG_ASSET }, ...extra },
  );
}

/** A store on the document with predictable ids and the boolean engine. */
export function storeOf(doc: Document): EditorStore {
  return createEditorStore(doc, { ...deterministicEnv(), geometry: geometryEngine });
}
