import { describe, expect, it } from 'vitest';
import { CommandError } from './commandError';
import {
  ancestorsOf,
  artboardIdOf,
  assertIdUnused,
  assertUnlocked,
  childIdsOf,
  documentZOrder,
  getArtboard,
  getContainer,
  getNode,
  nextAutoName,
  normalizeIds,
  sequenceMemberships,
  sortByZOrder,
  subtreeIds,
  textNodeName,
} from './lookup';
import { applied } from './commands/commandTestKit';
import type { Document } from './model';
import { artboard, group, layer, makeDocument, rect, sampleDocument } from './testFixtures';

function failure(call: () => unknown): { code: string; message: string; hint?: string } {
  try {
    call();
  } catch (error) {
    expect(error).toBeInstanceOf(CommandError);
    const e = error as CommandError;
    return { code: e.code, message: e.message, ...(e.hint !== undefined ? { hint: e.hint } : {}) };
  }
  throw new Error('no failure');
}

describe('shared look-up failures', () => {
  const doc = sampleDocument();
  const empty = makeDocument([], []);
  const orphan = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1'), rect('lost', 'nowhere')]);
  const locked = makeDocument(
    [artboard('a1', ['l1'])],
    [layer('l1', 'a1', ['g1'], { locked: true }), group('g1', 'l1', ['r1'], { locked: true }), rect('r1', 'g1')],
  );

  it.each([
    ['getNode of an artboard id', () => getNode(doc, 'a1'), { code: 'not_found', message: 'ノード "a1" が見つかりません', hint: '"a1" はアートボードです。アートボード用のコマンドを使ってください' }],
    ['getNode of an unknown id', () => getNode(doc, 'zz'), { code: 'not_found', message: 'ノード "zz" が見つかりません', hint: 'get_document で現在の id を確認してください' }],
    ['getNode of "constructor"', () => getNode(doc, 'constructor'), { code: 'not_found', message: 'ノード "constructor" が見つかりません', hint: 'get_document で現在の id を確認してください' }],
    ['getArtboard', () => getArtboard(doc, 'zz'), { code: 'not_found', message: 'アートボード "zz" が見つかりません', hint: '存在するアートボード: a1' }],
    ['getArtboard without artboards', () => getArtboard(empty, '__proto__'), { code: 'not_found', message: 'アートボード "__proto__" が見つかりません', hint: '存在するアートボード: (なし)' }],
    ['getContainer of a rect', () => getContainer(doc, 'r1'), { code: 'wrong_type', message: '"r1" は rect なので子要素を持てません', hint: '親にはレイヤーまたはグループの id を指定してください' }],
    ['artboardIdOf a node outside any layer', () => artboardIdOf(orphan, 'lost'), { code: 'constraint', message: '"lost" がどのレイヤーにも属していません' }],
    ['assertUnlocked names the nearest lock', () => assertUnlocked(locked, 'r1'), { code: 'locked', message: '"r1" はロックされています（ロック元: "g1"）', hint: 'updateNode で "g1" の locked を false にしてから操作してください' }],
    ['assertIdUnused of a node id', () => assertIdUnused(doc, 'r2'), { code: 'constraint', message: 'id "r2" はすでに使われています', hint: '別の id を指定するか、省略して自動採番にしてください' }],
  ])('%s', (_label, call, expected) => {
    expect(failure(call)).toEqual(expected);
  });

  it('assertIdUnused looks at guides and sequences, not assets', () => {
    const withMore: Document = {
      ...doc,
      guides: [{ id: 'gd', kind: 'thirds', x: 0, y: 0, width: 1, height: 1, corner: 'topLeft', visible: true, locked: false }],
      sequences: [{ id: 'sq', name: '', items: [] }],
      assets: { as: { mime: 'image/png', data: 'AA==', pixelWidth: 1, pixelHeight: 1 } },
    };
    expect(() => assertIdUnused(withMore, 'gd')).toThrow(CommandError);
    expect(() => assertIdUnused(withMore, 'sq')).toThrow(CommandError);
    expect(() => assertIdUnused(withMore, 'as')).not.toThrow();
    expect(() => assertIdUnused(withMore, 'toString')).not.toThrow();
  });
});

describe('tree look-ups', () => {
  const doc = sampleDocument();

  it('walks the tree', () => {
    expect(ancestorsOf(doc, 'r2').map((n) => n.id)).toEqual(['g1', 'l1']);
    expect(ancestorsOf(doc, 'zz')).toEqual([]);
    expect(artboardIdOf(doc, 'r2')).toBe('a1');
    expect(artboardIdOf(doc, 'l1')).toBe('a1');
    expect(childIdsOf(doc, 'a1')).toEqual(['l1']);
    expect(childIdsOf(doc, 'r1')).toEqual([]);
    expect(subtreeIds(doc, 'l1')).toEqual(['l1', 'r1', 'g1', 'r2']);
    expect(documentZOrder(doc)).toEqual(['l1', 'r1', 'g1', 'r2']);
  });

  it('normalizeIds drops repeats and ids below another listed id', () => {
    expect(normalizeIds(doc, ['g1', 'r2', 'g1'])).toEqual(['g1']);
    expect(normalizeIds(doc, ['r1', 'r2'])).toEqual(['r1', 'r2']);
    expect(() => normalizeIds(doc, ['r1', 'zz'])).toThrow('ノード "zz" が見つかりません');
  });

  it('sortByZOrder sorts back to front', () => {
    expect(sortByZOrder(doc, ['r2', 'l1', 'r1'])).toEqual(['l1', 'r1', 'r2']);
  });

  it('walks a deep chain of groups without exhausting the stack', () => {
    const nodes = [layer('l1', 'a1', ['g0'])];
    const depth = 100_000;
    for (let i = 0; i < depth; i++) nodes.push(group(`g${i}`, i === 0 ? 'l1' : `g${i - 1}`, i + 1 < depth ? [`g${i + 1}`] : []) as never);
    const deep = makeDocument([artboard('a1', ['l1'])], nodes);
    expect(subtreeIds(deep, 'l1')).toHaveLength(depth + 1);
    expect(documentZOrder(deep)).toHaveLength(depth + 1);
    expect(artboardIdOf(deep, `g${depth - 1}`)).toBe('a1');
  });

  it('ancestorsOf stops on a loop of parents', () => {
    const looped = makeDocument([], [group('x', 'y'), group('y', 'x')]);
    expect(ancestorsOf(looped, 'x').length).toBeLessThanOrEqual(2);
  });
});

