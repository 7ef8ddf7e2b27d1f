import { describe, expect, it } from 'vitest';
import { nodeBounds } from '../document/geometryBounds';
import type { Document, Guide, ImageNode, Node, PathNode } from '../document/model';
import { PNG_ASSET, artboard, group, image, layer, makeDocument, rect, text } from '../document/testFixtures';
import { type AgentRecord, guideForAgent, nodeForAgent, round2, roundNumbers, serializeDocumentForAgent } from './documentView';

const GRADIENT = { type: 'linear' as const, angle: 33.333, stops: [{ offset: 0.3333, color: '#FF0000', opacity: 1 }] };

function path(id: string, parentId: string, extra: Partial<PathNode> = {}): PathNode {
  const { x: _x, y: _y, width: _w, height: _h, rotation: _r, cornerRadius: _c, ...base } = rect(id, parentId);
  return {
    ...base,
    type: 'path',
    contours: [{ closed: true, anchors: [{ x: 0.111, y: 0 }, { x: 10, y: 0, out: { x: 1.239, y: 0 } }, { x: 5, y: 8.888 }] }],
    ...extra,
  };
}

function guide(id: string, kind: Guide['kind'], extra: Partial<Guide> = {}): Guide {
  return { id, kind, x: 0.004, y: 0, width: 161.8034, height: 100, corner: 'topLeft', visible: true, locked: false, ...extra };
}

// Artboard a1 holds layer l1 with every kind of node; a2 holds layer l2 with one rect.
function sampleDoc(extra: Partial<Document> = {}): Document {
  const nodes: Node[] = [
    layer('l1', 'a1', ['r1', 'p1', 'g-empty', 'g-clip', 't1', 't2', 'i1', 'i2']),
    rect('r1', 'l1', {
      visible: false,
      locked: true,
      x: 1.234,
      y: 5.678,
      width: 10.111,
      height: 20.999,
      fill: GRADIENT,
      stroke: { color: '#000000', width: 1.006 },
      opacity: 0.456,
      blur: 2.345,
    }),
    { ...path('p1', 'l1'), rotation: 30 } as PathNode,
    group('g-empty', 'l1', ['g-inner']),
    group('g-inner', 'g-empty'),
    group('g-clip', 'l1', ['mask', 'big'], { clipMaskId: 'mask' }),
    rect('mask', 'g-clip', { x: 2, y: 2, width: 5, height: 5, rotation: 12.3456, cornerRadius: 1.5 }),
    rect('big', 'g-clip', { width: 90, height: 90, visible: false }),
    text('t1', 'l1'),
    text('t2', 'l1', { opacity: 0.456, letterSpacing: 0.5, rotation: 12.3456, x: 1.111, fontSize: 12.345 }),
    image('i1', 'l1', 'missing-asset'),
    { ...image('i2', 'l1', 'png1'), opacity: 0.5 } as ImageNode,
    layer('l2', 'a2', ['r2']),
    rect('r2', 'l2'),
  ];
  return makeDocument(
    [
      artboard('a1', ['l1'], { name: '表紙', x: 10.123, y: 20.456, status: 'adopted', note: '', print: { mmPerUnit: 0.123456, bleedMm: 3, safeMm: 0 } }),
      artboard('a2', ['l2'], { name: '資料', kind: 'reference', note: '写真', x: 200 }),
    ],
    nodes,
    {
      note: '冬号',
      assets: { png1: PNG_ASSET },
      guides: [guide('gd1', 'thirds'), guide('gd2', 'spiral', { visible: false, corner: 'bottomRight' })],
      sequences: [{ id: 's1', name: '本編', items: [{ artboardIds: ['a1'] }, { artboardIds: ['a1', 'a2'] }] }],
      ...extra,
    },
  );
}

function find(record: AgentRecord, id: string): AgentRecord {
  const stack: AgentRecord[] = [record];
  while (stack.length > 0) {
    const r = stack.pop() as AgentRecord;
    if (r.id === id) return r;
    stack.push(...((r.children ?? r.layers ?? r.artboards ?? []) as AgentRecord[]));
  }
  throw new Error(`no record ${id}`);
}

