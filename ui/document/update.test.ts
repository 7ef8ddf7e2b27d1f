import { describe, expect, it } from 'vitest';
import { CommandError } from './commandError';
import { dropInvalidClipMasks, insertAt, putArtboard, putNodes, removeNodes, runWriteScope, setChildren, takeArtboardWrites } from './update';
import type { Document, RectNode } from './model';
import { group, layer, makeDocument, artboard, rect, sampleDocument } from './testFixtures';

const r1 = (doc: Document) => doc.nodes.get('r1') as RectNode;

describe('structural sharing', () => {
  it('copies only the path to a changed node', () => {
    const doc = sampleDocument();
    const changed = { ...r1(doc), x: 5 };
    const next = putNodes(doc, [changed]);
    expect(next).not.toBe(doc);
    expect(next.nodes).not.toBe(doc.nodes);
    expect(next.nodes.get('r1')).toBe(changed);
    for (const id of ['l1', 'g1', 'r2']) expect(next.nodes.get(id)).toBe(doc.nodes.get(id));
    expect(next.artboards).toBe(doc.artboards);
    expect(next.artboardOrder).toBe(doc.artboardOrder);
    expect(r1(doc).x).toBe(0);
  });

  it.each([
    ['putNodes with no records', (d: ReturnType<typeof sampleDocument>) => putNodes(d, [])],
    ['putNodes with the stored records', (d: ReturnType<typeof sampleDocument>) => putNodes(d, [d.nodes.get('r1')!])],
    ['putArtboard with the stored record', (d: ReturnType<typeof sampleDocument>) => putArtboard(d, d.artboards.a1)],
    ['removeNodes with no ids', (d: ReturnType<typeof sampleDocument>) => removeNodes(d, [])],
    ['removeNodes of unknown ids', (d: ReturnType<typeof sampleDocument>) => removeNodes(d, ['zz'])],
    ['setChildren with the same list', (d: ReturnType<typeof sampleDocument>) => setChildren(d, 'l1', (d.nodes.get('l1') as { children: string[] }).children)],
    ['dropInvalidClipMasks without masks', (d: ReturnType<typeof sampleDocument>) => dropInvalidClipMasks(d)],
  ])('%s returns the very document', (_label, operation) => {
    const doc = sampleDocument();
    expect(operation(doc)).toBe(doc);
  });

  it('removeNodes leaves the parents untouched', () => {
    const doc = sampleDocument();
    const next = removeNodes(doc, ['r1']);
    expect(next.nodes.has('r1')).toBe(false);
    expect(next.nodes.get('l1')).toBe(doc.nodes.get('l1'));
  });
});

describe('setChildren', () => {
  it('prefers an artboard over a node of the same id and rebuilds only that record', () => {
    const doc = sampleDocument();
    const next = setChildren(doc, 'a1', ['l1', 'l2']);
    expect(next.artboards.a1.children).toEqual(['l1', 'l2']);
    expect(next.nodes).toBe(doc.nodes);
  });

  it.each(['zz', 'r1'])('refuses parent %s that is neither an artboard nor a container', (parentId) => {
    const doc = sampleDocument();
    const call = () => setChildren(doc, parentId, []);
    expect(call).toThrow(CommandError);
    expect(call).toThrow(`親 "${parentId}" が見つかりません`);
  });
});

it.each([
  [['a', 'b'], undefined, ['a', 'b', 'x', 'y']],
  [['a', 'b'], 0, ['x', 'y', 'a', 'b']],
  [['a', 'b'], 1, ['a', 'x', 'y', 'b']],
  [['a', 'b'], 99, ['a', 'b', 'x', 'y']],
])('insertAt(%j, index %s)', (list, index, expected) => {
  expect(insertAt(list, ['x', 'y'], index)).toEqual(expected);
  expect(list).toEqual(['a', 'b']);
});

describe('ids that are property names of plain objects', () => {
  it.each(['__proto__', 'constructor', 'toString', 'hasOwnProperty'])('stores and removes %s as an own entry', (id) => {
    const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1')]);
    const withNode = putNodes(doc, [rect(id, 'l1')]);
    expect([...withNode.nodes.keys()]).toEqual(['l1', id]);
    expect(withNode.nodes.get(id)?.type).toBe('rect');
    expect(Object.getOwnPropertyDescriptor(withNode.nodes.toRecord(), id)?.value.type).toBe('rect');
    const removed = removeNodes(withNode, [id]);
    expect([...removed.nodes.keys()]).toEqual(['l1']);
  });
});

describe('dropInvalidClipMasks', () => {
  it.each([
    ['a missing node', 'zz', true],
    ['a node that is not a child', 'r1', true],
    ['a child that is not a shape', 'g2', true],
    ['a shape child', 'r2', false],
  ])('for a mask naming %s removes the key: %s', (_label, maskId, dropped) => {
    const doc = makeDocument(
      [artboard('a1', ['l1'])],
      [
        layer('l1', 'a1', ['r1', 'g1']),
        rect('r1', 'l1'),
        group('g1', 'l1', ['g2', 'r2'], { clipMaskId: maskId }),
        group('g2', 'g1'),
        rect('r2', 'g1'),
      ],
    );
    const next = dropInvalidClipMasks(doc);
    if (dropped) {
      expect(Object.hasOwn(next.nodes.get('g1')!, 'clipMaskId')).toBe(false);
      expect(next.nodes.get('r1')).toBe(doc.nodes.get('r1'));
    } else {
      expect(next).toBe(doc);
    }
  });
});

describe('write scope', () => {
  it('copies the artboards map once and records each written id with its record before', () => {
    const doc = sampleDocument();
    runWriteScope(() => {
      const first = putArtboard(doc, { ...doc.artboards.a1, x: 1 });
      const second = putArtboard(first, { ...first.artboards.a1, x: 2 });
      const third = putArtboard(second, { ...doc.artboards.a1, id: 'a9' });
      expect(third.artboards).toBe(first.artboards);
      expect(doc.artboards.a1.x).toBe(0);
      const written = takeArtboardWrites();
      expect([...written.keys()]).toEqual(['a1', 'a9']);
      expect(written.get('a1')).toBe(doc.artboards.a1);
      expect(written.get('a9')).toBeUndefined();
      expect(takeArtboardWrites().size).toBe(0);
    });
  });

  it('copies on every write outside a scope, and never changes an earlier document', () => {
    const doc = sampleDocument();
    const first = putNodes(doc, [{ ...r1(doc), x: 1 }]);
    const second = putNodes(first, [{ ...r1(first), x: 2 }]);
    expect(second.nodes).not.toBe(first.nodes);
    expect(r1(first).x).toBe(1);
    const boards = putArtboard(doc, { ...doc.artboards.a1, x: 5 });
    expect(putArtboard(boards, { ...boards.artboards.a1, x: 6 }).artboards).not.toBe(boards.artboards);
    expect(boards.artboards.a1.x).toBe(5);
  });
});
