import { describe, expect, it } from 'vitest';
import { applyCommands } from '../applyCommands';
import type { Document, EllipseNode, ImageNode, Node, PathNode, RectNode } from '../model';
import { artboard, group, image, layer, makeDocument, PNG_ASSET, rect, text } from '../testFixtures';
import { applied, childrenOf, createdBy, refusal, twoBoards } from './commandTestKit';

const lockedRect = () => makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['r1']), rect('r1', 'l1', { locked: true })]);
const lockedLayer = () => makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['r1'], { locked: true }), rect('r1', 'l1')]);

describe('createLayer', () => {
  const named = () =>
    makeDocument(
      [artboard('a1', ['la', 'lb']), artboard('a2', ['lc'])],
      [layer('la', 'a1', [], { name: 'レイヤー 1' }), layer('lb', 'a1', [], { name: 'レイヤー 4' }), layer('lc', 'a2', [], { name: 'レイヤー 9' })],
    );

  it('numbers the name after the largest of its own artboard and puts the layer in front', () => {
    const doc = applied(named(), [{ type: 'createLayer', artboardId: 'a1', id: 'new' }]);
    expect(doc.nodes.get('new')).toEqual({ id: 'new', name: 'レイヤー 5', parentId: 'a1', visible: true, locked: false, type: 'layer', children: [] });
    expect(childrenOf(doc, 'a1')).toEqual(['la', 'lb', 'new']);
  });

  it('takes a given name and index and reports the generated id', () => {
    expect(createdBy(named(), [{ type: 'createLayer', artboardId: 'a2' }])).toEqual(['layer_1']);
    const doc = applied(named(), [{ type: 'createLayer', artboardId: 'a1', id: 'new', name: '背景', index: 0 }]);
    expect(doc.nodes.get('new')!.name).toBe('背景');
    expect(childrenOf(doc, 'a1')).toEqual(['new', 'la', 'lb']);
  });

  it.each([
    ['an unknown artboard', { artboardId: 'zz' }, { code: 'not_found', message: 'アートボード "zz" が見つかりません', hint: '存在するアートボード: a1, a2' }],
    ['an id in use', { artboardId: 'a1', id: 'a2' }, { code: 'constraint', message: 'id "a2" はすでに使われています', hint: '別の id を指定するか、省略して自動採番にしてください' }],
  ])('refuses %s', (_label, fields, error) => {
    expect(refusal(named(), { type: 'createLayer', ...fields })).toEqual(error);
  });
});

describe('createShape', () => {
  const create = (shape: Record<string, unknown>, extra: Record<string, unknown> = {}) => ({ type: 'createShape', parentId: 'l1', id: 's', shape, ...extra });
  const box = { x: 1, y: 2, width: 30, height: 40 };

  it.each<[string, Record<string, unknown>, Partial<RectNode>]>([
    ['defaults', { type: 'rect', ...box }, { name: '長方形 1', fill: '#4A90D9', stroke: { color: '#000000', width: 1 }, opacity: 1, rotation: 0, cornerRadius: 0 }],
    ['no fill and a zero blur', { type: 'rect', ...box, fill: null, blur: 0 }, { fill: null }],
    ['a negative rotation', { type: 'rect', ...box, rotation: -90 }, { rotation: 270 }],
    ['a locked, hidden shape', { type: 'rect', ...box, locked: true, visible: false, stroke: null }, { locked: true, visible: false, stroke: null }],
  ])('builds a rect with %s', (_label, shape, expected) => {
    const node = applied(twoBoards(), [create(shape)]).nodes.get('s') as RectNode;
    expect(node).toMatchObject({ id: 's', parentId: 'l1', type: 'rect', ...expected });
    expect(Object.hasOwn(node, 'blur')).toBe(false);
  });

  it('keeps a positive blur and builds ellipses and paths', () => {
    const doc = applied(twoBoards(), [
      create({ type: 'ellipse', ...box, blur: 2 }),
      { type: 'createShape', parentId: 'g1', id: 'p', shape: { type: 'path', contours: [{ closed: false, anchors: [{ x: 0, y: 0 }] }] } },
    ]);
    expect(doc.nodes.get('s')).toMatchObject({ type: 'ellipse', name: '楕円形 1', blur: 2 });
    expect(doc.nodes.get('p')).toMatchObject({ type: 'path', name: 'パス 1', parentId: 'g1', contours: [{ closed: false, anchors: [{ x: 0, y: 0 }] }] });
    expect(childrenOf(doc, 'g1')).toEqual(['r2', 'r3', 'p']);
  });

  it('inserts at the index', () => {
    expect(childrenOf(applied(twoBoards(), [create({ type: 'rect', ...box }, { index: 1 })]), 'l1')).toEqual(['r1', 's', 'g1']);
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ['only a position and content', {}, { sizing: 'autoWidth', name: '見出し', fill: '#000000', fontSize: 16 }],
    ['a width', { width: 100 }, { sizing: 'autoHeight', width: 100 }],
    ['a fixed box', { width: 5, height: 7, sizing: 'fixed' }, { sizing: 'fixed', width: 5, height: 7 }],
  ])('makes a text with %s', (_label, fields, expected) => {
    const doc = applied(twoBoards(), [create({ type: 'text', x: 0, y: 0, content: '\n  見出し \n本文', ...fields })]);
    expect(doc.nodes.get('s')).toMatchObject({ type: 'text', ...expected });
  });

  it.each<[string, Document, string, Record<string, unknown>, object]>([
    ['fixed without height', twoBoards(), 'l1', { type: 'text', x: 0, y: 0, content: 'a', width: 5, sizing: 'fixed' }, { code: 'invalid_input', message: 'sizing が fixed のときは height も指定してください' }],
    ['autoHeight without width', twoBoards(), 'l1', { type: 'text', x: 0, y: 0, content: 'a', sizing: 'autoHeight' }, { code: 'invalid_input', message: 'sizing が autoHeight のときは width を指定してください' }],
    ['a parent that is a shape', twoBoards(), 'r1', { type: 'rect', ...box }, { code: 'wrong_type', message: '"r1" は rect なので子要素を持てません', hint: '親にはレイヤーまたはグループの id を指定してください' }],
    ['a locked parent', lockedLayer(), 'l1', { type: 'rect', ...box }, { code: 'locked', message: '"l1" はロックされています（ロック元: "l1"）', hint: 'updateNode で "l1" の locked を false にしてから操作してください' }],
  ])('refuses %s', (_label, doc, parentId, shape, error) => {
    expect(refusal(doc, { type: 'createShape', parentId, id: 's', shape })).toEqual(error);
  });

  it('checks the id before the text sizing', () => {
    expect(refusal(twoBoards(), create({ type: 'text', x: 0, y: 0, content: 'a', sizing: 'fixed' }, { id: 'r1' })).code).toBe('constraint');
  });
});