function viewOf(id: string, detail: 'concise' | 'detailed' = 'concise'): AgentRecord {
  return find(serializeDocumentForAgent(sampleDoc(), { detail }), id);
}

describe('rounding', () => {
  it.each([
    [0.456, 0.46],
    [0.125, 0.13],
    [-0.125, -0.12],
    [12, 12],
  ])('round2(%f) = %f', (value, expected) => {
    expect(round2(value)).toBe(expected);
  });

  it('rounds numbers inside lists and plain objects only', () => {
    const other = new Map([['a', 1.2345]]);
    const value = { a: [1.234, { b: 2.345678 }], s: 'x1.234', n: null, t: true, other };
    const rounded = roundNumbers(value);
    expect(rounded).toEqual({ a: [1.23, { b: 2.35 }], s: 'x1.234', n: null, t: true, other });
    expect(rounded.other).toBe(other);
    expect(value.a[0]).toBe(1.234);
  });
});

describe('document', () => {
  it('lists its keys in order, with the note only when there is one', () => {
    const view = serializeDocumentForAgent(sampleDoc(), { selection: ['r1'] });
    expect(Object.keys(view)).toEqual(['name', 'note', 'coordinateSystem', 'selection', 'guides', 'sequences', 'artboards']);
    expect(view.coordinateSystem).toBe('図形の座標はアートボード左上が原点（px）。bounds は回転を含む外接矩形で、線幅は含まない');
    expect(view.sequences).toEqual([{ id: 's1', name: '本編', pageCount: 3, items: [['a1'], ['a1', 'a2']] }]);
    const bare = serializeDocumentForAgent(sampleDoc({ note: '', guides: undefined, sequences: undefined }));
    expect(Object.keys(bare)).toEqual(['name', 'coordinateSystem', 'selection', 'artboards']);
    expect(bare.selection).toEqual([]);
    expect(Object.keys(serializeDocumentForAgent(sampleDoc({ guides: [], sequences: [] })))).toContain('guides');
  });

  it('shows only the given artboard, while guides, sequences and selection cover the whole document', () => {
    const whole = serializeDocumentForAgent(sampleDoc(), { selection: ['r2'] });
    const one = serializeDocumentForAgent(sampleDoc(), { artboardId: 'a2', selection: ['r2'] });
    expect((one.artboards as AgentRecord[]).map((a) => a.id)).toEqual(['a2']);
    expect((whole.artboards as AgentRecord[]).map((a) => a.id)).toEqual(['a1', 'a2']);
    for (const key of ['guides', 'sequences', 'selection']) expect(one[key]).toEqual(whole[key]);
  });

  it('gives artboards their optional keys in order, print as stored and position and size rounded', () => {
    const [a1, a2] = serializeDocumentForAgent(sampleDoc()).artboards as AgentRecord[];
    expect(Object.keys(a1)).toEqual(['id', 'name', 'status', 'print', 'position', 'size', 'layers']);
    expect(a1.print).toEqual({ mmPerUnit: 0.123456, bleedMm: 3, safeMm: 0 });
    expect(a1.position).toEqual({ x: 10.12, y: 20.46 });
    expect(Object.keys(a2)).toEqual(['id', 'name', 'note', 'kind', 'position', 'size', 'layers']);
  });
});

