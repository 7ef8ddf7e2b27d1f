import { describe, expect, it } from 'vitest';
import { deterministicEnv } from '../commandEnv';
import type { GroupNode, RectNode } from '../model';
import { artboard, group, layer, makeDocument, rect } from '../testFixtures';
import { childrenOf, twoBoards } from './commandTestKit';
import { cloneSubtree, detachAll, moveBetweenArtboards, nextLayerName } from './treeOperations';

describe('cloneSubtree', () => {
  const nested = () =>
    makeDocument(
      [artboard('a1', ['l1'])],
      [
        layer('l1', 'a1', ['g']),
        group('g', 'l1', ['h', 'm'], { clipMaskId: 'm', locked: true }),
        group('h', 'g', ['x'], { clipMaskId: 'gone' }),
        rect('x', 'h'),
        rect('m', 'g'),
      ],
    );

  it('copies depth first with new ids, linking every copy to its copied parent', () => {
    const { rootId, nodes } = cloneSubtree(nested(), 'g', 'elsewhere', deterministicEnv());
    expect(rootId).toBe('group_1');
    expect(nodes.map((n) => [n.id, n.parentId, n.name])).toEqual([
      ['group_1', 'elsewhere', 'g'],
      ['group_2', 'group_1', 'h'],
      ['rect_1', 'group_2', 'x'],
      ['rect_2', 'group_1', 'm'],
    ]);
    expect(nodes[0]).toMatchObject({ children: ['group_2', 'rect_2'], locked: true });
  });

  it('remaps a mask among the children and leaves one that is not', () => {
    const [root, inner] = cloneSubtree(nested(), 'g', 'l1', deterministicEnv()).nodes as GroupNode[];
    expect(root.clipMaskId).toBe('rect_2');
    expect(inner.clipMaskId).toBe('gone');
  });
});

describe('detachAll', () => {
  it('answers the frontmost node’s parent and its index among the remaining children', () => {
    const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['a', 'b', 'c', 'd']), ...['a', 'b', 'c', 'd'].map((id) => rect(id, 'l1'))]);
    const place = detachAll(doc, ['a', 'c']);
    expect([place.parentId, place.index]).toEqual(['l1', 1]);
    expect(childrenOf(place.doc, 'l1')).toEqual(['b', 'd']);
    expect(place.doc.nodes.get('a')).toBe(doc.nodes.get('a'));
  });

  it('takes nodes out of several parents', () => {
    const place = detachAll(twoBoards(), ['r2', 'r4']);
    expect([place.parentId, place.index]).toEqual(['l3', 0]);
    expect(childrenOf(place.doc, 'g1')).toEqual(['r3']);
    expect(childrenOf(place.doc, 'l3')).toEqual([]);
  });
});

describe('moveBetweenArtboards', () => {
  it('shifts the leaves by the difference of the origins, and nothing on the same board', () => {
    const doc = twoBoards();
    const moved = moveBetweenArtboards(doc, 'g1', 'a1', 'a2');
    expect((moved.nodes.get('r2') as RectNode).x).toBe(-1980);
    expect(moved.nodes.get('g1')).toBe(doc.nodes.get('g1'));
    expect(moveBetweenArtboards(doc, 'g1', 'a1', 'a1')).toBe(doc);
  });
});

describe('nextLayerName', () => {
  it.each([
    [['レイヤー 1', 'レイヤー 4'], 'レイヤー 5'],
    [['背景', 'レイヤー x', 'レイヤー  2'], 'レイヤー 1'],
    [['レイヤー 02'], 'レイヤー 3'],
  ])('numbers after %j', (names, expected) => {
    const ids = names.map((_, i) => `l${i}`);
    const doc = makeDocument(
      [artboard('a1', ids), artboard('a2', ['other'])],
      [...names.map((name, i) => layer(ids[i], 'a1', [], { name })), layer('other', 'a2', [], { name: 'レイヤー 99' })],
    );
    expect(nextLayerName(doc, 'a1')).toBe(expected);
  });
});
