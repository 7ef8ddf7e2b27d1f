import { describe, expect, it } from 'vitest';
import { createDocumentWithArtboard } from '../applyCommands';
import { deterministicEnv } from '../commandEnv';
import type { Artboard, Document, RectNode } from '../model';
import { createEmptyDocument } from '../model';
import { artboard, group, layer, makeDocument, rect } from '../testFixtures';
import { applied, childrenOf, createdBy, refusal, twoBoards } from './commandTestKit';

const boardOf = (doc: Document, id: string) => doc.artboards[id] as Artboard;

describe('renameDocument and setDocumentNote', () => {
  it('keeps the name in its place and moves a note last, removing an empty one', () => {
    const doc = applied(twoBoards(), [{ type: 'renameDocument', name: '  新しい名前 ' }]);
    expect(doc.name).toBe('新しい名前');
    expect(Object.keys(doc).indexOf('name')).toBe(2);
    const noted = applied(doc, [{ type: 'setDocumentNote', note: '   ' }]);
    expect(noted.note).toBe('   ');
    expect(Object.keys(noted).at(-1)).toBe('note');
    expect(Object.hasOwn(applied(noted, [{ type: 'setDocumentNote', note: '' }]), 'note')).toBe(false);
  });
});

describe('createArtboard', () => {
  it('places the first board at (0, 0) with its first layer, as createDocumentWithArtboard does', () => {
    const doc = createDocumentWithArtboard('doc_1', '無題', 800, 600, deterministicEnv());
    expect(doc.artboardOrder).toEqual(['artboard_1']);
    expect(doc.artboards.artboard_1).toEqual({ id: 'artboard_1', name: 'アートボード 1', x: 0, y: 0, width: 800, height: 600, children: ['layer_1'] });
    expect(doc.nodes.get('layer_1')).toEqual({ id: 'layer_1', name: 'レイヤー 1', parentId: 'artboard_1', visible: true, locked: false, type: 'layer', children: [] });
    expect(createdBy(createEmptyDocument('d', 'd'), [{ type: 'createArtboard', width: 1, height: 1 }])).toEqual(['artboard_1', 'layer_1']);
  });

  it.each<[string, Record<string, unknown>, Partial<Artboard>]>([
    ['right of the last board with the gap', {}, { x: 3100, y: 0 }],
    ['at a given x, taking y from the default place, without an overlap test', { x: 10 }, { x: 10, y: 0 }],
    ['with its print settings and kind', { print: { mmPerUnit: 1, bleedMm: 3, safeMm: 5 }, kind: 'reference' }, { kind: 'reference', print: { mmPerUnit: 1, bleedMm: 3, safeMm: 5 } }],
  ])('places a new board %s', (_label, fields, expected) => {
    const doc = applied(twoBoards(), [{ type: 'createArtboard', id: 'n', layerId: 'nl', width: 300, height: 200, ...fields }]);
    expect(doc.artboards.n).toMatchObject({ name: 'アートボード 1', width: 300, height: 200, children: ['nl'], ...expected });
    expect(doc.artboardOrder).toEqual(['a1', 'a2', 'n']);
  });

  it.each([
    ['an id in use', { id: 'r1' }, { code: 'constraint', message: 'id "r1" はすでに使われています' }],
    ['a layer id in use', { layerId: 'a1' }, { code: 'constraint', message: 'id "a1" はすでに使われています' }],
    ['the same id twice', { id: 'x', layerId: 'x' }, { code: 'invalid_input', message: 'id と layerId には別の値を指定してください' }],
  ])('refuses %s', (_label, fields, error) => {
    expect(refusal(twoBoards(), { type: 'createArtboard', width: 1, height: 1, ...fields })).toMatchObject(error);
  });
});

describe('updateArtboard', () => {
  const marked = () => {
    const doc = twoBoards();
    return {
      ...doc,
      artboards: { ...doc.artboards, a1: { ...boardOf(doc, 'a1'), note: 'メモ', status: 'adopted' } as Artboard },
      sequences: [
        { id: 's1', name: '本編', items: [{ artboardIds: ['a1'] }] },
        { id: 's2', name: '予備', items: [{ artboardIds: ['a2', 'a1'] }] },
      ],
    } as Document;
  };

  it('moves the content with the board, or keeps it in place in world coordinates', () => {
    const moved = applied(twoBoards(), [{ type: 'updateArtboard', id: 'a1', x: 50 }]);
    expect((moved.nodes.get('r2') as RectNode).x).toBe(20);
    const kept = applied(twoBoards(), [{ type: 'updateArtboard', id: 'a1', x: 50, y: -10, width: 10, keepContentInPlace: true }]);
    expect(kept.nodes.get('r2')).toMatchObject({ x: -30, y: 10, width: 10 });
    expect(boardOf(kept, 'a1')).toMatchObject({ x: 50, y: -10, width: 10 });
  });

  it('removes null or empty fields and puts the rest last in their order', () => {
    const doc = applied(marked(), [{ type: 'updateArtboard', id: 'a1', status: null, note: '', kind: null, print: { mmPerUnit: 1, bleedMm: 0, safeMm: 0 } }]);
    expect(Object.keys(boardOf(doc, 'a1'))).toEqual(['id', 'name', 'x', 'y', 'width', 'height', 'children', 'print']);
    const renoted = applied(marked(), [{ type: 'updateArtboard', id: 'a1', name: 'A' }]);
    expect(Object.keys(boardOf(renoted, 'a1')).slice(-2)).toEqual(['note', 'status']);
  });

  it.each([
    ['an unknown board', { id: 'zz' }, { code: 'not_found', message: 'アートボード "zz" が見つかりません', hint: '存在するアートボード: a1, a2' }],
    [
      'a reference board that is in sequences',
      { id: 'a1', kind: 'reference' },
      { code: 'constraint', message: 'アートボード "a1" は並び（「本編」「予備」）に入っているので素材置き場にできません', hint: '先に removeFromSequence で並びから外してください' },
    ],
  ])('refuses %s', (_label, fields, error) => {
    expect(refusal(marked(), { type: 'updateArtboard', ...fields })).toEqual(error);
  });
});

