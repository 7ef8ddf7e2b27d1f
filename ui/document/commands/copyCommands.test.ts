import { describe, expect, it } from 'vitest';
import type { Document, GroupNode, RectNode } from '../model';
import { artboard, group, layer, makeDocument, rect } from '../testFixtures';
import { applied, childrenOf, createdBy, refusal, twoBoards } from './commandTestKit';

const x = (doc: Document, id: string) => (doc.nodes.get(id) as RectNode).x;

describe('duplicateNodes', () => {
  it('places each copy right in front of its source and reports copies in z-order', () => {
    const doc = twoBoards();
    expect(createdBy(doc, [{ type: 'duplicateNodes', ids: ['r3', 'r1'] }])).toEqual(['rect_1', 'rect_2']);
    const next = applied(doc, [{ type: 'duplicateNodes', ids: ['r3', 'r1'] }]);
    expect(childrenOf(next, 'l1')).toEqual(['r1', 'rect_1', 'g1']);
    expect(childrenOf(next, 'g1')).toEqual(['r2', 'r3', 'rect_2']);
    expect(next.nodes.get('rect_2')).toMatchObject({ parentId: 'g1', x: 40, name: 'r3' });
  });

  it('moves only the copies by the offset, whole groups included', () => {
    const next = applied(twoBoards(), [{ type: 'duplicateNodes', ids: ['g1'], dx: 5, dy: 0 }]);
    const copy = next.nodes.get('group_1') as GroupNode;
    expect(copy.children.map((id) => x(next, id))).toEqual([25, 45]);
    expect([x(next, 'r2'), x(next, 'r3')]).toEqual([20, 40]);
  });

  it('duplicates a locked node inside an unlocked layer, the copy locked too', () => {
    const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['r1']), rect('r1', 'l1', { locked: true })]);
    expect(applied(doc, [{ type: 'duplicateNodes', ids: ['r1'] }]).nodes.get('rect_1')!.locked).toBe(true);
  });

  it.each<[string, Document, string[], object]>([
    [
      'a node inside a locked layer, naming the layer',
      makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['r1'], { locked: true }), rect('r1', 'l1')]),
      ['r1'],
      { code: 'locked', message: '"l1" はロックされています（ロック元: "l1"）' },
    ],
    [
      'a layer',
      twoBoards(),
      ['r1', 'l2'],
      { code: 'wrong_type', message: 'レイヤー "l2" は複製できません', hint: '図形・グループの id を指定するか、duplicateArtboard でアートボードごと複製してください' },
    ],
  ])('refuses %s', (_label, doc, ids, error) => {
    expect(refusal(doc, { type: 'duplicateNodes', ids })).toMatchObject(error);
  });
});

describe('copyNodes', () => {
  it('appends the copies to the target, keeping their world place on another artboard', () => {
    const next = applied(twoBoards(), [{ type: 'copyNodes', ids: ['g1', 'r1'], parentId: 'l3' }]);
    expect(childrenOf(next, 'l3')).toEqual(['r4', 'rect_1', 'group_1']);
    expect(x(next, 'rect_1')).toBe(-2000);
    const copy = next.nodes.get('group_1') as GroupNode;
    expect(copy.children.map((id) => x(next, id))).toEqual([-1980, -1960]);
    expect(x(next, 'r1')).toBe(0);
  });

  it.each([
    ['x', { x: 500 }, [500, 520], [0, 0]],
    ['y', { y: 30 }, [-2000, -1980], [30, 30]],
  ])('starts the common box of the copies at the given %s', (_label, place, xs, ys) => {
    const next = applied(twoBoards(), [{ type: 'copyNodes', ids: ['r1', 'r2'], parentId: 'l3', ...place }]);
    const copies = childrenOf(next, 'l3').slice(1);
    expect(copies.map((id) => x(next, id))).toEqual(xs);
    expect(copies.map((id) => (next.nodes.get(id) as RectNode).y)).toEqual(ys);
  });

  it('copies a group into itself once, without copying the copy', () => {
    const next = applied(twoBoards(), [{ type: 'copyNodes', ids: ['g1'], parentId: 'g1' }]);
    expect(childrenOf(next, 'g1')).toEqual(['r2', 'r3', 'group_1']);
    expect(childrenOf(next, 'group_1')).toEqual(['rect_1', 'rect_2']);
  });

  it('copies a clipped group with the mask pointing at the copied mask', () => {
    const doc = makeDocument(
      [artboard('a1', ['l1'])],
      [layer('l1', 'a1', ['g']), group('g', 'l1', ['c', 'm'], { clipMaskId: 'm' }), rect('c', 'g'), rect('m', 'g')],
    );
    const next = applied(doc, [{ type: 'copyNodes', ids: ['g'], parentId: 'l1' }]);
    expect(next.nodes.get('group_1')).toMatchObject({ children: ['rect_1', 'rect_2'], clipMaskId: 'rect_2' });
  });

  it.each<[string, Document, Record<string, unknown>, object]>([
    ['a layer, before looking at the target', twoBoards(), { ids: ['l2'], parentId: 'zz' }, { code: 'wrong_type', message: 'レイヤー "l2" はコピーできません', hint: '図形・グループの id を指定してください' }],
    ['a target that is a shape', twoBoards(), { ids: ['r1'], parentId: 'r4' }, { code: 'wrong_type', message: '"r4" は rect なので子要素を持てません' }],
    [
      'a locked target',
      makeDocument([artboard('a1', ['l1', 'l2'])], [layer('l1', 'a1', ['r1']), layer('l2', 'a1', [], { locked: true }), rect('r1', 'l1')]),
      { ids: ['r1'], parentId: 'l2' },
      { code: 'locked', message: '"l2" はロックされています（ロック元: "l2"）' },
    ],
  ])('refuses %s', (_label, doc, fields, error) => {
    expect(refusal(doc, { type: 'copyNodes', ...fields })).toMatchObject(error);
  });
});