describe('updateNode', () => {
  const update = (id: string, props: Record<string, unknown>) => ({ type: 'updateNode', id, props });
  const withText = () =>
    makeDocument(
      [artboard('a1', ['l1'])],
      [
        layer('l1', 'a1', ['t', 'im']),
        text('t', 'l1', { sizing: 'fixed' }),
        { ...image('im', 'l1', 'as'), corners: [{ x: 0, y: 0 }, { x: 4, y: 0 }, { x: 4, y: 4 }, { x: 0, y: 4 }] },
      ],
      { assets: { as: PNG_ASSET } },
    );

  it.each<[string, Record<string, unknown>, Partial<Node>]>([
    ['a name', { name: '新しい名前' }, { name: '新しい名前' }],
    ['unlocking', { locked: false }, { locked: false }],
    ['hiding', { visible: false }, { visible: false }],
  ])('changes %s on a locked node', (_label, props, expected) => {
    expect(applied(lockedRect(), [update('r1', props)]).nodes.get('r1')).toMatchObject(expected);
  });

  it('refuses any other prop on a locked node', () => {
    expect(refusal(lockedRect(), update('r1', { opacity: 0.5 }))).toEqual({
      code: 'locked',
      message: '"r1" はロックされています（ロック元: "r1"）',
      hint: 'updateNode で "r1" の locked を false にしてから操作してください',
    });
  });

  it('removes a blur set to 0 and normalises the rotation', () => {
    const blurred = applied(twoBoards(), [update('r1', { blur: 3 })]);
    expect((blurred.nodes.get('r1') as RectNode).blur).toBe(3);
    const next = applied(blurred, [update('r1', { blur: 0, rotation: -90 })]);
    expect(Object.hasOwn(next.nodes.get('r1')!, 'blur')).toBe(false);
    expect((next.nodes.get('r1') as RectNode).rotation).toBe(270);
  });

  it.each<[string, Document, unknown, object]>([
    [
      'props a rect does not take (listing the accepted ones in order)',
      twoBoards(),
      update('r1', { contours: [{ closed: true, anchors: [{ x: 0, y: 0 }] }], content: 'x' }),
      {
        code: 'invalid_input',
        message: 'rect "r1" には contours, content を設定できません',
        hint: 'rect で変更できるのは name, visible, locked, fill, stroke, opacity, blur, x, y, width, height, rotation, cornerRadius です',
      },
    ],
    [
      'a box prop on a group',
      twoBoards(),
      update('g1', { x: 5 }),
      { code: 'invalid_input', message: 'group "g1" には x を設定できません', hint: 'グループ・レイヤーの中身を動かすには translateNodes / resizeNodes / rotateNodes を使ってください' },
    ],
    [
      'a refused prop on a locked node before its lock',
      lockedRect(),
      update('r1', { content: 'x' }),
      { code: 'invalid_input' },
    ],
    ['a gradient text fill', withText(), update('t', { fill: { type: 'linear', stops: [{ offset: 0, color: '#000' }, { offset: 1, color: '#fff' }] } }), { code: 'invalid_input', message: '文字 "t" の塗りはグラデーションにできません', hint: '文字の fill は "#RRGGBB" で指定してください' }],
    ['a null text fill', withText(), update('t', { fill: null }), { code: 'invalid_input', message: '文字 "t" の塗りはグラデーションにできません' }],
    [
      'the box of a distorted image',
      withText(),
      update('im', { rotation: 10 }),
      {
        code: 'constraint',
        message: '遠近変形した画像 "im" の位置・大きさ・回転は直接変えられません',
        hint: 'translateNodes / resizeNodes / rotateNodes で 4 隅ごと動かすか、resetDistort で元の長方形に戻してください',
      },
    ],
    ['an unknown node', twoBoards(), update('zz', { name: 'x' }), { code: 'not_found', message: 'ノード "zz" が見つかりません' }],
  ])('refuses %s', (_label, doc, command, error) => {
    expect(refusal(doc, command)).toMatchObject(error);
  });

  it('still lets a distorted image change its opacity', () => {
    expect((applied(withText(), [update('im', { opacity: 0.5 })]).nodes.get('im') as ImageNode).opacity).toBe(0.5);
  });
});

