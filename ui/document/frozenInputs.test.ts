// Every command applied to a deep-frozen document and deep-frozen commands: a write
// into anything the caller handed over throws, so a passing batch proves the
// pipeline never touched its inputs. Unchanged records must also come back as the
// very objects given, since the editor and the caches compare by identity.

import { describe, expect, it } from 'vitest';
import { applyCommands } from './applyCommands';
import { deterministicEnv, type CommandEnv } from './commandEnv';
import { COMMAND_TYPES } from './commandSchema';
import { geometryEngine } from './geometryEngine';
import { applyToHistory, createHistory } from './history';
import { IdMap } from './idMap';
import type { Document, EllipseNode, ImageNode, PathNode, Point } from './model';
import { getOwn } from './ownMap';
import { artboard, group, image, layer, makeDocument, PNG_ASSET, rect, text } from './testFixtures';
import './commands/index';

// The node map keeps its parts private (and never writes them); its records are frozen through it.
function deepFreeze<T>(value: T): T {
  if (typeof value !== 'object' || value === null || Object.isFrozen(value)) return value;
  if (value instanceof IdMap) for (const record of value.values()) deepFreeze(record);
  for (const key of Reflect.ownKeys(value)) deepFreeze((value as Record<PropertyKey, unknown>)[key]);
  return Object.freeze(value);
}

// structuredClone cannot copy the node map's private parts.
function deepCopy<T>(value: T): T {
  if (value instanceof IdMap) return IdMap.from([...value].map(([id, record]) => [id, deepCopy(record)] as const)) as T;
  if (Array.isArray(value)) return value.map(deepCopy) as T;
  if (typeof value !== 'object' || value === null) return value;
  const copy = {};
  for (const key of Reflect.ownKeys(value)) {
    const field = deepCopy((value as Record<PropertyKey, unknown>)[key]);
    Object.defineProperty(copy, key, { value: field, writable: true, enumerable: true, configurable: true });
  }
  return copy as T;
}

const P = (x: number, y: number): Point => ({ x, y });

function ellipse(id: string, parentId: string, extra: Partial<EllipseNode> = {}): EllipseNode {
  const { cornerRadius: _c, type: _t, ...base } = rect(id, parentId);
  return { ...base, type: 'ellipse', ...extra };
}

function path(id: string, parentId: string, contours: PathNode['contours'], extra: Partial<PathNode> = {}): PathNode {
  const { cornerRadius: _c, type: _t, x: _x, y: _y, width: _w, height: _h, rotation: _r, ...base } = rect(id, parentId);
  return { ...base, type: 'path', contours, ...extra };
}