describe('nodes', () => {
  it('gives a hidden, locked rectangle its flags after the name in concise form', () => {
    const r1 = viewOf('r1');
    expect(Object.keys(r1)).toEqual(['id', 'type', 'name', 'hidden', 'locked', 'bounds', 'fill', 'stroke', 'opacity']);
    expect(r1).toMatchObject({ hidden: true, locked: true, bounds: { x: 1.23, y: 5.68, width: 10.11, height: 21 }, stroke: '#000000 1.01px', opacity: 0.46 });
    expect(r1.fill).toEqual(GRADIENT);
  });

  it('gives the detailed shape every stored key but parentId, visible and locked, rounded, then flags and bounds', () => {
    const r1 = viewOf('r1', 'detailed');
    expect(Object.keys(r1)).toEqual([
      'id', 'name', 'fill', 'stroke', 'opacity', 'x', 'y', 'width', 'height', 'rotation', 'type', 'cornerRadius', 'blur',
      'hidden', 'locked', 'bounds',
    ]);
    expect(r1).toMatchObject({
      fill: { type: 'linear', angle: 33.33, stops: [{ offset: 0.33, color: '#FF0000', opacity: 1 }] },
      stroke: { color: '#000000', width: 1.01 },
      blur: 2.35,
      x: 1.23,
    });
    const p1 = viewOf('p1', 'detailed');
    expect((p1.contours as { anchors: unknown[] }[])[0].anchors).toEqual([{ x: 0.11, y: 0 }, { x: 10, y: 0, out: { x: 1.24, y: 0 } }, { x: 5, y: 8.89 }]);
  });

  it.each<[string, string, string[]]>([
    ['a path never shows rotation', 'p1', ['id', 'type', 'name', 'bounds', 'fill', 'stroke']],
    ['cornerRadius 0 is left out; rotation and radius shown when set', 'mask', ['id', 'type', 'name', 'bounds', 'fill', 'stroke', 'rotation', 'cornerRadius']],
    ['a group of empty children has no bounds', 'g-empty', ['id', 'type', 'name', 'children']],
    ['a clip group shows bounds and mask', 'g-clip', ['id', 'type', 'name', 'bounds', 'clipMaskId', 'children']],
    ['a layer never shows bounds', 'l1', ['id', 'type', 'name', 'children']],
    ['text without spacing, opacity or rotation', 't1', ['id', 'type', 'name', 'bounds', 'content', 'font', 'sizing', 'align', 'lineHeight', 'fill']],
    [
      'text with all of them',
      't2',
      ['id', 'type', 'name', 'bounds', 'content', 'font', 'sizing', 'align', 'lineHeight', 'letterSpacing', 'fill', 'opacity', 'rotation'],
    ],
    ['an image whose asset is missing', 'i1', ['id', 'type', 'name', 'bounds', 'assetId']],
    ['an image with its asset', 'i2', ['id', 'type', 'name', 'bounds', 'assetId', 'pixelSize', 'mime', 'opacity']],
  ])('concise keys: %s', (_name, id, keys) => {
    expect(Object.keys(viewOf(id))).toEqual(keys);
  });

  it.each<[string, string[]]>([
    ['t2', ['id', 'type', 'name', 'bounds', 'content', 'font', 'sizing', 'align', 'lineHeight', 'letterSpacing', 'fill', 'opacity', 'rotation', 'x', 'y', 'width', 'height']],
    ['i1', ['id', 'type', 'name', 'bounds', 'assetId', 'x', 'y', 'width', 'height']],
    ['g-clip', ['id', 'type', 'name', 'bounds', 'clipMaskId', 'children']],
  ])('detailed keys of %s', (id, keys) => {
    expect(Object.keys(viewOf(id, 'detailed'))).toEqual(keys);
  });

  it('rounds text and image values', () => {
    expect(viewOf('t2', 'detailed')).toMatchObject({ opacity: 0.46, rotation: 12.35, x: 1.11, font: { family: 'Zen Kaku Gothic New', weight: 400, size: 12.35 } });
    expect(viewOf('i2')).toMatchObject({ pixelSize: { width: 2, height: 2 }, mime: 'image/png', opacity: 0.5 });
  });

  it('nests children in child order and gives each node the bounds of nodeBounds', () => {
    const doc = sampleDoc();
    const l1 = nodeForAgent(doc, doc.nodes.get('l1') as Node, 'concise');
    expect((l1.children as AgentRecord[]).map((c) => c.id)).toEqual(['r1', 'p1', 'g-empty', 'g-clip', 't1', 't2', 'i1', 'i2']);
    expect((find(l1, 'g-clip').children as AgentRecord[]).map((c) => c.id)).toEqual(['mask', 'big']);
    for (const id of ['r1', 'p1', 'g-clip', 'mask', 'big', 't1', 't2', 'i1', 'i2']) {
      expect(find(l1, id).bounds).toEqual(roundNumbers(nodeBounds(doc, id)));
    }
  });

  it('gives nested groups the union of their children, hidden and clipped ones included', () => {
    const nodes: Node[] = [
      layer('l', 'a', ['outer', 'after']),
      group('outer', 'l', ['inner', 'clip', 'far']),
      group('inner', 'outer', ['r-neg', 'empty']),
      rect('r-neg', 'inner', { x: -5.555, y: 3, width: 2, height: 2, rotation: 45 }),
      group('empty', 'inner'),
      group('clip', 'outer', ['m', 'huge'], { clipMaskId: 'm' }),
      rect('m', 'clip', { x: 40, y: 40, width: 4, height: 4 }),
      rect('huge', 'clip', { x: -1000, y: -1000, width: 5000, height: 5000 }),
      rect('far', 'outer', { x: 100.004, y: 200.006, width: 1, height: 1, visible: false }),
      rect('after', 'l', { x: 7, y: 7 }),
    ];
    const doc = makeDocument([artboard('a', ['l'])], nodes);
    const view = nodeForAgent(doc, doc.nodes.get('l') as Node, 'concise');
    expect((find(view, 'outer').children as AgentRecord[]).map((c) => c.id)).toEqual(['inner', 'clip', 'far']);
    for (const id of ['outer', 'inner', 'r-neg', 'clip', 'm', 'huge', 'far', 'after']) {
      expect(find(view, id).bounds).toEqual(roundNumbers(nodeBounds(doc, id)));
    }
    expect(find(view, 'empty')).not.toHaveProperty('bounds');
  });

  it('walks a deep chain of groups without exhausting the stack', () => {
    const depth = 20_000;
    const nodes: Node[] = [layer('l', 'a', ['g0'])];
    for (let i = 0; i < depth; i++) nodes.push(group(`g${i}`, i === 0 ? 'l' : `g${i - 1}`, i + 1 < depth ? [`g${i + 1}`] : ['r']));
    nodes.push(rect('r', `g${depth - 1}`));
    const doc = makeDocument([artboard('a', ['l'])], nodes);
    const [board] = serializeDocumentForAgent(doc).artboards as AgentRecord[];
    let levels = 0;
    let current = (board.layers as AgentRecord[])[0];
    while ((current.children as AgentRecord[] | undefined)?.length) {
      current = (current.children as AgentRecord[])[0];
      levels++;
    }
    expect(levels).toBe(depth + 1);
    expect(current).toMatchObject({ id: 'r', bounds: { x: 0, y: 0, width: 10, height: 10 } });
  });
});

describe('guides', () => {
  it.each<[string, Guide, 'concise' | 'detailed', string[]]>([
    ['thirds: no corner', guide('g', 'thirds'), 'concise', ['id', 'kind', 'bounds', 'points']],
    ['a hidden, locked spiral', guide('g', 'spiral', { visible: false, locked: true }), 'concise', ['id', 'kind', 'corner', 'hidden', 'locked', 'bounds', 'points']],
    ['detailed adds lines', guide('g', 'silverSpiral'), 'detailed', ['id', 'kind', 'corner', 'bounds', 'points', 'lines']],
  ])('%s', (_name, g, detail, keys) => {
    expect(Object.keys(guideForAgent(g, detail))).toEqual(keys);
  });

  it('rounds bounds, points and lines to two decimals', () => {
    const view = guideForAgent(guide('g', 'thirds'), 'detailed');
    expect(view.bounds).toEqual({ x: 0, y: 0, width: 161.8, height: 100 });
    const numbers = JSON.stringify([view.points, view.lines]).match(/-?\d+(\.\d+)?/g) ?? [];
    expect(numbers.length).toBeGreaterThan(0);
    for (const n of numbers) expect(n).toMatch(/^-?\d+(\.\d{1,2})?$/);
  });
});
