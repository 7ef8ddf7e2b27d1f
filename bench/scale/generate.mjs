// Writes a large document file for the scale benchmark and the desktop test: one artboard whose
// layers hold 10,000 shapes each, a third each rectangles, closed paths of 8 anchors and short
// texts, laid out on a grid. The same count always gives the same text.
// Usage: node generate.mjs SHAPES OUT_FILE [DOCUMENT_ID]

import { writeFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const PER_LAYER = 10_000;
const COLUMNS = 400;
const CELL = 20;

const base = (id, name, parentId) => ({ id, name, parentId, visible: true, locked: false });

/** The shape `i` of the grid, parented to `parentId`. */
export function shapeAt(i, parentId, prefix = 's') {
  const x = (i % COLUMNS) * CELL;
  const y = Math.floor(i / COLUMNS) * CELL;
  const id = `${prefix}${i}`;
  const kind = i % 3;
  if (kind === 0) {
    return { ...base(id, `長方形 ${i + 1}`, parentId), fill: '#4A90D9', stroke: null, opacity: 1, x, y, width: 14, height: 14, rotation: 0, type: 'rect', cornerRadius: 0 };
  }
  if (kind === 1) {
    const anchors = Array.from({ length: 8 }, (_, k) => {
      const angle = (k * Math.PI) / 4;
      const r = k % 2 === 0 ? 7 : 4;
      return { x: Math.round((x + 7 + r * Math.cos(angle)) * 100) / 100, y: Math.round((y + 7 + r * Math.sin(angle)) * 100) / 100 };
    });
    return { ...base(id, `パス ${i + 1}`, parentId), fill: '#E56D35', stroke: { color: '#000000', width: 1 }, opacity: 1, type: 'path', contours: [{ closed: true, anchors }] };
  }
  return {
    ...base(id, `テキスト ${i + 1}`, parentId),
    x, y, width: 18, height: 12, rotation: 0, sizing: 'fixed', content: `字${i % 100}`,
    fontFamily: 'Zen Kaku Gothic New', fontWeight: 400, fontSize: 8, lineHeight: 1.5, letterSpacing: 0, align: 'left', fill: '#000000', opacity: 1, type: 'text',
  };
}

/** The document of `shapes` shapes (the layers come on top of them). */
export function scaleDocument(shapes, id = 'doc_scale') {
  const artboardId = 'artboard_scale';
  const layers = Math.max(1, Math.ceil(shapes / PER_LAYER));
  const rows = Math.ceil(Math.max(shapes, 1) / COLUMNS);
  const nodes = {};
  const layerIds = [];
  for (let l = 0; l < layers; l++) {
    const layerId = `layer_${l + 1}`;
    layerIds.push(layerId);
    const children = [];
    const end = Math.min(shapes, (l + 1) * PER_LAYER);
    for (let i = l * PER_LAYER; i < end; i++) children.push(`s${i}`);
    nodes[layerId] = { ...base(layerId, `レイヤー ${l + 1}`, artboardId), type: 'layer', children };
    for (let i = l * PER_LAYER; i < end; i++) nodes[`s${i}`] = shapeAt(i, layerId);
  }
  return {
    version: 1,
    id,
    name: `${shapes} 個の図形`,
    artboardOrder: [artboardId],
    artboards: { [artboardId]: { id: artboardId, name: 'アートボード 1', x: 0, y: 0, width: COLUMNS * CELL, height: rows * CELL, children: layerIds } },
    nodes,
  };
}

/** The file text, compact, as a script would write it. */
export const scaleDocumentText = (shapes, id) => `${JSON.stringify(scaleDocument(shapes, id))}\n`;

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [count, out, id] = process.argv.slice(2);
  if (!count || !out) {
    console.error('usage: generate.mjs SHAPES OUT_FILE [DOCUMENT_ID]');
    process.exit(2);
  }
  const text = scaleDocumentText(Number(count), id);
  writeFileSync(out, text);
  console.log(`${out}: ${count} shapes, ${(Buffer.byteLength(text) / 1e6).toFixed(1)} MB`);
}
