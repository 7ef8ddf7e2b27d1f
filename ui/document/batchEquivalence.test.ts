// A long batch must give what the same commands give one batch each: the per-batch shortcuts
// (the name index, children lists written in place, the finiteness check that skips what it
// has seen) all start afresh with every one-command batch, so any drift in them shows up here.

import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { applyCommands, type CommandResult } from './applyCommands';
import { deterministicEnv } from './commandEnv';
import type { ErrorInfo } from './commandError';
import { IdMap } from './idMap';
import { nextAutoName } from './lookup';
import type { Document, Id } from './model';
import { artboard, group, image, layer, makeDocument, PNG_ASSET, rect, text } from './testFixtures';
import { runWriteScope } from './update';
import './commands/index';

function deepFreeze<T>(value: T): T {
  if (typeof value !== 'object' || value === null || Object.isFrozen(value)) return value;
  if (value instanceof IdMap) for (const record of value.values()) deepFreeze(record);
  for (const key of Reflect.ownKeys(value)) deepFreeze((value as Record<PropertyKey, unknown>)[key]);
  return Object.freeze(value);
}

// Every number spelled out, so NaN, infinities and negative zero are told apart.
function dump(doc: Document): string {
  return JSON.stringify(doc, (_key, value: unknown) => (typeof value === 'number' ? (Object.is(value, -0) ? '-0' : String(value)) : value));
}

function startDocument(broken: boolean): Document {
  return deepFreeze(
    makeDocument(
      [artboard('a1', ['l1', 'l2'], { width: 400, height: 300, name: '長方形 9' }), artboard('a2', ['l3'], { x: 500, width: 200, height: 200 })],
      [
        layer('l1', 'a1', ['r1', 'g1', 't1']),
        layer('l2', 'a1', ['im1']),
        layer('l3', 'a2', ['r4'], { name: 'レイヤー 2' }),
        rect('r1', 'l1', { name: '長方形 3', x: 10, y: 20, width: 30, height: 40 }),
        group('g1', 'l1', ['r2', 'm1'], { clipMaskId: 'm1', name: 'グループ 01' }),
        rect('r2', 'g1', { name: '長方形  12', x: 5, y: 5 }),
        rect('m1', 'g1', { name: '長方形 x', width: 8, height: 8 }),
        text('t1', 'l1', { x: 50, y: 60 }),
        image('im1', 'l2', 'as1'),
        // A record that is not finite from the start: any command that rewrites it must fail.
        rect('r4', 'l3', { x: broken ? Number.NaN : 30, y: 30, name: '楕円 4' }),
      ],
      { assets: { as1: PNG_ASSET } },
    ),
  );
}

const rare = <T,>(common: fc.Arbitrary<T>, odd: fc.Arbitrary<T>) => fc.oneof({ arbitrary: common, weight: 12 }, { arbitrary: odd, weight: 1 });
// Shapes of the start document and the first ids the batch hands out; rarely a layer or a missing id.
const nodeId = rare(
  fc.oneof({ arbitrary: fc.constantFrom('r1', 'r2', 'm1', 't1', 'im1', 'g1'), weight: 12 }, fc.constantFrom('rect_1', 'rect_2', 'ellipse_1', 'group_1')),
  fc.constantFrom('l1', 'l3', 'r4', 'path_1', 'n1', 'zz'),
);
// Refused values are drawn rarely, so that most batches run long before one fails.
const parentId = rare(fc.constantFrom('l1', 'l1', 'l1', 'l2', 'l3', 'g1'), fc.constantFrom('group_1', 'layer_1', 'r1', 'a1'));
const ids = fc.array(nodeId, { minLength: 1, maxLength: 2 });
const maybe = <T,>(arb: fc.Arbitrary<T>) => fc.option(arb, { nil: undefined });
const name = fc.constantFrom('長方形 5', '長方形 05', '長方形 0', '長方形  7', '長方形 x', '長方形 1 2', '楕円 20', 'グループ 3', 'テキスト 2', '画像 9', ' 4', 'cell');
const num = rare(fc.integer({ min: -300, max: 300 }), fc.constantFrom(1e308, -1e308));
const size = rare(fc.integer({ min: 1, max: 300 }), fc.constant(1e308));
const index = maybe(fc.nat(4));

const style = {
  blur: maybe(fc.constantFrom(0, 3)),
  fill: maybe(fc.constantFrom(null, '#ff0000')),
  stroke: maybe(fc.constantFrom(null, { color: '#00ff00', width: 2 })),
  opacity: maybe(fc.constantFrom(0.5)),
  visible: maybe(fc.boolean()),
  rotation: maybe(fc.constantFrom(-90, 400)),
};
const box = { name: maybe(name), x: num, y: num, width: size, height: size, ...style };
const shape = fc.oneof(
  fc.record({ type: fc.constant('rect'), ...box, cornerRadius: maybe(fc.constantFrom(0, 4)) }, { requiredKeys: ['type', 'x', 'y', 'width', 'height'] }),
  fc.record({ type: fc.constant('ellipse'), ...box }, { requiredKeys: ['type', 'x', 'y', 'width', 'height'] }),
  fc.record({ type: fc.constant('path'), name: maybe(name), contours: fc.constant([{ closed: true, anchors: [{ x: 0, y: 0 }, { x: 5, y: 9 }] }]), ...style }, { requiredKeys: ['type', 'contours'] }),
  fc.record({ type: fc.constant('text'), x: num, y: num, content: fc.constantFrom('', ' \n ', '見出し') }),
);

