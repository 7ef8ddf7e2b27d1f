import { describe, expect, it } from 'vitest';
import { pathDataToContours } from './geometryEngine';
import { convertLegacyProject } from './legacyImport';
import type { LegacyProject } from './legacyProjects';
import type { Document, LayerNode, PathNode } from './model';
import { serializeDocument } from './serializeDocument';

const ORPHANS = (n: number) => `アートボードの情報がない図形 ${n} 個を、いちばん近いアートボードに入れました`;
const SKIPPED = (n: number) => `形のない図形（点だけなど）${n} 個は取り込んでいません`;
const INTERLEAVED = '旧データではレイヤーをまたいで重なり順が入り組んでいたため、一部の重なり順が変わっている可能性があります';
const TRANSFORMED = '変形（transform）付きの要素は位置がずれている可能性があります';

const TWO_ARTBOARDS = [
  { id: 'a1', name: 'A1', x: 0, y: 0, width: 100, height: 100 },
  { id: 'a2', name: 'A2', x: 200, y: 0, width: 100, height: 100 },
];

// A square path tag at (x, y) with its item data written as the old program did.
function square(x: number, y: number, data?: object, extra = ''): string {
  const attribute = data ? ` data-paper-data="${JSON.stringify(data).replace(/"/g, '&quot;')}"` : '';
  return `<path d="M${x} ${y} L${x + 10} ${y} L${x + 10} ${y + 10} Z"${attribute}${extra}/>`;
}

function project(paths: string[], extra: Partial<LegacyProject> = {}, group = '<g>'): LegacyProject {
  return { id: 'p', name: '旧ポスター', paperData: `<svg>${group}${paths.join('')}</g></svg>`, artboards: TWO_ARTBOARDS, ...extra };
}

function convert(p: LegacyProject) {
  return convertLegacyProject(p, pathDataToContours, 'doc_new');
}

function path(doc: Document, id: string): PathNode {
  return doc.nodes.get(id) as PathNode;
}

function artboardOfPath(doc: Document, id: string): string {
  return (doc.nodes.get(path(doc, id).parentId) as LayerNode).parentId;
}

