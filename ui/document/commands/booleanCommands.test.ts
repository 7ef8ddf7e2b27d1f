import paper from 'paper';
import { describe, expect, it } from 'vitest';
import { applyCommands } from '../applyCommands';
import { type CommandEnv, deterministicEnv } from '../commandEnv';
import { type Box, unionBounds } from '../geometry';
import { pathBounds } from '../geometryBounds';
import { geometryEngine } from '../geometryEngine';
import { contoursToPathData } from '../geometryPathData';
import type { Contour, Document, EllipseNode, LayerNode, Node, PathNode, RectNode } from '../model';
import { artboard, group, image, layer, makeDocument, rect, text } from '../testFixtures';
import './booleanCommands';

function env(): CommandEnv {
  return { ...deterministicEnv(), geometry: geometryEngine };
}

function ellipse(id: string, parentId: string, extra: Partial<EllipseNode> = {}): EllipseNode {
  const { cornerRadius: _c, ...base } = rect(id, parentId);
  return { ...base, type: 'ellipse', ...extra } as EllipseNode;
}

function area(contours: Contour[]): number {
  const scope = new paper.PaperScope();
  scope.setup(new scope.Size(1, 1));
  const item = new scope.CompoundPath({ pathData: contoursToPathData(contours), fillRule: 'evenodd', insert: false });
  item.reorient(false, true);
  return Math.abs(item.area);
}

function expectBox(actual: Box | null, expected: Box): void {
  (['x', 'y', 'width', 'height'] as const).forEach((k) => expect(actual?.[k]).toBeCloseTo(expected[k], 4));
}

// Artboard "a1" at (0, 0) with layers "l1" and "l2"; artboard "a2" at (100, 40) with layer "m1".
function docWith(nodes: Node[]): Document {
  const childrenOf = (parentId: string) => nodes.filter((n) => n.parentId === parentId).map((n) => n.id);
  return makeDocument(
    [artboard('a1', ['l1', 'l2']), artboard('a2', ['m1'], { x: 100, y: 40 })],
    [layer('l1', 'a1', childrenOf('l1')), layer('l2', 'a1', childrenOf('l2')), layer('m1', 'a2', childrenOf('m1')), ...nodes].map((n) =>
      n.type === 'group' ? { ...n, children: childrenOf(n.id) } : n,
    ),
  );
}

function apply(doc: Document, command: Record<string, unknown>, commandEnv: CommandEnv = env()) {
  return applyCommands(doc, [{ type: 'booleanNodes', ...command }], commandEnv);
}

function applied(doc: Document, command: Record<string, unknown>) {
  const result = apply(doc, command);
  if (!result.ok) throw new Error(result.error.message);
  return result;
}

function node<T extends Node>(doc: Document, id: string): T {
  return doc.nodes.get(id) as T;
}

const back = rect('back', 'l1', { x: 0, y: 0, width: 20, height: 20, fill: '#111111', stroke: { color: '#222222', width: 2 }, opacity: 0.4 });
const front = rect('front', 'l1', { x: 10, y: 10, width: 20, height: 20, fill: '#AAAAAA', opacity: 0.9 });
const other = rect('other', 'l1', { x: 50, y: 50 });