describe('deleteNodes', () => {
  it('removes whole subtrees and their places in the parents, keeping assets', () => {
    const doc = { ...twoBoards(), assets: { as: PNG_ASSET } };
    const next = applied(doc, [{ type: 'deleteNodes', ids: ['r2', 'g1'] }]);
    expect(['g1', 'r2', 'r3'].filter((id) => next.nodes.has(id))).toEqual([]);
    expect(childrenOf(next, 'l1')).toEqual(['r1']);
    expect(next.assets).toEqual({ as: PNG_ASSET });
  });

  it('deletes one of two layers but never all of an artboard', () => {
    expect(childrenOf(applied(twoBoards(), [{ type: 'deleteNodes', ids: ['l2'] }]), 'a1')).toEqual(['l1']);
    expect(refusal(twoBoards(), { type: 'deleteNodes', ids: ['l1', 'l2'] })).toEqual({
      code: 'constraint',
      message: 'アートボード "a1" のレイヤーをすべて削除することはできません',
      hint: '先に createLayer で別のレイヤーを作るか、deleteArtboard でアートボードごと削除してください',
    });
  });

  it('deletes many ids from several parents as deleting them one by one does', () => {
    // Three layers on two artboards, a group with its own children, and ids listed twice or under a listed group.
    const kids = (prefix: string, parent: string, count: number) => Array.from({ length: count }, (_, i) => rect(`${prefix}${i}`, parent));
    const doc = makeDocument(
      [artboard('a1', ['la', 'lb']), artboard('a2', ['lc'])],
      [
        layer('la', 'a1', [...kids('a', 'la', 30).map((n) => n.id), 'g']),
        layer('lb', 'a1', kids('b', 'lb', 10).map((n) => n.id)),
        layer('lc', 'a2', kids('c', 'lc', 20).map((n) => n.id)),
        group('g', 'la', ['g0', 'g1']),
        ...kids('a', 'la', 30),
        ...kids('b', 'lb', 10),
        ...kids('c', 'lc', 20),
        ...kids('g', 'g', 2),
      ],
    );
    const ids = ['a3', 'c19', 'g', 'g1', 'a29', 'lb', 'b4', 'c0', 'a3', 'a10', 'c7'];
    const together = applied(doc, [{ type: 'deleteNodes', ids }]);
    const oneByOne = applied(doc, ['a3', 'c19', 'g', 'a29', 'lb', 'c0', 'a10', 'c7'].map((id) => ({ type: 'deleteNodes', ids: [id] })));
    expect(together.nodes.toJSON()).toEqual(oneByOne.nodes.toJSON());
    expect(together.artboards).toEqual(oneByOne.artboards);
    expect(childrenOf(together, 'la')).toEqual(kids('a', 'la', 30).map((n) => n.id).filter((id) => !['a3', 'a10', 'a29'].includes(id)));
  });

  it('tests locks before the layer rule', () => {
    const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', [], { locked: true })]);
    expect(refusal(doc, { type: 'deleteNodes', ids: ['l1'] }).code).toBe('locked');
  });
});