describe('deleteArtboard', () => {
  it('removes the board, every node below its layers, and its pages, keeping emptied sequences', () => {
    const doc = {
      ...twoBoards(),
      sequences: [
        { id: 's1', name: '本編', items: [{ artboardIds: ['a1'] }] },
        { id: 's2', name: '予備', items: [{ artboardIds: ['a2', 'a1'] }] },
      ],
    };
    const next = applied(doc, [{ type: 'deleteArtboard', id: 'a1' }]);
    expect(next.artboardOrder).toEqual(['a2']);
    expect(Object.keys(next.artboards)).toEqual(['a2']);
    expect([...next.nodes.keys()].sort()).toEqual(['l3', 'r4']);
    expect(next.sequences).toEqual([
      { id: 's1', name: '本編', items: [] },
      { id: 's2', name: '予備', items: [{ artboardIds: ['a2'] }] },
    ]);
  });

  it('deletes locked content and the last board', () => {
    const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['g'], { locked: true }), group('g', 'l1', ['r']), rect('r', 'g')]);
    const next = applied(doc, [{ type: 'deleteArtboard', id: 'a1' }]);
    expect(next).toMatchObject({ artboardOrder: [], artboards: {}, nodes: {} });
  });

  it('refuses an unknown board', () => {
    expect(refusal(twoBoards(), { type: 'deleteArtboard', id: 'zz' }).code).toBe('not_found');
  });
});

describe('duplicateArtboard', () => {
  const three = () => {
    const doc = twoBoards();
    const a1 = { ...boardOf(doc, 'a1'), note: 'n', status: 'candidate', kind: 'reference', print: { mmPerUnit: 1, bleedMm: 0, safeMm: 0 } } as Artboard;
    return { ...doc, artboards: { ...doc.artboards, a1 } };
  };

  it('copies every layer and node, keeps print and kind, drops note and status', () => {
    const doc = three();
    expect(createdBy(doc, [{ type: 'duplicateArtboard', id: 'a1' }])).toEqual(['artboard_1']);
    const next = applied(doc, [{ type: 'duplicateArtboard', id: 'a1', newId: 'copy' }]);
    const copy = boardOf(next, 'copy');
    expect(copy).toMatchObject({ name: 'a1 のコピー', kind: 'reference', print: { mmPerUnit: 1 }, width: 1000 });
    expect(Object.hasOwn(copy, 'note') || Object.hasOwn(copy, 'status')).toBe(false);
    expect(copy.children).toHaveLength(2);
    const [firstLayer] = copy.children;
    expect(next.nodes.get(firstLayer)).toMatchObject({ name: 'l1', parentId: 'copy' });
    expect(childrenOf(next, childrenOf(next, firstLayer)[1])).toHaveLength(2);
    expect(next.artboardOrder).toEqual(['a1', 'a2', 'copy']);
  });

  it.each<[string, string, Record<string, unknown>, { x: number; y: number }]>([
    ['the last board 100 to its right', 'a2', {}, { x: 3100, y: 0 }],
    ['a board whose neighbour would be overlapped after the last board', 'a1', {}, { x: 3100, y: 0 }],
    ['a board at the given place', 'a1', { x: 5, y: 6 }, { x: 5, y: 6 }],
  ])('places a copy of %s', (_label, id, place, expected) => {
    expect(boardOf(applied(twoBoards(), [{ type: 'duplicateArtboard', id, newId: 'copy', ...place }]), 'copy')).toMatchObject(expected);
  });

  it('places the copy right of its source when that space is free', () => {
    const doc = makeDocument([artboard('a1', ['l1']), artboard('a2', ['l2'], { x: 5000 })], [layer('l1', 'a1'), layer('l2', 'a2')]);
    expect(boardOf(applied(doc, [{ type: 'duplicateArtboard', id: 'a1', newId: 'copy' }]), 'copy')).toMatchObject({ x: 200, y: 0 });
  });

  it('refuses a new id in use', () => {
    expect(refusal(twoBoards(), { type: 'duplicateArtboard', id: 'a1', newId: 'r1' })).toMatchObject({ code: 'constraint', message: 'id "r1" はすでに使われています' });
  });
});

describe('ids that are property names of plain objects', () => {
  it('create, copy and delete artboards and nodes like any other id', () => {
    const doc = applied(createEmptyDocument('d', 'd'), [
      { type: 'createArtboard', id: '__proto__', layerId: 'constructor', width: 100, height: 100 },
      { type: 'createShape', parentId: 'constructor', id: 'toString', shape: { type: 'rect', x: 0, y: 0, width: 1, height: 1 } },
      { type: 'duplicateArtboard', id: '__proto__', newId: 'hasOwnProperty' },
      { type: 'deleteArtboard', id: '__proto__' },
    ]);
    expect(doc.artboardOrder).toEqual(['hasOwnProperty']);
    expect(Object.keys(doc.artboards)).toEqual(['hasOwnProperty']);
    expect(doc.nodes.has('constructor') || doc.nodes.has('toString')).toBe(false);
    expect([...doc.nodes.keys()]).toHaveLength(2);
  });
});