// Four artboards (one with print settings, one a reference board), every node kind, a plain group, a
// clip group, a distorted image, guides, two sequences (one holding a spread) and two assets.
function richDocument(): Document {
  const distorted: ImageNode = { ...image('im2', 'l2', 'as2'), x: 100, corners: [P(100, 0), P(140, 4), P(138, 40), P(102, 36)] };
  return makeDocument(
    [
      artboard('a1', ['l1', 'l2'], { width: 1000, height: 800, note: '表紙', status: 'adopted' }),
      artboard('a2', ['l3'], { x: 1200, width: 600, height: 600, print: { mmPerUnit: 0.5, bleedMm: 3, safeMm: 5 } }),
      artboard('a3', ['l4'], { x: 2000, width: 300, height: 300 }),
      artboard('a4', ['l5'], { x: 2400, width: 300, height: 300, kind: 'reference' }),
    ],
    [
      layer('l1', 'a1', ['r1', 'e1', 'p1', 't1', 'g1', 'c1']),
      rect('r1', 'l1', { x: 10, y: 10, width: 40, height: 30, cornerRadius: 4, stroke: { color: '#000000', width: 2 } }),
      ellipse('e1', 'l1', { x: 30, y: 20, width: 40, height: 40, rotation: 20, blur: 1 }),
      path('p1', 'l1', [
        { closed: true, anchors: [{ x: 200, y: 200, cornerRadius: 3 }, { x: 260, y: 200, out: P(10, 10) }, { x: 230, y: 260, in: P(-5, 0) }] },
        { closed: false, anchors: [{ x: 300, y: 300 }, { x: 320, y: 310 }] },
      ], {
        fill: { type: 'linear', angle: 45, stops: [{ offset: 0, color: '#FF0000', opacity: 1 }, { offset: 1, color: '#0000FF', opacity: 0.5 }] },
      }),
      text('t1', 'l1', { x: 400, y: 40, content: '見出し\n本文です', sizing: 'autoHeight', width: 120, height: 48 }),
      group('g1', 'l1', ['r2', 'r3'], { name: 'まとめ' }),
      rect('r2', 'g1', { x: 500, y: 500, fill: { type: 'radial', cx: 0.5, cy: 0.5, r: 0.5, stops: [{ offset: 0, color: '#FFFFFF', opacity: 1 }, { offset: 1, color: '#000000', opacity: 1 }] } }),
      rect('r3', 'g1', { x: 520, y: 500, locked: true }),
      group('c1', 'l1', ['m1', 'r5'], { clipMaskId: 'm1' }),
      ellipse('m1', 'c1', { x: 600, y: 600, width: 50, height: 50 }),
      rect('r5', 'c1', { x: 610, y: 610, width: 60, height: 60 }),
      layer('l2', 'a1', ['im1', 'im2']),
      { ...image('im1', 'l2', 'as1'), x: 0, y: 500, width: 40, height: 20 },
      distorted,
      layer('l3', 'a2', ['r4', 'p2']),
      rect('r4', 'l3', { x: 1300, y: 100 }),
      path('p2', 'l3', [{ closed: true, anchors: [{ x: 1400, y: 100 }, { x: 1450, y: 100 }, { x: 1450, y: 140 }, { x: 1400, y: 140 }] }]),
      layer('l4', 'a3', [], { visible: false }),
      layer('l5', 'a4', ['r6'], { locked: true }),
      rect('r6', 'l5', { x: 2410, y: 10 }),
    ],
    {
      note: '文書のメモ',
      guides: [
        { id: 'gd1', kind: 'thirds', x: 0, y: 0, width: 1000, height: 800, corner: 'topLeft', visible: true, locked: false },
        { id: 'gd2', kind: 'spiral', x: 1200, y: 0, width: 600, height: 370, corner: 'bottomRight', visible: true, locked: true },
      ],
      sequences: [
        { id: 'sq1', name: '本編', items: [{ artboardIds: ['a1'] }, { artboardIds: ['a2'] }] },
        { id: 'sq2', name: '見開き', items: [{ artboardIds: ['a2', 'a3'] }] },
      ],
      assets: { as1: PNG_ASSET, as2: { ...PNG_ASSET, mime: 'image/jpeg', data: '/9j/4AAQ' } },
    },
  );
}

function env(): CommandEnv {
  return { ...deterministicEnv(), geometry: geometryEngine };
}

// A frozen fixture, a plain copy to compare it with afterwards, and the batch's answer.
function applyFrozen(commands: unknown[]) {
  const doc = deepFreeze(richDocument());
  const before = deepCopy(doc);
  const result = applyCommands(doc, deepFreeze(commands), env());
  return { doc, before, result };
}

function expectApplied(result: ReturnType<typeof applyCommands>): Document {
  if (!result.ok) throw new Error(`batch failed: ${JSON.stringify(result.error)}`);
  return result.doc;
}