const command = fc.oneof(
  { arbitrary: fc.record({ type: fc.constant('createShape'), parentId, shape, id: rare(fc.constant(undefined), fc.constantFrom('n1', 'n2')), index }, { requiredKeys: ['type', 'parentId', 'shape'] }), weight: 6 },
  fc.record({ type: fc.constant('createLayer'), artboardId: fc.constantFrom('a1', 'a2'), name: maybe(name), index }, { requiredKeys: ['type', 'artboardId'] }),
  fc.record({ type: fc.constant('placeImage'), parentId, assetId: fc.constant('as1'), x: num, y: num, name: maybe(name), index }, { requiredKeys: ['type', 'parentId', 'assetId', 'x', 'y'] }),
  fc.record({ type: fc.constant('updateNode'), id: nodeId, props: fc.record({ name, x: num, width: size, locked: rare(fc.constant(false), fc.constant(true)) }, { requiredKeys: [] }) }),
  { arbitrary: fc.record({ type: fc.constant('deleteNodes'), ids }), weight: 1 },
  fc.record({ type: fc.constant('translateNodes'), ids, dx: num, dy: num }),
  fc.record({ type: fc.constant('duplicateNodes'), ids }),
  fc.record({ type: fc.constant('copyNodes'), ids, parentId }),
  fc.record({ type: fc.constant('moveToParent'), ids, parentId, index }, { requiredKeys: ['type', 'ids', 'parentId'] }),
  fc.record({ type: fc.constant('reorderNodes'), ids, to: fc.constantFrom('front', 'forward', 'backward', 'back') }),
  fc.record({ type: fc.constant('group'), ids, name: maybe(name) }, { requiredKeys: ['type', 'ids'] }),
  fc.record({ type: fc.constant('ungroup'), ids }),
  fc.record({ type: fc.constant('clipNodes'), ids: fc.array(nodeId, { minLength: 2, maxLength: 3 }) }),
  fc.record({ type: fc.constant('createArtboard'), width: size, height: size, name: maybe(name) }, { requiredKeys: ['type', 'width', 'height'] }),
  fc.record({ type: fc.constant('updateArtboard'), id: fc.constantFrom('a1', 'a2'), name: maybe(name), x: maybe(num) }, { requiredKeys: ['type', 'id'] }),
);

type Outcome = { ok: true; doc: string; createdIds: Id[] } | { ok: false; error: ErrorInfo };

const outcome = (result: CommandResult): Outcome =>
  result.ok ? { ok: true, doc: dump(result.doc), createdIds: result.createdIds } : { ok: false, error: result.error };

function oneByOne(start: Document, commands: readonly unknown[]): Outcome {
  const env = deterministicEnv();
  let doc = start;
  const createdIds: Id[] = [];
  for (let i = 0; i < commands.length; i++) {
    const result = applyCommands(doc, [commands[i]], env);
    if (!result.ok) return { ok: false, error: { ...result.error, commandIndex: i } };
    doc = result.doc;
    createdIds.push(...result.createdIds);
  }
  return { ok: true, doc: dump(doc), createdIds };
}

describe('a long batch', () => {
  it.each([false, true])('gives what its commands give one batch each, and leaves its input untouched (start not finite: %s)', (broken) => {
    const start = startDocument(broken);
    const before = dump(start);
    fc.assert(
      fc.property(fc.array(command, { minLength: 1, maxLength: 40 }), (commands) => {
        expect(outcome(applyCommands(start, commands, deterministicEnv()))).toEqual(oneByOne(start, commands));
        expect(dump(start)).toBe(before);
      }),
      { numRuns: 400, seed: 20261214 },
    );
  }, 120_000);
});

// The plain reading of the naming rule, to hold the indexed one against.
function scanAutoName(doc: Document, label: string): string {
  const prefix = `${label} `;
  let largest = 0;
  const names = [...[...doc.nodes.values()].map((node) => node.name), ...Object.values(doc.artboards).map((board) => board.name)];
  for (const candidate of names) {
    if (!candidate.startsWith(prefix) || !/^[0-9]+$/.test(candidate.slice(prefix.length))) continue;
    largest = Math.max(largest, Number(candidate.slice(prefix.length)));
  }
  return `${label} ${largest + 1}`;
}

describe('automatic names inside a batch', () => {
  const labels = ['長方形', '長方形 1', '', 'a b', 'グループ'];
  const nameArb = fc.oneof(
    fc.tuple(fc.constantFrom(...labels), fc.constantFrom(' ', '  ', ''), fc.constantFrom('0', '7', '07', '12', '1x', '', '9'.repeat(400))).map(([l, gap, digits]) => `${l}${gap}${digits}`),
    fc.string({ maxLength: 4 }),
  );
  it('follow every rename, removal and new node, as a scan of all names would', () => {
    fc.assert(
      fc.property(fc.array(fc.tuple(fc.nat(5), nameArb, fc.boolean()), { maxLength: 30 }), (edits) => {
        let doc = makeDocument([artboard('a1', ['l1'], { name: '長方形 4' })], [layer('l1', 'a1')]);
        runWriteScope(() => {
          for (const [slot, newName, remove] of edits) {
            const id = `n${slot}`;
            doc = remove ? { ...doc, nodes: doc.nodes.delete(id) } : { ...doc, nodes: doc.nodes.set(id, rect(id, 'l1', { name: newName })) };
            for (const label of labels) expect(nextAutoName(doc, label)).toBe(scanAutoName(doc, label));
          }
        });
      }),
      { numRuns: 300, seed: 7 },
    );
  });
});
