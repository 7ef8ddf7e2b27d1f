import { describe, expect, it } from 'vitest';
import type { Document, RectNode } from '../model';
import { artboard, group, layer, makeDocument, rect } from '../testFixtures';
import { applied, childrenOf, refusal, twoBoards } from './commandTestKit';

const fourInARow = () =>
  makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['a', 'b', 'c', 'd']), ...['a', 'b', 'c', 'd'].map((id) => rect(id, 'l1'))]);

describe('reorderNodes', () => {
  it.each([
    ['front', ['b', 'd', 'a', 'c']],
    ['back', ['a', 'c', 'b', 'd']],
    ['forward', ['b', 'a', 'd', 'c']],
    ['backward', ['a', 'c', 'b', 'd']],
  ])('moves the members %s', (to, expected) => {
    expect(childrenOf(applied(fourInARow(), [{ type: 'reorderNodes', ids: ['c', 'a'], to }]), 'l1')).toEqual(expected);
  });

  it.each([
    ['forward', ['a', 'b'], ['c', 'a', 'b', 'd']],
    ['backward', ['c', 'd'], ['a', 'c', 'd', 'b']],
  ])('moves a run of members one place %s as a whole', (to, ids, expected) => {
    expect(childrenOf(applied(fourInARow(), [{ type: 'reorderNodes', ids, to }]), 'l1')).toEqual(expected);
  });

  it('reorders in every parent of the listed nodes, locked layers included', () => {
    const doc = twoBoards();
    const lockedLayer = { ...doc, nodes: doc.nodes.set('l1', { ...doc.nodes.get('l1')!, locked: true }) };
    expect(childrenOf(applied(lockedLayer, [{ type: 'reorderNodes', ids: ['l1'], to: 'front' }]), 'a1')).toEqual(['l2', 'l1']);
    const next = applied(doc, [{ type: 'reorderNodes', ids: ['r1', 'r2'], to: 'front' }]);
    expect(childrenOf(next, 'l1')).toEqual(['g1', 'r1']);
    expect(childrenOf(next, 'g1')).toEqual(['r3', 'r2']);
  });

  it('refuses a locked shape', () => {
    const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['r1'], { locked: true }), rect('r1', 'l1')]);
    expect(refusal(doc, { type: 'reorderNodes', ids: ['r1'], to: 'front' })).toMatchObject({ code: 'locked', message: '"r1" はロックされています（ロック元: "l1"）' });
  });
});

describe('moveToParent', () => {
  it('inserts the moved nodes at index + k in z-order', () => {
    const next = applied(twoBoards(), [{ type: 'moveToParent', ids: ['r3', 'r1'], parentId: 'l2', index: 0 }]);
    expect(childrenOf(next, 'l2')).toEqual(['r1', 'r3']);
    expect(childrenOf(next, 'l1')).toEqual(['g1']);
    expect(next.nodes.get('r3')!.parentId).toBe('l2');
    const clamped = applied(twoBoards(), [{ type: 'moveToParent', ids: ['r1'], parentId: 'g1', index: 9 }]);
    expect(childrenOf(clamped, 'g1')).toEqual(['r2', 'r3', 'r1']);
  });

  it('keeps world positions when moving a shape or a layer to another artboard', () => {
    const shape = applied(twoBoards(), [{ type: 'moveToParent', ids: ['g1'], parentId: 'l3' }]);
    expect(childrenOf(shape, 'l3')).toEqual(['r4', 'g1']);
    expect((shape.nodes.get('r2') as RectNode).x).toBe(-1980);
    const layerMoved = applied(twoBoards(), [{ type: 'moveToParent', ids: ['l1'], parentId: 'a2', index: 0 }]);
    expect(childrenOf(layerMoved, 'a2')).toEqual(['l1', 'l3']);
    expect(layerMoved.nodes.get('l1')!.parentId).toBe('a2');
    expect((layerMoved.nodes.get('r1') as RectNode).x).toBe(-2000);
  });

  it('moves a locked layer', () => {
    const doc = twoBoards();
    const locked = { ...doc, nodes: doc.nodes.set('l2', { ...doc.nodes.get('l2')!, locked: true }) };
    expect(childrenOf(applied(locked, [{ type: 'moveToParent', ids: ['l2'], parentId: 'a2' }]), 'a2')).toEqual(['l3', 'l2']);
  });

  it.each<[string, Document, Record<string, unknown>, object]>([
    ['a group into its own descendant', makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['g']), group('g', 'l1', ['h']), group('h', 'g')]), { ids: ['g'], parentId: 'h' }, { code: 'constraint', message: '"g" を自分自身の内側へは移動できません' }],
    ['a group into itself', twoBoards(), { ids: ['g1'], parentId: 'g1' }, { code: 'constraint', message: '"g1" を自分自身の内側へは移動できません' }],
    ['a layer into a group', twoBoards(), { ids: ['l2'], parentId: 'g1' }, { code: 'wrong_type', message: 'レイヤー "l2" の移動先はアートボードを指定してください' }],
    ['the last layer of an artboard', twoBoards(), { ids: ['l3'], parentId: 'a1' }, { code: 'constraint', message: 'アートボード "a2" の最後のレイヤーは移動できません' }],
    ['every layer of an artboard, one after the other', twoBoards(), { ids: ['l1', 'l2'], parentId: 'a2' }, { code: 'constraint', message: 'アートボード "a1" の最後のレイヤーは移動できません' }],
    ['a shape into an artboard', twoBoards(), { ids: ['r1'], parentId: 'a2' }, { code: 'not_found', hint: '"a2" はアートボードです。アートボード用のコマンドを使ってください' }],
    [
      'a locked node',
      makeDocument([artboard('a1', ['l1', 'l2'])], [layer('l1', 'a1', ['r1']), layer('l2', 'a1'), rect('r1', 'l1', { locked: true })]),
      { ids: ['r1'], parentId: 'l2' },
      { code: 'locked', message: '"r1" はロックされています（ロック元: "r1"）' },
    ],
  ])('refuses %s', (_label, doc, fields, error) => {
    expect(refusal(doc, { type: 'moveToParent', ...fields })).toMatchObject(error);
  });
});