describe('addImageAsset', () => {
  const add = (extra: Record<string, unknown> = {}) => ({ type: 'addImageAsset', mime: 'image/png', data: 'AAAA', pixelWidth: 3, pixelHeight: 2, ...extra });

  it('stores the asset under its id, adding the key last', () => {
    const result = applyCommands(twoBoards(), [add()]);
    expect(result.ok && result.createdIds).toEqual([expect.stringMatching(/^asset_/)]);
    const doc = applied(twoBoards(), [add({ id: 'pic' })]);
    expect(doc.assets).toEqual({ pic: { mime: 'image/png', data: 'AAAA', pixelWidth: 3, pixelHeight: 2 } });
    expect(Object.keys(doc).at(-1)).toBe('assets');
  });

  it.each([
    ['an asset id already used', 'pic', { code: 'constraint', message: '画像データ "pic" はすでにあります', hint: '別の id を指定するか、省略してください' }],
    ['a node id', 'r1', { code: 'constraint', message: 'id "r1" はすでに使われています' }],
  ])('refuses %s', (_label, id, error) => {
    const doc = applied(twoBoards(), [add({ id: 'pic' })]);
    expect(refusal(doc, add({ id }))).toMatchObject(error);
  });
});

describe('placeImage', () => {
  const withAsset = () => ({ ...twoBoards(), assets: { as: { ...PNG_ASSET, pixelWidth: 200, pixelHeight: 100 } } });
  const place = (extra: Record<string, unknown>) => ({ type: 'placeImage', parentId: 'l1', assetId: 'as', id: 'im', x: 5, y: 6, ...extra });

  it.each<[string, Record<string, unknown>, number, number]>([
    ['the pixel size', {}, 200, 100],
    ['a width and the ratio', { width: 50 }, 50, 25],
    ['a height and the ratio', { height: 50 }, 100, 50],
    ['both sizes', { width: 10, height: 70 }, 10, 70],
  ])('sizes the image from %s', (_label, extra, width, height) => {
    expect(applied(withAsset(), [place(extra)]).nodes.get('im')).toMatchObject({ type: 'image', name: '画像 1', x: 5, y: 6, width, height, rotation: 0, opacity: 1 });
  });

  it.each([
    ['a missing asset', place({ assetId: 'zz' }), { code: 'not_found', message: '画像データ "zz" がありません', hint: '先に addImageAsset で埋め込み、その id を assetId に指定してください' }],
    ['a shape as parent', place({ parentId: 'r1' }), { code: 'wrong_type' }],
    ['an id in use', place({ id: 'r1' }), { code: 'constraint', message: 'id "r1" はすでに使われています' }],
  ])('refuses %s', (_label, command, error) => {
    expect(refusal(withAsset(), command)).toMatchObject(error);
  });
});

describe('convertToPath', () => {
  const mixed = () =>
    makeDocument(
      [artboard('a1', ['l1'])],
      [
        layer('l1', 'a1', ['g']),
        group('g', 'l1', ['r', 'e', 'p', 't']),
        rect('r', 'g', { blur: 2, cornerRadius: 100, width: 40, height: 20 }),
        { ...rect('e', 'g'), type: 'ellipse', cornerRadius: undefined } as unknown as EllipseNode,
        { id: 'p', name: 'p', parentId: 'g', visible: true, locked: false, fill: null, stroke: null, opacity: 1, type: 'path', contours: [{ closed: false, anchors: [{ x: 0, y: 0 }] }] },
        text('t', 'g', { sizing: 'fixed' }),
      ],
    );

  it('converts the rects and ellipses of a group, dropping blur and leaving the rest', () => {
    const before = mixed();
    const doc = applied(before, [{ type: 'convertToPath', ids: ['g'] }]);
    const r = doc.nodes.get('r') as PathNode;
    expect(r).toMatchObject({ type: 'path', name: 'r', parentId: 'g', fill: '#4A90D9' });
    expect(Object.hasOwn(r, 'blur')).toBe(false);
    expect(r.contours[0].anchors.map((a) => a.cornerRadius)).toEqual([10, 10, 10, 10]);
    expect(doc.nodes.get('e')!.type).toBe('path');
    expect(doc.nodes.get('p')).toBe(before.nodes.get('p'));
    expect(doc.nodes.get('t')).toBe(before.nodes.get('t'));
    expect(childrenOf(doc, 'g')).toEqual(['r', 'e', 'p', 't']);
  });

  it('answers the same document without targets and refuses a locked target', () => {
    const doc = mixed();
    const result = applyCommands(doc, [{ type: 'convertToPath', ids: ['p', 't'] }]);
    expect(result.ok && result.doc).toBe(doc);
    const locked = { ...doc, nodes: doc.nodes.set('e', { ...doc.nodes.get('e')!, locked: true }) };
    expect(refusal(locked, { type: 'convertToPath', ids: ['g'] })).toMatchObject({ code: 'locked', message: '"e" はロックされています（ロック元: "e"）' });
  });
});