// Records equal in content to the ones given must be the ones given.
function expectSharedWhereEqual(before: Document, after: Document): void {
  const copied: string[] = [];
  for (const [kind, oldMap, newMap] of [
    ['node', before.nodes, after.nodes],
    ['artboard', before.artboards, after.artboards],
    ['asset', before.assets ?? {}, after.assets ?? {}],
  ] as const) {
    for (const id of Object.keys(newMap)) {
      const old = getOwn(oldMap as Record<string, unknown>, id);
      const now = getOwn(newMap as Record<string, unknown>, id);
      if (old !== undefined && old !== now && JSON.stringify(old) === JSON.stringify(now)) copied.push(`${kind} ${id}`);
    }
  }
  for (const key of ['artboardOrder', 'guides', 'sequences'] as const) {
    if (before[key] !== after[key] && JSON.stringify(before[key]) === JSON.stringify(after[key])) copied.push(key);
  }
  expect(copied).toEqual([]);
}

const CONVEX = [P(1, 501), P(39, 502), P(38, 519), P(2, 518)];
const SQUARE_SHAPE = { type: 'rect', x: 5, y: 5, width: 10, height: 10 };

// At least one successful command of every type, each on its own frozen fixture.
const COMMANDS: [string, Record<string, unknown>][] = [
  ['renameDocument', { type: 'renameDocument', name: '  新しい名前  ' }],
  ['setDocumentNote', { type: 'setDocumentNote', note: '' }],
  ['createArtboard', { type: 'createArtboard', width: 500, height: 400, x: 3000, print: { mmPerUnit: 1, bleedMm: 0, safeMm: 0 } }],
  ['updateArtboard moving its content', { type: 'updateArtboard', id: 'a1', name: '扉', x: 15, status: null }],
  ['updateArtboard keeping content in place', { type: 'updateArtboard', id: 'a2', x: 1100, width: 700, keepContentInPlace: true, print: null }],
  ['deleteArtboard named by a sequence', { type: 'deleteArtboard', id: 'a2' }],
  ['duplicateArtboard', { type: 'duplicateArtboard', id: 'a1', x: 5000 }],
  ['createGuide', { type: 'createGuide', kind: 'golden', artboardId: 'a1' }],
  ['updateGuide', { type: 'updateGuide', id: 'gd1', x: 5, y: 5, width: 500, height: 400, visible: false }],
  ['deleteGuides', { type: 'deleteGuides', ids: ['gd2'] }],
  ['createSequence', { type: 'createSequence', name: '別編', items: [{ artboardIds: ['a3'] }] }],
  ['updateSequence', { type: 'updateSequence', id: 'sq1', name: '改訂', items: [{ artboardIds: ['a2', 'a1'] }] }],
  ['deleteSequence', { type: 'deleteSequence', id: 'sq1' }],
  ['addToSequence', { type: 'addToSequence', id: 'sq1', artboardIds: ['a3'], index: 0 }],
  ['removeFromSequence', { type: 'removeFromSequence', id: 'sq1', artboardIds: ['a2'] }],
  ['setSpread', { type: 'setSpread', id: 'sq1', artboardId: 'a1', spread: true }],
  ['createLayer', { type: 'createLayer', artboardId: 'a1', name: '新規', index: 0 }],
  ['createShape rect', { type: 'createShape', parentId: 'l1', shape: { ...SQUARE_SHAPE, fill: '#f80', stroke: null } }],
  ['createShape path', { type: 'createShape', parentId: 'g1', index: 1, shape: { type: 'path', contours: [{ closed: true, anchors: [{ x: 0, y: 0 }, { x: 9, y: 0 }, { x: 0, y: 9 }] }] } }],
  ['createShape text', { type: 'createShape', parentId: 'l4', shape: { type: 'text', x: 2010, y: 10, content: '縦に\n並ぶ文字', width: 40 } }],
  ['updateNode on a rect', { type: 'updateNode', id: 'r1', props: { x: 50, fill: { type: 'linear', stops: [{ offset: 1, color: '#000' }, { offset: 0, color: '#fff' }] } } }],
  ['updateNode on a text', { type: 'updateNode', id: 't1', props: { content: 'ずっと長い本文になりました', fontSize: 20 } }],
  ['updateNode on a path', { type: 'updateNode', id: 'p1', props: { contours: [{ closed: false, anchors: [{ x: 0, y: 0 }, { x: 5, y: 5 }] }] } }],
  ['updateNode on a clip mask', { type: 'updateNode', id: 'm1', props: { width: 80, visible: false } }],
  ['deleteNodes taking a clip mask', { type: 'deleteNodes', ids: ['m1', 'r2'] }],
  ['translateNodes', { type: 'translateNodes', ids: ['r1', 'g1', 'p1', 'im2'], dx: 5, dy: -5 }],
  ['duplicateNodes', { type: 'duplicateNodes', ids: ['c1', 't1'], dx: 10 }],
  ['copyNodes', { type: 'copyNodes', ids: ['g1', 'im1'], parentId: 'l3', x: 1250, y: 50 }],
  ['reorderNodes', { type: 'reorderNodes', ids: ['r1'], to: 'front' }],
  ['moveToParent', { type: 'moveToParent', ids: ['r1', 'e1'], parentId: 'l3', index: 0 }],
  ['group', { type: 'group', ids: ['r1', 'e1'], name: '新しいまとめ' }],
  ['ungroup', { type: 'ungroup', ids: ['g1', 'c1'] }],
  ['clipNodes', { type: 'clipNodes', ids: ['r1', 'e1'] }],
  ['releaseClip', { type: 'releaseClip', ids: ['c1'] }],
  ['addImageAsset', { type: 'addImageAsset', mime: 'image/png', data: 'iVBORw0KGgo=', pixelWidth: 2, pixelHeight: 2 }],
  ['placeImage', { type: 'placeImage', parentId: 'l3', assetId: 'as2', x: 1300, y: 300, opacity: 0.5 }],
  ['distortImage', { type: 'distortImage', id: 'im1', corners: CONVEX }],
  ['tiltImage', { type: 'tiltImage', id: 'im1', rotateX: 20, rotateY: -10 }],
  ['fitImageToPath', { type: 'fitImageToPath', imageId: 'im1', pathId: 'p2' }],
  ['resetDistort', { type: 'resetDistort', ids: ['im2'] }],
  ['convertToPath', { type: 'convertToPath', ids: ['r1', 'e1', 'r2'] }],
  ['booleanNodes unite', { type: 'booleanNodes', ids: ['r1', 'e1'], operation: 'unite' }],
  ['booleanNodes divide', { type: 'booleanNodes', ids: ['r1', 'e1'], operation: 'divide' }],
  ['alignNodes', { type: 'alignNodes', ids: ['r1', 'e1', 'p1'], mode: 'distH' }],
  ['rotateNodes', { type: 'rotateNodes', ids: ['r1', 'g1', 'p1'], angle: 30, pivot: 'each' }],
  ['resizeNodes', { type: 'resizeNodes', ids: ['r1', 't1', 'c1'], width: 90, keepAspect: true, origin: 'center' }],
];