describe('automatic names', () => {
  it('nextAutoName counts exact "label N" names of nodes and artboards', () => {
    const doc = makeDocument(
      [artboard('a1', ['l1'], { name: '長方形 3' })],
      [
        layer('l1', 'a1'),
        rect('r1', 'l1', { name: '長方形 1' }),
        rect('r2', 'l1', { name: '長方形 7' }),
        rect('r3', 'l1', { name: '長方形 x' }),
        rect('r4', 'l1', { name: '長方形  9' }),
        rect('r5', 'l1', { name: '長方形 07 ' }),
      ],
    );
    expect(nextAutoName(doc, '長方形')).toBe('長方形 8');
    expect(nextAutoName(doc, '楕円形')).toBe('楕円形 1');
  });

  it('names a batch after the last one by the document it runs on: a later version, an earlier one or another document', () => {
    const names = (doc: Document) => [...doc.nodes.values()].filter((node) => node.type === 'rect').map((node) => node.name);
    const create = (count: number) => Array.from({ length: count }, () => ({ type: 'createShape', parentId: 'l1', shape: { type: 'rect', x: 0, y: 0, width: 1, height: 1 } }));
    const start = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1'), rect('r1', 'l1', { name: '長方形 2' })]);
    const first = applied(start, create(3));
    expect(names(first)).toEqual(['長方形 2', '長方形 3', '長方形 4', '長方形 5']);
    const renamed = applied(first, [{ type: 'updateNode', id: 'r1', props: { name: '長方形 40' } }]);
    expect(names(applied(renamed, create(2))).slice(-2)).toEqual(['長方形 41', '長方形 42']);
    // Back to the document before the first batch (as after an undo), and another document.
    expect(names(applied(start, create(2))).slice(-2)).toEqual(['長方形 3', '長方形 4']);
    const other = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1'), rect('q', 'l1', { name: '長方形 9' })]);
    expect(names(applied(other, create(2))).slice(-2)).toEqual(['長方形 10', '長方形 11']);
    expect(names(applied(first, create(2))).slice(-2)).toEqual(['長方形 6', '長方形 7']);
    // A document of another id, then back.
    const elsewhere = { ...other, id: 'doc_elsewhere' };
    expect(names(applied(elsewhere, create(2))).slice(-2)).toEqual(['長方形 10', '長方形 11']);
    expect(names(applied(renamed, create(2))).slice(-2)).toEqual(['長方形 41', '長方形 42']);
  });

  it('counts a leading zero as the number itself', () => {
    const doc = makeDocument([], [rect('r1', 'l1', { name: '長方形 01' })]);
    expect(nextAutoName(doc, '長方形')).toBe('長方形 2');
  });

  it.each([
    ['\n   \n見出し\n本文', '見出し'],
    ['  前後に空白  ', '前後に空白'],
    ['あ'.repeat(30), `${'あ'.repeat(24)}…`],
    ['𠀋'.repeat(25), `${'𠀋'.repeat(24)}…`],
    ['𠀋'.repeat(24), '𠀋'.repeat(24)],
    ['あ'.repeat(23) + '𠀋', 'あ'.repeat(23) + '𠀋'],
    ['\n\n  ' + 'a'.repeat(24) + '  \nb', 'a'.repeat(24)],
    ['', 'テキスト 1'],
    [' \n\t', 'テキスト 1'],
  ])('textNodeName of %j is %s', (content, name) => {
    expect(textNodeName(makeDocument([], []), content)).toBe(name);
  });
});

it('sequenceMemberships lists each board with its page numbers', () => {
  const doc = makeDocument([artboard('a1', ['l1']), artboard('a2', ['l2'])], [layer('l1', 'a1'), layer('l2', 'a2')], {
    sequences: [
      { id: 's1', name: '本編', items: [{ artboardIds: ['a2'] }, { artboardIds: ['a1', '__proto__'] }] },
      { id: 's2', name: '予備', items: [{ artboardIds: ['a1'] }] },
    ],
  });
  const memberships = sequenceMemberships(doc);
  expect(memberships.get('a1')).toEqual([
    { sequenceId: 's1', name: '本編', page: 2 },
    { sequenceId: 's2', name: '予備', page: 1 },
  ]);
  expect(memberships.get('__proto__')).toEqual([{ sequenceId: 's1', name: '本編', page: 3 }]);
});
