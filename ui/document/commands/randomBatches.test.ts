// Random batches of edit commands on a small document: every successful batch must
// leave a well-formed, finite document that survives a save and reload, and every
// refused batch must leave the document it was given untouched.

import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { allFinite } from '../allFinite';
import { applyCommands } from '../applyCommands';
import { deterministicEnv } from '../commandEnv';
import { clipMaskOf } from '../lookup';
import type { Document } from '../model';
import { parseDocument } from '../parseDocument';
import { dropUnusedAssets, serializeDocument } from '../serializeDocument';
import { artboard, group, image, layer, makeDocument, PNG_ASSET, rect, text } from '../testFixtures';
import { validateDocumentStructure } from '../validateDocumentStructure';
import './index';

function startDocument(): Document {
  return makeDocument(
    [artboard('a1', ['l1', 'l2'], { width: 400, height: 300 }), artboard('a2', ['l3'], { x: 500, width: 200, height: 200, print: { mmPerUnit: 1, bleedMm: 3, safeMm: 2 } })],
    [
      layer('l1', 'a1', ['r1', 'g1', 't1']),
      layer('l2', 'a1', ['im1']),
      layer('l3', 'a2', ['r4']),
      rect('r1', 'l1', { x: 10, y: 20, width: 30, height: 40, rotation: 15 }),
      group('g1', 'l1', ['r2', 'm1'], { clipMaskId: 'm1' }),
      rect('r2', 'g1', { x: 5, y: 5 }),
      rect('m1', 'g1', { x: 0, y: 0, width: 8, height: 8, cornerRadius: 2 }),
      text('t1', 'l1', { x: 50, y: 60, width: 16, height: 24 }),
      image('im1', 'l2', 'as1'),
      rect('r4', 'l3', { x: 30, y: 30 }),
    ],
    {
      assets: { as1: PNG_ASSET },
      guides: [{ id: 'gd1', kind: 'thirds', x: 0, y: 0, width: 100, height: 100, corner: 'bottomRight', visible: true, locked: false }],
      sequences: [{ id: 'sq1', name: '本編', items: [{ artboardIds: ['a1'] }] }],
    },
  );
}

// Ids of the start document (drawn most often), ids the deterministic environment hands out, and free ids.
const pick = (common: string[], rare: string[]) => fc.oneof({ arbitrary: fc.constantFrom(...common), weight: 4 }, { arbitrary: fc.constantFrom(...rare), weight: 1 });
const START_NODES = ['l1', 'l2', 'l3', 'r1', 'g1', 'r2', 'm1', 't1', 'im1', 'r4'];
const LATER_NODES = ['rect_1', 'group_1', 'text_1', 'path_1', 'ellipse_1', 'layer_1', 'image_1', 'n1', 'n2'];
const nodeId = pick(START_NODES, LATER_NODES);
const boardId = pick(['a1', 'a2'], ['artboard_1', 'artboard_2', 'b1']);
const id = fc.oneof({ arbitrary: nodeId, weight: 4 }, { arbitrary: boardId, weight: 1 });
const ids = fc.array(nodeId, { minLength: 1, maxLength: 3 });
const num = fc.oneof(fc.integer({ min: -500, max: 500 }), fc.double({ min: -1000, max: 1000, noNaN: true }));
const positive = fc.oneof(fc.integer({ min: 1, max: 500 }), fc.double({ min: 0.001, max: 1000, noNaN: true }));
const maybe = <T,>(arb: fc.Arbitrary<T>) => fc.option(arb, { nil: undefined });
const anchor = fc.record({ x: num, y: num, out: maybe(fc.record({ x: num, y: num })), cornerRadius: maybe(fc.integer({ min: 0, max: 20 })) }, { requiredKeys: ['x', 'y'] });
const contours = fc.array(fc.record({ closed: fc.boolean(), anchors: fc.array(anchor, { minLength: 1, maxLength: 4 }) }), { minLength: 1, maxLength: 2 });