describe('frozen document and commands', () => {
  it('cover every registered command type', () => {
    const covered = new Set(COMMANDS.map(([, command]) => command.type));
    expect(COMMAND_TYPES.filter((type) => !covered.has(type))).toEqual([]);
  });

  it.each(COMMANDS)('%s applies without writing to its inputs', (_label, command) => {
    const { doc, before, result } = applyFrozen([command]);
    const after = expectApplied(result);
    expect(after).not.toBe(doc);
    expect(doc).toEqual(before);
    expectSharedWhereEqual(doc, after);
  });

  it('a batch chaining ids it created leaves its inputs as given', () => {
    const { doc, before, result } = applyFrozen([
      { type: 'createLayer', artboardId: 'a2', id: 'lx' },
      { type: 'createShape', parentId: 'lx', id: 'n1', shape: SQUARE_SHAPE },
      { type: 'createShape', parentId: 'lx', id: 'n2', shape: { type: 'ellipse', x: 8, y: 8, width: 10, height: 10 } },
      { type: 'clipNodes', ids: ['n1', 'n2'], id: 'cx' },
      { type: 'updateNode', id: 'n1', props: { rotation: 45 } },
      { type: 'booleanNodes', ids: ['r1', 'e1'], operation: 'subtract', id: 'bx' },
      { type: 'moveToParent', ids: ['bx'], parentId: 'cx' },
      { type: 'releaseClip', ids: ['cx'] },
    ]);
    const after = expectApplied(result);
    expect(doc).toEqual(before);
    expect(after.nodes.get('bx')?.parentId).toBe('cx');
    expect(after.nodes.get('cx')).not.toHaveProperty('clipMaskId');
  });

  it('a batch refused after a change leaves the frozen document as given', () => {
    const { doc, before, result } = applyFrozen([
      { type: 'translateNodes', ids: ['r1'], dx: 1, dy: 1 },
      { type: 'updateNode', id: 'r3', props: { x: 1 } },
    ]);
    expect(result).toMatchObject({ ok: false, error: { commandIndex: 1 } });
    expect(doc).toEqual(before);
  });

  it('a frozen history takes a step without writing to itself', () => {
    const history = deepFreeze(createHistory(richDocument()));
    const before = deepCopy(history);
    const result = applyToHistory(history, deepFreeze([{ type: 'deleteNodes', ids: ['g1'] }]), env());
    expect(result.ok && result.history.past[0]).toBe(history.present);
    expect(history).toEqual(before);
  });
});

