// Times the SVG serializer on a 5,000-node, 10-artboard document and a unite of
// 200 overlapping circles, beside paper.js uniting the same circles on its own.
// Run from ui/: npx vitest bench --run --root .. bench/svgAndBoolean.bench.ts

import paper from '../ui/node_modules/paper';
import { bench, describe } from '../ui/node_modules/vitest';
import { booleanContours } from '../ui/document/geometryEngine';
import { contoursToPathData } from '../ui/document/geometryPathData';
import { shapeToRoundedContours } from '../ui/document/geometryShapes';
import { IdMap } from '../ui/document/idMap';
import type { Artboard, Contour, Document, EllipseNode, Node } from '../ui/document/model';
import { documentToSvg } from '../ui/render/documentToSvg';

function bigDocument(): Document {
  const artboards: Record<string, Artboard> = {};
  const nodes: Record<string, Node> = {};
  const order: string[] = [];
  for (let a = 0; a < 10; a++) {
    const artboardId = `artboard_${a}`;
    const layerId = `layer_${a}`;
    order.push(artboardId);
    artboards[artboardId] = { id: artboardId, name: artboardId, x: a * 1100, y: 0, width: 1000, height: 1000, children: [layerId] };
    const children: string[] = [];
    for (let i = 0; i < 499; i++) {
      const id = `n_${a}_${i}`;
      children.push(id);
      const common = { id, name: id, parentId: layerId, visible: true, locked: false, fill: '#4A90D9', stroke: { color: '#000000', width: 1 }, opacity: i % 3 === 0 ? 0.5 : 1 };
      const x = (i % 25) * 40;
      const y = Math.floor(i / 25) * 40;
      nodes[id] =
        i % 2 === 0
          ? { ...common, type: 'rect', x, y, width: 30, height: 20, rotation: i % 7 === 0 ? 15 : 0, cornerRadius: i % 5 === 0 ? 4 : 0 }
          : { ...common, type: 'path', contours: [{ closed: true, anchors: [{ x, y }, { x: x + 30, y, out: { x: 5, y: 5 } }, { x: x + 15, y: y + 30, in: { x: 5, y: 0 } }] }] };
    }
    nodes[layerId] = { id: layerId, name: layerId, parentId: artboardId, visible: true, locked: false, type: 'layer', children };
  }
  return { version: 1, id: 'doc_bench', name: 'bench', artboardOrder: order, artboards, nodes: IdMap.fromRecord(nodes) };
}

function circles(): Contour[][] {
  return Array.from({ length: 200 }, (_, i) => {
    const node: EllipseNode = {
      id: `c${i}`, name: '', parentId: 'l', visible: true, locked: false, type: 'ellipse', fill: null, stroke: null, opacity: 1,
      x: (i % 20) * 15, y: Math.floor(i / 20) * 15, width: 30, height: 30, rotation: 0,
    };
    return shapeToRoundedContours(node);
  });
}

const doc = bigDocument();
const sets = circles();

describe('serialize 5,000 nodes on 10 artboards', () => {
  bench('whole document', () => {
    documentToSvg(doc);
  });
  bench('one artboard', () => {
    documentToSvg(doc, { artboardId: 'artboard_3' });
  });
});

describe('unite 200 overlapping circles', () => {
  bench('booleanContours (fold, path data in and contours out)', () => {
    booleanContours('unite', sets);
  }, { iterations: 3 });
  bench('paper.js alone on the same shapes', () => {
    const scope = new paper.PaperScope();
    scope.setup(new scope.Size(1, 1));
    const items = sets.map((set) => new scope.CompoundPath({ pathData: contoursToPathData(set), insert: false }));
    items.reduce((a, b) => a.unite(b, { insert: false }) as paper.CompoundPath);
  }, { iterations: 3 });
});
