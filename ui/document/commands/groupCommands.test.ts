import { describe, expect, it } from 'vitest';
import type { Document, GroupNode, Node, RectNode } from '../model';
import { artboard, group, layer, makeDocument, rect, text } from '../testFixtures';
import { applied, childrenOf, createdBy, refusal, twoBoards } from './commandTestKit';

const withLocked = (doc: Document, id: string): Document => ({ ...doc, nodes: doc.nodes.set(id, { ...doc.nodes.get(id), locked: true } as Node) });

describe('group', () => {
  it('puts shapes of two artboards into the frontmost one’s layer at its place', () => {
    const doc = twoBoards();
    expect(createdBy(doc, [{ type: 'group', ids: ['r4', 'r1'] }])).toEqual(['group_1']);
    const next = applied(doc, [{ type: 'group', ids: ['r4', 'r1'] }]);
    expect(childrenOf(next, 'l1')).toEqual(['g1']);
    expect(childrenOf(next, 'l3')).toEqual(['group_1']);
    expect(next.nodes.get('group_1')).toEqual({ id: 'group_1', name: 'グループ 1', parentId: 'l3', visible: true, locked: false, type: 'group', children: ['r1', 'r4'] });
    expect(next.nodes.get('r1')!.parentId).toBe('group_1');
    expect((next.nodes.get('r1') as RectNode).x).toBe(-2000);
  });

  it('takes the frontmost node’s index among the remaining children', () => {
    const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['a', 'b', 'c', 'd']), ...['a', 'b', 'c', 'd'].map((id) => rect(id, 'l1'))]);
    const next = applied(doc, [{ type: 'group', ids: ['c', 'a'], id: 'g', name: '組' }]);
    expect(childrenOf(next, 'l1')).toEqual(['b', 'g', 'd']);
    expect(next.nodes.get('g')).toMatchObject({ name: '組', children: ['a', 'c'] });
  });

  it.each<[string, Document, string[], object]>([
    ['a layer', twoBoards(), ['r1', 'l2'], { code: 'wrong_type', message: 'レイヤー "l2" はグループ化できません' }],
    ['a locked node', withLocked(twoBoards(), 'r1'), ['r1', 'r2'], { code: 'locked', message: '"r1" はロックされています（ロック元: "r1"）' }],
  ])('refuses %s', (_label, doc, ids, error) => {
    expect(refusal(doc, { type: 'group', ids })).toMatchObject(error);
  });
});

describe('ungroup', () => {
  it('puts the children in the group’s place and removes the group with its mask', () => {
    const doc = makeDocument(
      [artboard('a1', ['l1'])],
      [layer('l1', 'a1', ['x', 'g', 'y']), rect('x', 'l1'), group('g', 'l1', ['c', 'm'], { clipMaskId: 'm' }), rect('c', 'g'), rect('m', 'g'), rect('y', 'l1')],
    );
    const next = applied(doc, [{ type: 'ungroup', ids: ['g'] }]);
    expect(childrenOf(next, 'l1')).toEqual(['x', 'c', 'm', 'y']);
    expect(next.nodes.get('m')!.parentId).toBe('l1');
    expect(next.nodes.has('g')).toBe(false);
  });

  it.each<[string, Document, string[], object]>([
    ['a node that is not a group', twoBoards(), ['r1'], { code: 'wrong_type', message: '"r1" はグループではありません（rect）' }],
    ['a locked group', withLocked(twoBoards(), 'g1'), ['g1'], { code: 'locked' }],
  ])('refuses %s', (_label, doc, ids, error) => {
    expect(refusal(doc, { type: 'ungroup', ids })).toMatchObject(error);
  });
});

describe('clipNodes', () => {
  const textInFront = () => makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['r', 't']), rect('r', 'l1'), text('t', 'l1', { name: '見出し', sizing: 'fixed' })]);

  it('refuses a text in front, and clips by the rect once it is in front', () => {
    expect(refusal(textInFront(), { type: 'clipNodes', ids: ['r', 't'] })).toEqual({
      code: 'wrong_type',
      message: 'いちばん前の "見出し"（text）は切り抜きの形にできません',
      hint: '切り抜きの形（矩形・楕円・パス）をいちばん前に置いてください（reorderNodes の to: "front"）',
    });
    const result = applied(textInFront(), [
      { type: 'reorderNodes', ids: ['r'], to: 'front' },
      { type: 'clipNodes', ids: ['r', 't'] },
    ]);
    expect(result.nodes.get('group_1')).toMatchObject({ name: '切り抜きグループ 1', children: ['t', 'r'], clipMaskId: 'r' });
  });

  it('refuses fewer than two nodes after normalising', () => {
    expect(refusal(twoBoards(), { type: 'clipNodes', ids: ['g1', 'r2'] })).toEqual({
      code: 'invalid_input',
      message: '切り抜きには形と中身の 2 つ以上の図形が必要です',
      hint: 'グループの中の図形と外の図形を一緒に選ぶと 1 つにまとまります',
    });
  });
});

describe('releaseClip', () => {
  const clipped = () =>
    makeDocument(
      [artboard('a1', ['l1'])],
      [layer('l1', 'a1', ['g', 'p']), group('g', 'l1', ['c', 'm'], { clipMaskId: 'm' }), rect('c', 'g'), rect('m', 'g'), group('p', 'l1')],
    );

  it('drops the mask and keeps the group', () => {
    const next = applied(clipped(), [{ type: 'releaseClip', ids: ['g'] }]);
    expect(next.nodes.get('g') as GroupNode).toEqual(group('g', 'l1', ['c', 'm']));
  });

  it.each<[string, Document, string[], object]>([
    ['a plain group', clipped(), ['g', 'p'], { code: 'wrong_type', message: '"p" は切り抜きグループではありません（group）' }],
    ['a shape', clipped(), ['c'], { code: 'wrong_type', message: '"c" は切り抜きグループではありません（rect）' }],
    ['a locked clip group', withLocked(clipped(), 'g'), ['g'], { code: 'locked' }],
  ])('refuses %s', (_label, doc, ids, error) => {
    expect(refusal(doc, { type: 'releaseClip', ids })).toMatchObject(error);
  });
});