describe('booleanNodes on shapes', () => {
  it.each<[string, string, number, Box, Partial<PathNode>]>([
    ['unite', 'front', 700, { x: 0, y: 0, width: 30, height: 30 }, { fill: '#AAAAAA', stroke: null, opacity: 0.9 }],
    ['subtract', 'back', 300, { x: 0, y: 0, width: 20, height: 20 }, { fill: '#111111', stroke: { color: '#222222', width: 2 }, opacity: 0.4 }],
    ['intersect', 'front', 100, { x: 10, y: 10, width: 10, height: 10 }, { fill: '#AAAAAA' }],
    ['exclude', 'front', 600, { x: 0, y: 0, width: 30, height: 30 }, { fill: '#AAAAAA' }],
  ])('%s makes one path styled by the %s operand, at the frontmost’s place', (operation, _styledBy, expectedArea, box, style) => {
    // Listed front first: operands are taken in z-order whatever the order given.
    const result = applied(docWith([other, back, front, rect('top', 'l1')]), { ids: ['front', 'back'], operation });
    const [id] = result.createdIds;
    const path = node<PathNode>(result.doc, id);
    expect(path).toMatchObject({ type: 'path', name: 'パス 1', parentId: 'l1', visible: true, locked: false, ...style });
    expect(area(path.contours)).toBeCloseTo(expectedArea, 4);
    expectBox(pathBounds(path), box);
    expect(node<LayerNode>(result.doc, 'l1').children).toEqual(['other', id, 'top']);
    expect(node(result.doc, 'back')).toBeUndefined();
    expect(node(result.doc, 'front')).toBeUndefined();
  });

  it('lets the result take the id of one of its operands', () => {
    const result = applied(docWith([back, front]), { ids: ['back', 'front'], operation: 'unite', id: 'back' });
    expect(result.createdIds).toEqual(['back']);
    expect(node(result.doc, 'back').type).toBe('path');
  });

  it('keeps the world position of an operand on another artboard, in the frontmost’s artboard', () => {
    const far = rect('far', 'm1', { x: 0, y: 0, width: 10, height: 10 });
    const near = rect('near', 'l1', { x: 105, y: 45, width: 10, height: 10 });
    // "far" lies on the later artboard, so it is the frontmost: the result is in a2's coordinates.
    const result = applied(docWith([near, far]), { ids: ['near', 'far'], operation: 'unite' });
    const path = node<PathNode>(result.doc, result.createdIds[0]);
    expect(path.parentId).toBe('m1');
    expectBox(pathBounds(path), { x: 0, y: 0, width: 15, height: 15 });
  });

  it('divides two overlapping circles into three paths, the lens styled by the front one', () => {
    const left = ellipse('left', 'l2', { x: 0, y: 0, width: 20, height: 20, fill: '#FF0000' });
    const right = ellipse('right', 'l2', { x: 10, y: 0, width: 20, height: 20, fill: '#0000FF' });
    const result = applied(docWith([left, right]), { ids: ['left', 'right'], operation: 'divide' });
    expect(result.createdIds).toHaveLength(3);
    expect(node<LayerNode>(result.doc, 'l2').children).toEqual(result.createdIds);
    const paths = result.createdIds.map((id) => node<PathNode>(result.doc, id));
    expect(paths.map((p) => p.name)).toEqual(['パス 1', 'パス 2', 'パス 3']);
    const lens = paths.find((p) => Math.abs((pathBounds(p) as Box).x - 10) < 1e-3);
    expect(lens?.fill).toBe('#0000FF');
    expect(paths.filter((p) => p.fill === '#FF0000')).toHaveLength(1);
  });

  it('divides a ring and a bar across it into separate paths, holes kept with their outline', () => {
    const ring: PathNode = {
      ...(({ x: _x, y: _y, width: _w, height: _h, rotation: _r, cornerRadius: _c, ...b }) => b)(rect('ring', 'l1')),
      type: 'path',
      contours: [
        { closed: true, anchors: [{ x: 0, y: 0 }, { x: 30, y: 0 }, { x: 30, y: 30 }, { x: 0, y: 30 }] },
        { closed: true, anchors: [{ x: 10, y: 10 }, { x: 20, y: 10 }, { x: 20, y: 20 }, { x: 10, y: 20 }] },
      ],
    } as PathNode;
    const bar = rect('bar', 'l1', { x: 40, y: 0, width: 10, height: 5 });
    const result = applied(docWith([ring, bar]), { ids: ['ring', 'bar'], operation: 'divide' });
    // Disjoint: the ring stays one piece with its hole, the bar another.
    expect(result.createdIds).toHaveLength(2);
    const ringPath = result.createdIds.map((id) => node<PathNode>(result.doc, id)).find((p) => p.contours.length === 2);
    expect(area(ringPath?.contours ?? [])).toBeCloseTo(800, 4);
  });

  it('takes a rounded rect by its rounded outline and writes at most 6 decimals', () => {
    const rounded = rect('rounded', 'l1', { x: 0, y: 0, width: 20, height: 20, cornerRadius: 5, blur: 3 });
    const result = applied(docWith([rounded, rect('plain', 'l1', { x: 100, y: 100 })]), { ids: ['rounded', 'plain'], operation: 'unite' });
    const path = node<PathNode>(result.doc, result.createdIds[0]);
    // Four quarter circles of radius 5 cut the corners: 400 − (4 − π) × 25, plus the plain square.
    expect(area(path.contours)).toBeCloseTo(400 - (4 - Math.PI) * 25 + 100, 1);
    expect('blur' in path).toBe(false);
    for (const a of path.contours.flatMap((c) => c.anchors)) {
      for (const v of [a.x, a.y, a.in?.x ?? 0, a.in?.y ?? 0, a.out?.x ?? 0, a.out?.y ?? 0]) expect(Number(v.toFixed(6))).toBe(v);
    }
  });

  const image1 = image('img', 'l1', 'asset');
  it.each<[string, Document, Record<string, unknown>, CommandEnv | undefined, { code: string; message: string; hint?: string }]>([
    ['divide with an id', docWith([back, front]), { ids: ['back', 'front'], operation: 'divide', id: 'x' }, undefined, { code: 'invalid_input', message: 'divide は結果が複数になるため id を指定できません' }],
    ['disjoint intersect', docWith([back, other]), { ids: ['back', 'other'], operation: 'intersect' }, undefined, { code: 'constraint', message: '結果が空になりました（図形が重なっていない可能性があります）', hint: 'get_document で bounds を確認してください' }],
    ['exclude of identical squares', docWith([rect('s1', 'l1'), rect('s2', 'l1')]), { ids: ['s1', 's2'], operation: 'exclude' }, undefined, { code: 'constraint', message: '結果が空になりました（図形が重なっていない可能性があります）' }],
    ['an image among fine operands', docWith([back, image1, front]), { ids: ['back', 'img', 'front'], operation: 'unite' }, undefined, { code: 'wrong_type', message: '"img" は image なのでブール演算に使えません', hint: '画像はブール演算の対象外です。図形（rect / ellipse / path）だけを指定してください' }],
    ['a text', docWith([back, text('t', 'l1')]), { ids: ['back', 't'], operation: 'unite' }, undefined, { code: 'wrong_type', message: '"t" は text なのでブール演算に使えません', hint: '文字は outline_text でパスにしてから指定してください' }],
    ['a layer', docWith([back]), { ids: ['l2', 'back'], operation: 'unite' }, undefined, { code: 'wrong_type', message: '"l2" は layer なのでブール演算に使えません', hint: '図形（rect / ellipse / path）かグループの id を指定してください' }],
    ['one shape', docWith([back]), { ids: ['back'], operation: 'unite' }, undefined, { code: 'constraint', message: 'ブール演算には 2 つ以上の図形が必要です' }],
    ['no geometry engine', docWith([back, front]), { ids: ['back', 'front'], operation: 'unite' }, deterministicEnv(), { code: 'constraint', message: 'この環境ではブール演算を使えません（幾何エンジン未設定）' }],
    ['a locked operand', docWith([back, { ...front, locked: true }]), { ids: ['back', 'front'], operation: 'unite' }, undefined, { code: 'locked', message: '"front" はロックされています（ロック元: "front"）' }],
    // The backmost offending operand is the one reported.
    ['two bad operands', docWith([text('t', 'l1'), image1]), { ids: ['img', 't'], operation: 'unite' }, undefined, { code: 'wrong_type', message: '"t" は text なのでブール演算に使えません' }],
  ])('refuses %s', (_name, doc, command, commandEnv, error) => {
    const result = apply(doc, command, commandEnv);
    expect(result.ok).toBe(false);
    if (!result.ok) expect(result.error).toMatchObject(error);
  });
});