const shape = fc.oneof(
  fc.record({ type: fc.constant('rect'), x: num, y: num, width: positive, height: positive, rotation: maybe(num), cornerRadius: maybe(fc.integer({ min: 0, max: 50 })), blur: maybe(fc.constantFrom(0, 2)) }, { requiredKeys: ['type', 'x', 'y', 'width', 'height'] }),
  fc.record({ type: fc.constant('ellipse'), x: num, y: num, width: positive, height: positive, rotation: maybe(num) }, { requiredKeys: ['type', 'x', 'y', 'width', 'height'] }),
  fc.record({ type: fc.constant('path'), contours }),
  fc.record({ type: fc.constant('text'), x: num, y: num, content: fc.constantFrom('', 'ab', '見出し\n本文', 'a b c d e f'), width: maybe(positive) }, { requiredKeys: ['type', 'x', 'y', 'content'] }),
);

const command = fc.oneof(
  fc.record({ type: fc.constant('createLayer'), artboardId: boardId, index: maybe(fc.nat(3)) }, { requiredKeys: ['type', 'artboardId'] }),
  fc.record({ type: fc.constant('createShape'), parentId: nodeId, shape, id: maybe(fc.constantFrom('n1', 'n2')), index: maybe(fc.nat(3)) }, { requiredKeys: ['type', 'parentId', 'shape'] }),
  fc.record({ type: fc.constant('updateNode'), id: nodeId, props: fc.record({ name: fc.constant('名前'), locked: fc.boolean(), visible: fc.boolean(), x: num, width: positive, rotation: num, blur: fc.constantFrom(0, 1), content: fc.constant('abc') }, { requiredKeys: [] }) }),
  fc.record({ type: fc.constant('deleteNodes'), ids }),
  fc.record({ type: fc.constant('translateNodes'), ids, dx: num, dy: num }),
  fc.record({ type: fc.constant('duplicateNodes'), ids, dx: maybe(num), dy: maybe(num) }, { requiredKeys: ['type', 'ids'] }),
  fc.record({ type: fc.constant('copyNodes'), ids, parentId: nodeId, x: maybe(num), y: maybe(num) }, { requiredKeys: ['type', 'ids', 'parentId'] }),
  fc.record({ type: fc.constant('reorderNodes'), ids, to: fc.constantFrom('front', 'forward', 'backward', 'back') }),
  fc.record({ type: fc.constant('moveToParent'), ids, parentId: id, index: maybe(fc.nat(3)) }, { requiredKeys: ['type', 'ids', 'parentId'] }),
  fc.record({ type: fc.constant('group'), ids }),
  fc.record({ type: fc.constant('ungroup'), ids }),
  fc.record({ type: fc.constant('clipNodes'), ids: fc.array(nodeId, { minLength: 2, maxLength: 3 }) }),
  fc.record({ type: fc.constant('releaseClip'), ids }),
  fc.record({ type: fc.constant('placeImage'), parentId: nodeId, assetId: fc.constantFrom('as1', 'asset_1'), x: num, y: num, width: maybe(positive) }, { requiredKeys: ['type', 'parentId', 'assetId', 'x', 'y'] }),
  fc.record({ type: fc.constant('addImageAsset'), mime: fc.constant('image/png'), data: fc.constant('AAAA'), pixelWidth: positive, pixelHeight: positive }),
  fc.record({ type: fc.constant('convertToPath'), ids }),
  fc.record({ type: fc.constant('alignNodes'), ids, mode: fc.constantFrom('left', 'centerH', 'right', 'top', 'centerV', 'bottom', 'distH', 'distV'), relativeTo: maybe(fc.constantFrom('selection', 'artboard')) }, { requiredKeys: ['type', 'ids', 'mode'] }),
  fc.record({ type: fc.constant('rotateNodes'), ids, angle: num, pivot: maybe(fc.constantFrom('selection', 'each')) }, { requiredKeys: ['type', 'ids', 'angle'] }),
  fc.record({ type: fc.constant('resizeNodes'), ids, width: maybe(positive), height: maybe(positive), keepAspect: maybe(fc.boolean()), origin: maybe(fc.constantFrom('topLeft', 'center', 'bottomRight')) }, { requiredKeys: ['type', 'ids'] }),
  fc.record({ type: fc.constant('renameDocument'), name: fc.constantFrom('a', ' b ') }),
  fc.record({ type: fc.constant('setDocumentNote'), note: fc.constantFrom('', 'メモ') }),
  fc.record({ type: fc.constant('createArtboard'), width: positive, height: positive, x: maybe(num), kind: maybe(fc.constant('reference')) }, { requiredKeys: ['type', 'width', 'height'] }),
  fc.record({ type: fc.constant('updateArtboard'), id: boardId, x: maybe(num), width: maybe(positive), kind: maybe(fc.constantFrom('reference', null)), status: maybe(fc.constantFrom('adopted', null)), keepContentInPlace: maybe(fc.boolean()) }, { requiredKeys: ['type', 'id'] }),
  fc.record({ type: fc.constant('deleteArtboard'), id: boardId }),
  fc.record({ type: fc.constant('duplicateArtboard'), id: boardId }),
  fc.record({ type: fc.constant('createGuide'), kind: fc.constantFrom('thirds', 'spiral', 'dynamic'), artboardId: boardId }),
  fc.record({ type: fc.constant('updateGuide'), id: fc.constantFrom('gd1', 'guide_1'), kind: maybe(fc.constantFrom('golden', 'silverSpiral')), locked: maybe(fc.boolean()), x: maybe(num), y: maybe(num), width: maybe(positive), height: maybe(positive) }, { requiredKeys: ['type', 'id'] }),
  fc.record({ type: fc.constant('deleteGuides'), ids: fc.array(fc.constantFrom('gd1', 'guide_1'), { minLength: 1, maxLength: 2 }) }),
  fc.record({ type: fc.constant('createSequence'), name: fc.constant('予備'), items: maybe(fc.array(fc.record({ artboardIds: fc.array(boardId, { minLength: 1, maxLength: 2 }) }), { maxLength: 2 })) }, { requiredKeys: ['type', 'name'] }),
  fc.record({ type: fc.constant('updateSequence'), id: fc.constantFrom('sq1', 'seq_1'), items: maybe(fc.array(fc.record({ artboardIds: fc.array(boardId, { minLength: 1, maxLength: 2 }) }), { maxLength: 3 })) }, { requiredKeys: ['type', 'id'] }),
  fc.record({ type: fc.constant('deleteSequence'), id: fc.constantFrom('sq1', 'seq_1') }),
  fc.record({ type: fc.constant('addToSequence'), id: fc.constantFrom('sq1', 'seq_1'), artboardIds: fc.array(boardId, { minLength: 1, maxLength: 2 }), index: maybe(fc.nat(3)) }, { requiredKeys: ['type', 'id', 'artboardIds'] }),
  fc.record({ type: fc.constant('removeFromSequence'), id: fc.constantFrom('sq1', 'seq_1'), artboardIds: fc.array(boardId, { minLength: 1, maxLength: 2 }) }),
  fc.record({ type: fc.constant('setSpread'), id: fc.constantFrom('sq1', 'seq_1'), artboardId: boardId, spread: fc.boolean() }),
);