describe('convertLegacyProject', () => {
  it('numbers artboards, layers and paths from the project order, the same on every run', () => {
    const p = project(
      [
        square(210, 10, { artboardId: 'a2', layerId: 'l3', displayName: '三角' }),
        square(20, 20, { artboardId: 'a1', layerId: 'l1' }),
        square(230, 30, { artboardId: 'a2', layerId: 'l2' }),
      ],
      { layers: [{ id: 'l1', artboardId: 'a1', name: '下地' }, { id: 'l2', artboardId: 'a2', name: '背景' }, { id: 'l3', artboardId: 'a2', name: '文字', visible: false }] },
    );
    const { doc, warnings } = convert(p);
    expect(serializeDocument(convert(p).doc)).toBe(serializeDocument(doc));
    expect(doc.id).toBe('doc_new');
    expect(doc.name).toBe('旧ポスター');
    expect(doc.artboardOrder).toEqual(['artboard_1', 'artboard_2']);
    // Layers of an artboard follow their first path: l3 holds the first path, so it comes first.
    expect(doc.artboards.artboard_2.children).toEqual(['layer_3', 'layer_2']);
    expect([...doc.nodes.keys()].sort()).toEqual(['layer_1', 'layer_2', 'layer_3', 'path_1', 'path_2', 'path_3']);
    expect(['path_1', 'path_2', 'path_3'].map((id) => path(doc, id).parentId)).toEqual(['layer_3', 'layer_1', 'layer_2']);
    expect((doc.nodes.get('layer_3') as LayerNode)).toMatchObject({ name: '文字', visible: false });
    expect(path(doc, 'path_1').name).toBe('三角');
    // Anchors become relative to the artboard.
    expect(path(doc, 'path_1').contours[0].anchors.slice(0, 2)).toEqual([{ x: 10, y: 10 }, { x: 20, y: 10 }]);
    expect(warnings).toEqual([]);
  });

  it('gives an artboard without layers a first layer named after its new id', () => {
    const { doc } = convert(project([square(210, 10, { artboardId: 'a2' })], { layers: [{ id: 'l1', artboardId: 'a1', name: 'L' }] }));
    expect(doc.artboards.artboard_2.children).toEqual(['layer_artboard_2']);
    expect(path(doc, 'path_1').parentId).toBe('layer_artboard_2');
  });

  it.each([
    ['a path without item data over the second artboard', square(240, 40), 'artboard_2', 1],
    ['a path naming a missing artboard', square(240, 40, { artboardId: 'gone' }), 'artboard_2', 1],
    ['a path between two artboards at equal distance', square(145, 40), 'artboard_1', 1],
    ['a path naming its artboard far away from it', square(240, 40, { artboardId: 'a1' }), 'artboard_1', 0],
  ])('places %s', (_, markup, artboard, orphans) => {
    const { doc, warnings } = convert(project([markup]));
    expect(artboardOfPath(doc, 'path_1')).toBe(artboard);
    expect(warnings).toEqual(orphans > 0 ? [ORPHANS(orphans)] : []);
  });

  it('skips paths without a shape, numbering only the placed ones', () => {
    const { doc, warnings } = convert(project(['<path d="M5 5"/>', '<path fill="#000"/>', square(10, 10, { artboardId: 'a1' }), '<path d="not path data"/>']));
    expect([...doc.nodes.keys()].filter((id) => id.startsWith('path_'))).toEqual(['path_1']);
    expect(warnings).toEqual([SKIPPED(3)]);
  });

  it.each([
    ['the group fill when the path has none', '', '<g fill="#abc">', { fill: '#AABBCC', stroke: null, opacity: 1 }],
    ['no fill when the path says none over a group fill', ' fill="none"', '<g fill="#abc">', { fill: null }],
    ['the group stroke with the path width', ' stroke-width="3"', '<g stroke="rgb(0,0,255)">', { stroke: { color: '#0000FF', width: 3 } }],
    ['width 1 when neither gives one', ' stroke="#000"', '<g>', { stroke: { color: '#000000', width: 1 } }],
    ['no stroke for width 0', ' stroke="#000" stroke-width="0"', '<g>', { stroke: null }],
    ['no stroke for a width that is no number', ' stroke="#000"', '<g stroke-width="wide">', { stroke: null }],
    ['no stroke for a colour name', ' stroke="red"', '<g>', { stroke: null }],
    ['opacity clamped to 1', ' opacity="1.5"', '<g>', { opacity: 1 }],
    ['opacity clamped to 0', ' opacity="-2"', '<g>', { opacity: 0 }],
    ['opacity 1 for a text', ' opacity="half"', '<g>', { opacity: 1 }],
    ['no opacity from the group', '', '<g opacity="0.5">', { opacity: 1 }],
  ])('styles a path with %s', (_, attributes, group, expected) => {
    const { doc } = convert(project([square(10, 10, { artboardId: 'a1' }, attributes)], {}, group));
    expect(path(doc, 'path_1')).toMatchObject(expected);
  });

  it('lets stored item data override the attribute, key by key, skipping nulls', () => {
    const p = project([square(10, 10, { artboardId: 'a1', layerId: 'l1', displayName: '元の名前', visible: false }, ' id="item"')], {
      layers: [{ id: 'l1', artboardId: 'a1', name: 'L1' }, { id: 'l2', artboardId: 'a1', name: 'L2' }],
      drawingItems: new Map([['item', { layerId: 'l2', displayName: null, locked: true }]]),
    });
    const { doc } = convert(p);
    expect(path(doc, 'path_1')).toMatchObject({ parentId: 'layer_2', name: '元の名前', visible: false, locked: true });
  });

  it('ignores broken item data', () => {
    const { doc, warnings } = convert(project([square(240, 40, undefined, ' data-paper-data="{&quot;artboardId&quot;:5}"'), square(240, 40, undefined, ' data-paper-data="{"')]));
    expect(artboardOfPath(doc, 'path_1')).toBe('artboard_2');
    expect(warnings).toEqual([ORPHANS(2)]);
  });

  it('fills a locked layer before locking it', () => {
    const { doc } = convert(project([square(10, 10, { artboardId: 'a1', layerId: 'l1', locked: true })], { layers: [{ id: 'l1', artboardId: 'a1', name: 'L1', locked: true }] }));
    expect(doc.nodes.get('layer_1')).toMatchObject({ locked: true, children: ['path_1'] });
    expect(path(doc, 'path_1').locked).toBe(true);
  });

  it('warns when layers interleave on an artboard and when transforms are present', () => {
    const layers = [{ id: 'l1', artboardId: 'a1', name: 'L1' }, { id: 'l2', artboardId: 'a1', name: 'L2' }];
    const interleaved = [square(10, 10, { artboardId: 'a1', layerId: 'l1' }), square(20, 20, { artboardId: 'a1', layerId: 'l2' }), square(30, 30, { artboardId: 'a1', layerId: 'l1' }, ' transform="translate(1 1)"')];
    expect(convert(project(interleaved, { layers })).warnings).toEqual([INTERLEAVED, TRANSFORMED]);
    const kept = [square(10, 10, { artboardId: 'a1', layerId: 'l2' }), square(20, 20, { artboardId: 'a1' }), square(30, 30, { artboardId: 'a1', layerId: 'l1' })];
    expect(convert(project(kept, { layers })).warnings).toEqual([]);
  });

  it('fails with the refusal when a command rejects the project', () => {
    expect(() => convert(project([], { layers: [{ id: 'l1', artboardId: 'a1', name: '' }] }))).toThrow(/^「旧ポスター」を変換できませんでした: /);
  });
});