describe('booleanNodes with groups', () => {
  it('unites a group of two rects with an ellipse into one path and removes the emptied group', () => {
    const nodes: Node[] = [
      group('g', 'l1', []),
      rect('g_r1', 'g', { x: 0, y: 0, width: 10, height: 10 }),
      rect('g_r2', 'g', { x: 10, y: 0, width: 10, height: 10 }),
      ellipse('e', 'l1', { x: 0, y: 0, width: 20, height: 20, fill: '#00FF00' }),
    ];
    const result = applied(docWith(nodes), { ids: ['g', 'e'], operation: 'unite' });
    const path = node<PathNode>(result.doc, result.createdIds[0]);
    expect(path.fill).toBe('#00FF00');
    expect(node(result.doc, 'g')).toBeUndefined();
    expect(node<LayerNode>(result.doc, 'l1').children).toEqual(result.createdIds);
    expectBox(pathBounds(path), { x: 0, y: 0, width: 20, height: 20 });
  });

  it('keeps a group alive by its text and puts the result right in front of it when it is the frontmost entry', () => {
    const nodes: Node[] = [
      rect('r', 'l1', { x: 5, y: 5 }),
      group('g', 'l1', []),
      rect('g_r', 'g', { x: 0, y: 0, width: 10, height: 10, fill: '#123456' }),
      text('g_t', 'g'),
      rect('after', 'l1', { x: 90, y: 90 }),
    ];
    const result = applied(docWith(nodes), { ids: ['r', 'g'], operation: 'unite' });
    const [id] = result.createdIds;
    expect(node<PathNode>(result.doc, id).fill).toBe('#123456');
    expect(node<LayerNode>(result.doc, 'l1').children).toEqual(['g', id, 'after']);
    expect(node<Node & { children: string[] }>(result.doc, 'g').children).toEqual(['g_t']);
  });

  it('divides into a new group of pieces and reports the group', () => {
    const nodes: Node[] = [group('g', 'l1', []), rect('g_r', 'g', { x: 0, y: 0, width: 20, height: 20 }), rect('r', 'l1', { x: 10, y: 0, width: 20, height: 20 })];
    const result = applied(docWith(nodes), { ids: ['g', 'r'], operation: 'divide' });
    const [groupId] = result.createdIds;
    const made = node<Node & { children: string[]; name: string }>(result.doc, groupId);
    expect(made).toMatchObject({ type: 'group', name: 'グループ 1', parentId: 'l1' });
    expect(made.children).toHaveLength(3);
    expect(made.children.map((id) => node(result.doc, id).parentId)).toEqual([groupId, groupId, groupId]);
    expect(node<LayerNode>(result.doc, 'l1').children).toEqual([groupId]);
  });

  it('cuts each rect of a back group separately, keeping ids and names, and removes the cutter', () => {
    const nodes: Node[] = [
      group('g', 'l1', []),
      rect('g_a', 'g', { x: 0, y: 0, width: 20, height: 20, name: 'A', blur: 2 }),
      rect('g_b', 'g', { x: 40, y: 0, width: 10, height: 10, name: 'B' }),
      {
        ...(({ x: _x, y: _y, width: _w, height: _h, rotation: _r, cornerRadius: _c, ...b }) => b)(rect('g_c', 'g', { blur: 1.5 })),
        type: 'path',
        name: 'C',
        contours: [{ closed: true, anchors: [{ x: 60, y: 0 }, { x: 80, y: 0 }, { x: 80, y: 20 }, { x: 60, y: 20 }] }],
      } as PathNode,
      ellipse('cutter', 'l1', { x: 35, y: -5, width: 20, height: 20 }),
      rect('cutter2', 'l1', { x: 70, y: 0, width: 20, height: 20 }),
    ];
    const result = applied(docWith(nodes), { ids: ['cutter', 'g', 'cutter2'], operation: 'subtract' });
    expect(result.createdIds).toEqual([]);
    const a = node<PathNode>(result.doc, 'g_a');
    expect(a).toMatchObject({ type: 'path', name: 'A', parentId: 'g' });
    expect('blur' in a).toBe(false);
    expect(area(a.contours)).toBeCloseTo(400, 4);
    expect(node(result.doc, 'g_b')).toBeUndefined();
    const c = node<PathNode>(result.doc, 'g_c');
    expect(c).toMatchObject({ name: 'C', blur: 1.5 });
    expect(area(c.contours)).toBeCloseTo(200, 4);
    expect(node(result.doc, 'cutter')).toBeUndefined();
    expect(node(result.doc, 'cutter2')).toBeUndefined();
    expect(node<Node & { children: string[] }>(result.doc, 'g').children).toEqual(['g_a', 'g_c']);
    expect(node<LayerNode>(result.doc, 'l1').children).toEqual(['g']);
  });

  it.each<[string, Node[], Record<string, unknown>, { code: string; message: string; hint?: string }]>([
    [
      'a clip group inside an operand group, named',
      [group('g', 'l1', []), group('inner', 'g', [], { clipMaskId: 'mask' }), rect('mask', 'inner'), rect('content', 'inner'), rect('r', 'l1')],
      { ids: ['g', 'r'], operation: 'unite' },
      { code: 'wrong_type', message: '"inner" は切り抜きグループなのでブール演算に使えません', hint: 'releaseClip で切り抜きを解除してから指定してください' },
    ],
    [
      'a group without shapes',
      [group('g', 'l1', []), text('g_t', 'g'), rect('r', 'l1'), rect('r2', 'l1')],
      { ids: ['g', 'r', 'r2'], operation: 'unite' },
      { code: 'constraint', message: 'グループ "g" の中に図形（rect / ellipse / path）がありません', hint: '文字は outline_text でパスにしてから指定してください' },
    ],
    [
      'a group-subtract whose cutter covers everything',
      [group('g', 'l1', []), rect('g_r', 'g', { width: 5, height: 5 }), rect('big', 'l1', { x: -1, y: -1, width: 50, height: 50 })],
      { ids: ['g', 'big'], operation: 'subtract' },
      { code: 'constraint', message: '結果が空になりました（前の図形がすべてを覆っています）' },
    ],
    [
      'a group holding a single shape alone',
      [group('g', 'l1', []), rect('g_r', 'g')],
      { ids: ['g'], operation: 'unite' },
      { code: 'constraint', message: 'ブール演算には 2 つ以上の図形が必要です' },
    ],
    [
      'a locked shape inside a group',
      [group('g', 'l1', []), rect('g_r', 'g', { locked: true }), rect('r', 'l1')],
      { ids: ['g', 'r'], operation: 'unite' },
      { code: 'locked', message: '"g_r" はロックされています（ロック元: "g_r"）' },
    ],
  ])('refuses %s', (_name, nodes, command, error) => {
    const result = apply(docWith(nodes), command);
    expect(result.ok).toBe(false);
    if (!result.ok) expect(result.error).toMatchObject(error);
  });

  it('fails without an engine in the group form too', () => {
    const nodes: Node[] = [group('g', 'l1', []), rect('g_r', 'g'), rect('r', 'l1')];
    const result = apply(docWith(nodes), { ids: ['g', 'r'], operation: 'unite' }, deterministicEnv());
    expect(!result.ok && result.error.message).toBe('この環境ではブール演算を使えません（幾何エンジン未設定）');
  });
});

it('unites many overlapping shapes into one outline', () => {
  const nodes = Array.from({ length: 12 }, (_, i) => ellipse(`c${i}`, 'l1', { x: i * 5, y: 0, width: 10, height: 10 })) as Node[];
  const result = applied(docWith(nodes), { ids: nodes.map((n) => n.id), operation: 'unite' });
  const path = node<PathNode>(result.doc, result.createdIds[0]);
  expect(path.contours).toHaveLength(1);
  expectBox(unionBounds([pathBounds(path)]), { x: 0, y: 0, width: 65, height: 10 });
  expect(node<LayerNode>(result.doc, 'l1').children).toEqual(result.createdIds);
  expect((nodes as RectNode[]).every((n) => node(result.doc, n.id) === undefined)).toBe(true);
});
