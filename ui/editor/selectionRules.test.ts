import { describe, expect, it } from 'vitest';
import type { Document } from '../document/model';
import { artboard, group, image, layer, makeDocument, rect, text } from '../document/testFixtures';
import { nextDuplicateMemo } from './duplicateMemo';
import { layerOfNode, marqueeHits, selectableNodes, selectionTarget, shapesInSubtrees } from './selectionRules';

// l1 holds r1 (0..10), g1 { g2 { r2 }, t1 } (both at 40..50), locked rL and hidden rH; l2 is hidden.
function doc(): Document {
  return makeDocument(
    [artboard('a1', ['l1', 'l2'])],
    [
      layer('l1', 'a1', ['r1', 'g1', 'rL', 'rH']),
      layer('l2', 'a1', ['r3'], { visible: false }),
      rect('r1', 'l1'),
      group('g1', 'l1', ['g2', 't1']),
      group('g2', 'g1', ['r2']),
      rect('r2', 'g2', { x: 40, y: 40 }),
      text('t1', 'g1', { x: 40, y: 40 }),
      rect('rL', 'l1', { locked: true }),
      rect('rH', 'l1', { visible: false }),
      rect('r3', 'l2'),
    ],
  );
}

describe('selectionTarget', () => {
  it.each([
    ['a top-level node selects itself', 'r1', null, 'r1'],
    ['a nested node selects the outermost group', 'r2', null, 'g1'],
    ['in isolation, the isolated group’s child', 'r2', 'g1', 'g2'],
    ['in isolation, a node outside gives nothing', 'r1', 'g1', null],
    ['the isolated group itself gives nothing', 'g1', 'g1', null],
    ['a layer gives nothing', 'l1', null, null],
    ['a locked node gives nothing', 'rL', null, null],
    ['a missing node gives nothing', 'gone', null, null],
  ])('%s', (_name, id, isolated, expected) => {
    expect(selectionTarget(doc(), id, isolated)).toBe(expected);
  });
});

describe('marquee', () => {
  it('offers visible, unlocked children of visible, unlocked layers, or of the isolated group', () => {
    expect(selectableNodes(doc(), null)).toEqual(['r1', 'g1']);
    expect(selectableNodes(doc(), 'g1')).toEqual(['g2', 't1']);
    expect(selectableNodes(doc(), 'r1')).toEqual([]);
  });

  it.each([
    ['touching an edge counts', { x: 10, y: 10, width: 5, height: 5 }, ['r1']],
    ['a gap does not', { x: 10.5, y: 0, width: 20, height: 20 }, []],
    ['a group is hit through its content', { x: 45, y: 45, width: 1, height: 1 }, ['g1']],
  ])('%s', (_name, rectangle, expected) => {
    expect(marqueeHits(doc(), rectangle, null)).toEqual(expected);
  });
});

describe('tree reads', () => {
  it.each([
    ['a layer is its own layer', 'l1', 'l1'],
    ['a nested node finds its layer', 'r2', 'l1'],
    ['a missing node has none', 'gone', null],
  ])('layerOfNode: %s', (_name, id, expected) => {
    expect(layerOfNode(doc(), id)).toBe(expected);
  });

  it('shapesInSubtrees collects shapes in order and skips texts, images and missing ids', () => {
    const withImage = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['i1', 'r1']), image('i1', 'l1', 'as'), rect('r1', 'l1')]);
    expect(shapesInSubtrees(doc(), ['g1', 'gone', 'r1', 't1'])).toEqual(['r2', 'r1']);
    expect(shapesInSubtrees(withImage, ['l1'])).toEqual(['r1']);
  });
});

describe('nextDuplicateMemo', () => {
  const boards = makeDocument([artboard('a1', []), artboard('a2', [], { x: 200 })], []);
  const moved = { ...boards, artboards: { ...boards.artboards, a2: { ...boards.artboards.a2, x: 230 } } };
  const memo = { kind: 'artboard' as const, id: 'a2', dx: 200, dy: 0 };
  it.each([
    ['a move of the copied artboard grows the offset', [{ type: 'updateArtboard', id: 'a2', x: 230 }], { ...memo, dx: 230 }],
    ['a resize clears it', [{ type: 'updateArtboard', id: 'a2', x: 230, width: 50 }], null],
    ['a move keeping content in place clears it', [{ type: 'updateArtboard', id: 'a2', x: 230, keepContentInPlace: false }], null],
    ['a move of another artboard clears it', [{ type: 'updateArtboard', id: 'a1', x: 30 }], null],
    ['an invalid command clears it', [{ type: 'updateArtboard' }], null],
    ['an empty batch clears it', [], null],
  ])('%s', (_name, commands, expected) => {
    expect(nextDuplicateMemo(memo, boards, moved, commands, [])).toEqual(expected);
  });

  it('counts a repeated move only when it moves exactly the copies', () => {
    const nodes = { kind: 'nodes' as const, ids: ['c1', 'c2'], dx: 5, dy: 5 };
    const move = (ids: string[]) => [{ type: 'translateNodes', ids, dx: 1, dy: 2 }];
    expect(nextDuplicateMemo(nodes, boards, boards, move(['c2', 'c1']), [])).toEqual({ ...nodes, dx: 6, dy: 7 });
    expect(nextDuplicateMemo(nodes, boards, boards, move(['c1']), [])).toBeNull();
  });
});
