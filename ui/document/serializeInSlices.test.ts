import { describe, expect, it } from 'vitest';
import { IdMap } from './idMap';
import type { Document } from './model';
import { serializeDocument } from './serializeDocument';
import { serializeInSlices } from './serializeInSlices';
import { artboard, group, layer, makeDocument, rect, sampleDocument, text } from './testFixtures';

const PNG = 'iVBORw0KGgo=';

function withImage(): Document {
  const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['i1']), { ...rect('i1', 'l1'), type: 'image', assetId: 'used', corners: undefined } as never]);
  return {
    ...doc,
    assets: { unused: { mime: 'image/png', data: PNG, pixelWidth: 1, pixelHeight: 1 }, used: { mime: 'image/jpeg', data: PNG, pixelWidth: 2, pixelHeight: 3 } },
    guides: [{ id: 'g', kind: 'thirds', x: 0, y: 0, width: 10, height: 10, visible: true, locked: false } as never],
  };
}

function oddIds(): Document {
  // Integer-like ids are written first by JSON itself, across slices too; "__proto__" is an id
  // like any other.
  const ids = Array.from({ length: 40 }, (_, i) => (i % 3 === 0 ? String(100 - i) : i === 7 ? '__proto__' : `r${i}`));
  return makeDocument(
    [artboard('a1', ['l1'])],
    [
      layer('l1', 'a1', [...ids, 'g', 't']),
      ...ids.map((id) => rect(id, 'l1')),
      group('g', 'l1'),
      text('t', 'l1', { content: '改行\n"引用"\u2028\u0000😀' }),
    ],
    { name: '名前 "x"\n', note: '\u0000nodes_aaaaaaaa' },
  );
}

describe('serializeInSlices', () => {
  it.each([
    ['a small document', sampleDocument()],
    ['a document without nodes', { version: 1, id: 'd', name: 'd', artboardOrder: [], artboards: {}, nodes: IdMap.empty() } as Document],
    ['a document with used and unused assets and guides', withImage()],
    ['odd ids and texts', oddIds()],
  ])('writes %s exactly as serializeDocument', async (_, doc) => {
    let pauses = 0;
    // A slice time of 0 cuts the nodes after the first slice into slices of one node.
    const text = await serializeInSlices(doc, async () => void pauses++, 0);
    expect(text).toBe(serializeDocument(doc));
    expect(pauses).toBe(Math.max(0, doc.nodes.size - 16));
  });

  it.each([
    ['a node', makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['r']), rect('r', 'l1', { x: NaN })])],
    ['an artboard', makeDocument([{ ...artboard('a1', []), width: Infinity }], [])],
  ])('refuses a non-finite number in %s with the writer\'s error', async (_, doc) => {
    const expected = (() => {
      try {
        serializeDocument(doc);
      } catch (e) {
        return (e as Error).message;
      }
      return 'no error';
    })();
    await expect(serializeInSlices(doc, async () => undefined, 0)).rejects.toThrow(expected);
  });
});

it('pauses through the event loop by default', async () => {
  const doc = sampleDocument();
  expect(await serializeInSlices(doc, undefined, 0)).toBe(serializeDocument(doc));
});
