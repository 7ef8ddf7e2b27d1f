import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { applyCommands } from '../document/applyCommands';
import { deterministicEnv } from '../document/commandEnv';
import type { Document } from '../document/model';
import { artboard, group, layer, makeDocument, rect } from '../document/testFixtures';
import '../document/commands/index';
import { autoReparentCommands, autoReparentCommandsAmong, mayLeaveArtboard } from './autoReparent';
import { offArtboardCandidates } from './offArtboardIndex';

// a1 at (0, 0), a2 at (200, 0), a3 at (0, 200), each 100 × 100 with one layer (a1 two).
function boards(): Document {
  return makeDocument(
    [artboard('a1', ['l1', 'l1b']), artboard('a2', ['l2'], { x: 200 }), artboard('a3', ['l3'], { y: 200 })],
    [
      layer('l1', 'a1', ['r1', 'r2', 'r3', 'g1']),
      layer('l1b', 'a1', ['r5']),
      layer('l2', 'a2', ['r6']),
      layer('l3', 'a3'),
      rect('r1', 'l1', { x: 210 }),
      rect('r2', 'l1', { y: 210 }),
      rect('r3', 'l1', { x: 250, y: 40 }),
      group('g1', 'l1', ['r4']),
      rect('r4', 'g1', { x: 20, y: 20 }),
      rect('r5', 'l1b', { x: 220, y: 80 }),
      rect('r6', 'l2', { x: 40, y: 40 }),
    ],
  );
}

describe('autoReparentCommands', () => {
  it('gives one move per destination, in the order destinations are first met, ids in order', () => {
    expect(autoReparentCommands(boards(), null)).toEqual([
      { type: 'moveToParent', ids: ['r1', 'r3', 'r5'], parentId: 'l2' },
      { type: 'moveToParent', ids: ['r2'], parentId: 'l3' },
    ]);
  });

  it('is empty when every layer child sits on its artboard', () => {
    const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['r1']), rect('r1', 'l1', { x: 95, y: -5 })]);
    expect(autoReparentCommands(doc, null)).toEqual([]);
  });
});

// Random edits that carry nodes and artboards around; after each one the incremental candidate set
// must give exactly the moves a full scan gives.
const nodeIds = fc.constantFrom('r1', 'r2', 'r3', 'g1', 'r4', 'r5', 'r6', 'rect_1', 'rect_2', 'group_1');
const layerIds = fc.constantFrom('l1', 'l1b', 'l2', 'l3', 'layer_1');
const boardIds = fc.constantFrom('a1', 'a2', 'a3', 'artboard_1');
const offset = fc.integer({ min: -300, max: 300 });
const ids = fc.array(nodeIds, { minLength: 1, maxLength: 3 });
const command = fc.oneof(
  fc.record({ type: fc.constant('translateNodes'), ids, dx: offset, dy: offset }),
  fc.record({ type: fc.constant('updateNode'), id: fc.oneof(nodeIds, layerIds), props: fc.record({ locked: fc.boolean(), visible: fc.boolean(), x: offset }, { requiredKeys: [] }) }),
  fc.record({ type: fc.constant('updateArtboard'), id: boardIds, x: fc.option(offset, { nil: undefined }), width: fc.option(fc.integer({ min: 10, max: 300 }), { nil: undefined }), keepContentInPlace: fc.boolean() }),
  fc.record({ type: fc.constant('createShape'), parentId: fc.oneof(layerIds, nodeIds), shape: fc.record({ type: fc.constant('rect'), x: offset, y: offset, width: fc.constant(10), height: fc.constant(10) }) }),
  fc.record({ type: fc.constant('moveToParent'), ids, parentId: fc.oneof(layerIds, nodeIds) }),
  fc.record({ type: fc.constant('moveToParent'), ids: fc.tuple(layerIds), parentId: boardIds }),
  fc.record({ type: fc.constant('group'), ids }),
  fc.record({ type: fc.constant('ungroup'), ids }),
  fc.record({ type: fc.constant('deleteNodes'), ids }),
  fc.record({ type: fc.constant('createLayer'), artboardId: boardIds }),
  fc.record({ type: fc.constant('createArtboard'), x: offset, y: offset, width: fc.constant(100), height: fc.constant(100) }),
  fc.record({ type: fc.constant('deleteArtboard'), id: boardIds }),
);

describe('offArtboardCandidates', () => {
  it('gives the same moves as a full scan after any run of edits', () => {
    fc.assert(
      fc.property(fc.array(fc.tuple(command, fc.boolean()), { minLength: 1, maxLength: 25 }), fc.constantFrom(null, 'l2', 'l3'), (steps, active) => {
        const env = deterministicEnv();
        let doc = boards();
        offArtboardCandidates(doc);
        for (const [step, settle] of steps) {
          const result = applyCommands(doc, [step], env);
          if (!result.ok) continue;
          let next = result.doc;
          const candidates = offArtboardCandidates(next, doc);
          for (const node of next.nodes.values()) {
            if (mayLeaveArtboard(next, node.id)) expect(candidates.has(node.id)).toBe(true);
          }
          // Indexed afresh (a document just opened), exactly the layer children that may leave.
          const leaving = [...next.nodes.values()].filter((node) => node.type !== 'layer' && mayLeaveArtboard(next, node.id)).map((node) => node.id);
          expect([...offArtboardCandidates({ ...next })].sort()).toEqual(leaving.sort());
          const moves = autoReparentCommandsAmong(next, active, candidates);
          expect(moves).toEqual(autoReparentCommands(next, active));
          if (settle && moves.length > 0) {
            const moved = applyCommands(next, moves, env);
            if (moved.ok) {
              offArtboardCandidates(moved.doc, next);
              next = moved.doc;
            }
          }
          doc = next;
        }
      }),
      { numRuns: 300 },
    );
  });
});