function expectSound(doc: Document): void {
  expect(validateDocumentStructure(doc)).toEqual([]);
  expect(allFinite(doc)).toBe(true);
  for (const node of [...doc.nodes.values()]) {
    if (node.type === 'group' && node.clipMaskId !== undefined) expect(clipMaskOf(doc, node)).not.toBeNull();
  }
  // JSON has no negative zero, so the reloaded document is compared with the JSON form of the original.
  expect(JSON.parse(JSON.stringify(parseDocument(serializeDocument(doc))))).toEqual(JSON.parse(JSON.stringify(dropUnusedAssets(doc))));
}

describe('random batches of edit commands', () => {
  // Hundreds of batches take longer than the default per-test time on a busy machine.
  it('keep the document well formed, finite and savable, and refused batches change nothing', () => {
    fc.assert(
      fc.property(fc.array(fc.array(command, { minLength: 1, maxLength: 3 }), { minLength: 1, maxLength: 8 }), (batches) => {
        const env = deterministicEnv();
        let doc = startDocument();
        for (const batch of batches) {
          const before = serializeDocument(doc);
          const result = applyCommands(doc, batch, env);
          if (!result.ok) {
            expect(result.error.message.startsWith('内部エラー')).toBe(false);
            expect(serializeDocument(doc)).toBe(before);
            continue;
          }
          expectSound(result.doc);
          doc = result.doc;
        }
      }),
      // A fixed seed keeps CI repeatable; change it locally to explore further.
      { numRuns: 300, seed: 20261213 },
    );
  }, 60_000);
});