describe('structural sharing', () => {
  it('an updateNode copies only the node, its map and the document', () => {
    const { doc, result } = applyFrozen([{ type: 'updateNode', id: 'r2', props: { opacity: 0.25 } }]);
    const after = expectApplied(result);
    for (const id of [...doc.nodes.keys()]) {
      if (id === 'r2') expect(after.nodes.get(id)).not.toBe(doc.nodes.get(id));
      else expect(after.nodes.get(id), id).toBe(doc.nodes.get(id));
    }
    expect(after.artboards).toBe(doc.artboards);
    expect(after.artboardOrder).toBe(doc.artboardOrder);
    expect(after.guides).toBe(doc.guides);
    expect(after.sequences).toBe(doc.sequences);
    expect(after.assets).toBe(doc.assets);
  });

  it('a guide edit leaves the node and artboard maps as given', () => {
    const { doc, result } = applyFrozen([{ type: 'updateGuide', id: 'gd2', visible: false }]);
    const after = expectApplied(result);
    expect(after.nodes).toBe(doc.nodes);
    expect(after.artboards).toBe(doc.artboards);
    expect(after.guides?.[0]).toBe(doc.guides?.[0]);
    expect(after.guides?.[1]).toMatchObject({ id: 'gd2', visible: false });
  });

  it('a batch of edits to one artboard shares the other artboards and their nodes', () => {
    const { doc, result } = applyFrozen([
      { type: 'translateNodes', ids: ['r4'], dx: 3, dy: 0 },
      { type: 'updateArtboard', id: 'a2', name: '中面' },
      { type: 'createShape', parentId: 'l3', shape: SQUARE_SHAPE },
    ]);
    const after = expectApplied(result);
    expect(after.artboards.a1).toBe(doc.artboards.a1);
    expect(after.artboards.a3).toBe(doc.artboards.a3);
    for (const id of ['l1', 'r1', 'g1', 'r2', 'c1', 'm1', 't1', 'l2', 'im1', 'im2', 'p2']) expect(after.nodes.get(id), id).toBe(doc.nodes.get(id));
  });

  it.each<[string, Record<string, unknown>]>([
    ['setSpread on a page already in a spread', { type: 'setSpread', id: 'sq2', artboardId: 'a3', spread: true }],
    ['setSpread false on a single page', { type: 'setSpread', id: 'sq1', artboardId: 'a1', spread: false }],
    ['convertToPath with no shape among the ids', { type: 'convertToPath', ids: ['t1', 'im1', 'p1'] }],
  ])('%s answers the document given', (_label, command) => {
    const { doc, result } = applyFrozen([command]);
    expect(expectApplied(result)).toBe(doc);
  });
});
