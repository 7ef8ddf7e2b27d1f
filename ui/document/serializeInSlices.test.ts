import { describe, expect, it, vi } from 'vitest';
import { IdMap } from './idMap';
import { AssetTexts } from './assetTexts';
import type { Asset, Document } from './model';
import { setOwn } from './ownMap';
import { serializeDocument } from './serializeDocument';
import { prepareAssetTexts, serializeInSlices } from './serializeInSlices';
import { artboard, group, image, layer, makeDocument, PNG_ASSET, rect, sampleDocument, text } from './testFixtures';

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
    // Written again, in the same slices: no node's text is kept from one build to the next.
    pauses = 0;
    expect(await serializeInSlices(doc, async () => void pauses++, 0)).toBe(text);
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

describe('slices of nodes', () => {
  // The next slice's size is guessed from the last one's time: a clock that barely moves (a
  // coarse timer, or very small nodes) must not let one slice take in the whole document.
  it('stay bounded in nodes when every slice seems to take no time', async () => {
    const ids = Array.from({ length: 6000 }, (_, i) => `r${i}`);
    const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ids), ...ids.map((id) => rect(id, 'l1', { x: 1.25 }))]);
    const stringify = JSON.stringify;
    let largest = 0;
    const spy = vi.spyOn(JSON, 'stringify').mockImplementation((value: unknown, ...rest: unknown[]) => {
      const slice = (value as { s?: object } | null)?.s;
      if (slice !== undefined) largest = Math.max(largest, Object.keys(slice).length);
      return stringify(value, ...(rest as [never, never]));
    });
    const clock = vi.spyOn(performance, 'now').mockReturnValue(1000);
    try {
      expect(await serializeInSlices(doc, async () => undefined, 8)).toBe(serializeDocument(doc));
    } finally {
      spy.mockRestore();
      clock.mockRestore();
    }
    expect(largest).toBeGreaterThan(16);
    expect(largest).toBeLessThanOrEqual(1024);
  });

  it('are listed in file order a part at a time, also when written again', async () => {
    const ids = Array.from({ length: 5000 }, (_, i) => (i % 7 === 3 ? String(9000 - i) : `r${i}`));
    const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ids), ...ids.map((id) => rect(id, 'l1'))]);
    const text = await serializeInSlices(doc, async () => undefined, 0);
    const entries = doc.nodes.entries.bind(doc.nodes);
    let listed = 0;
    const atPauses: number[] = [];
    vi.spyOn(doc.nodes, 'entries').mockImplementation(
      function* () {
        for (const entry of entries()) {
          listed++;
          yield entry;
        }
      } as never,
    );
    expect(await serializeInSlices(doc, async () => void atPauses.push(listed), 0)).toBe(text);
    expect(text).toBe(serializeDocument(doc));
    // Before the last node is listed the thread was given back every thousand nodes or so.
    const whileListing = atPauses.filter((count) => count < doc.nodes.size + 2);
    expect(whileListing.length).toBeGreaterThanOrEqual(4);
    expect(whileListing[0]).toBeLessThanOrEqual(1024);
  });
});

describe('kept node texts', () => {
  it('writes ids in the order JSON gives the keys of an object', async () => {
    // Array indices come first, ascending; everything else (a leading zero, a sign, 2^32 - 1 and
    // past it) in insertion order.
    const ids = ['b', '4294967295', '10', '01', '-1', '4294967294', '9', '0', '1e3', 'a', '00', '42949672950'];
    const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ids), ...ids.map((id) => rect(id, 'l1'))]);
    expect(await serializeInSlices(doc, async () => undefined)).toBe(serializeDocument(doc));
  });

  it('writes each node as it is now through edits, whatever was written of it before', async () => {
    const base = sampleDocument();
    const [first] = [...base.nodes.keys()].filter((id) => base.nodes.get(id)!.type === 'rect');
    const node = base.nodes.get(first)!;
    const steps: [string, Document][] = [
      ['as it is', base],
      ['moved', { ...base, nodes: base.nodes.set(first, { ...node, x: 12.5 } as never) }],
      // The very value kept for one id, under another: its text names the other id.
      ['the same value under a second id', { ...base, nodes: base.nodes.set('copy', node) }],
      ['and under that id alone', { ...base, nodes: base.nodes.delete(first).set('copy', node) }],
      ['back as it was', base],
    ];
    for (const [name, doc] of steps) expect(await serializeInSlices(doc, async () => undefined), name).toBe(serializeDocument(doc));

    // A value refused once is refused again, and its finite successor written.
    const broken = { ...base, nodes: base.nodes.set(first, { ...node, x: NaN } as never) };
    for (let i = 0; i < 2; i++) await expect(serializeInSlices(broken, async () => undefined)).rejects.toThrow('有限でない');
    expect(await serializeInSlices(base, async () => undefined)).toBe(serializeDocument(base));
  });
});

it('pauses through the event loop by default', async () => {
  const doc = sampleDocument();
  expect(await serializeInSlices(doc, undefined, 0)).toBe(serializeDocument(doc));
});

describe('kept asset texts', () => {
  // A small deterministic generator, so a failing sequence can be replayed.
  function generator(seed: number) {
    let state = seed >>> 0;
    const next = () => {
      state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
      return state / 2 ** 32;
    };
    const int = (n: number) => Math.floor(next() * n);
    const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
    const data = () => {
      let text = '';
      const length = 1 + int(3) * int(40);
      for (let i = 0; i < length; i++) text += ALPHABET[int(64)];
      return text + ['', '=', '=='][int(3)];
    };
    return { next, int, data };
  }

  const IDS = ['a', '7', '__proto__', '10', 'b', 'constructor'];

  function documentOf(assets: Record<string, Asset>, used: readonly string[]): Document {
    const images = used.map((assetId, i) => image(`i${i}`, 'l1', assetId));
    return makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', images.map((n) => n.id)), ...images], { assets });
  }

  // One random change of the assets: new data under the same id, an equal copy, other fields,
  // a key order of its own, an asset added or dropped, an image removed, or nothing at all.
  function edit(random: ReturnType<typeof generator>, assets: Record<string, Asset>, used: string[]): void {
    const id = IDS[random.int(IDS.length)];
    const current = Object.hasOwn(assets, id) ? assets[id] : undefined;
    switch (random.int(8)) {
      case 0:
        if (current) setOwn(assets, id, { ...current, data: random.data() });
        break;
      case 1:
        if (current) setOwn(assets, id, { ...current, data: current.data.split('').join('') });
        break;
      case 2:
        if (current) setOwn(assets, id, { ...current, pixelWidth: current.pixelWidth + 1, mime: current.mime === 'image/png' ? 'image/jpeg' : 'image/png' });
        break;
      case 3:
        if (current) setOwn(assets, id, { pixelHeight: current.pixelHeight, data: current.data, mime: current.mime, pixelWidth: current.pixelWidth });
        break;
      case 4:
        setOwn(assets, id, { mime: 'image/png', data: random.data(), pixelWidth: random.int(5), pixelHeight: random.int(5) });
        used.push(id);
        break;
      case 5:
        delete assets[id];
        break;
      case 6:
        used.splice(random.int(used.length + 1), 1);
        break;
      default:
        break;
    }
  }

  it.each([1, 2, 3, 4, 5, 6, 7, 8])('writes the same bytes with and without them through random edits (seed %i)', async (seed) => {
    const random = generator(seed);
    const assets: Record<string, Asset> = {};
    const used: string[] = [];
    for (const id of IDS.slice(0, 4)) {
      setOwn(assets, id, { mime: 'image/jpeg', data: random.data(), pixelWidth: 3, pixelHeight: 4 });
      used.push(id);
    }
    const kept = new AssetTexts();
    for (let step = 0; step < 40; step++) {
      const doc = documentOf({ ...assets }, [...used]);
      const expected = serializeDocument(doc);
      expect(await serializeInSlices(doc, async () => undefined, 8, kept)).toBe(expected);
      // Texts got ready before a save are the same texts.
      if (step % 5 === 0) await prepareAssetTexts(doc, kept, () => false, async () => undefined);
      edit(random, assets, used);
    }
  });

  it('writes the new data of an asset changed under the same id', async () => {
    const kept = new AssetTexts();
    const before: Asset = { mime: 'image/png', data: 'QUJDRA'.repeat(50_000), pixelWidth: 2, pixelHeight: 2 };
    // Same length, same other fields: only one character in the middle differs.
    const after: Asset = { ...before, data: `${before.data.slice(0, 150_000)}x${before.data.slice(150_001)}` };
    const first = await serializeInSlices(documentOf({ a: before }, ['a']), async () => undefined, 8, kept);
    expect(first).toContain(before.data);
    const second = await serializeInSlices(documentOf({ a: after }, ['a']), async () => undefined, 8, kept);
    expect(second).toBe(serializeDocument(documentOf({ a: after }, ['a'])));
    expect(second).toContain(after.data);
    expect(second).not.toContain(before.data);
  });

  it('reads a picture\'s data only when a new value of it turns up', async () => {
    let reads = 0;
    const data = 'QUJD'.repeat(100);
    const asset = { mime: 'image/png', pixelWidth: 2, pixelHeight: 2 } as Asset;
    Object.defineProperty(asset, 'data', { get: () => (reads++, data), enumerable: true });
    const kept = new AssetTexts();
    const doc = documentOf({ a: asset }, ['a']);
    const text = await serializeInSlices(doc, async () => undefined, 8, kept);
    expect(text).toBe(serializeDocument(doc));
    // Edits elsewhere in the document: the kept text is joined, the data is not looked at.
    reads = 0;
    for (let i = 0; i < 3; i++) await serializeInSlices({ ...doc, name: `名前 ${i}` }, async () => undefined, 8, kept);
    expect(reads).toBe(0);
    // An equal copy is hashed and compared once, then found by itself.
    const copy = { mime: 'image/png', pixelWidth: 2, pixelHeight: 2, data } as Asset;
    expect(await serializeInSlices(documentOf({ a: copy }, ['a']), async () => undefined, 8, kept)).toBe(text);
    expect(reads).toBeGreaterThan(0);
    reads = 0;
    await serializeInSlices(documentOf({ a: copy }, ['a']), async () => undefined, 8, kept);
    expect(reads).toBe(0);
  });

  it('forgets the texts of assets no longer written', async () => {
    const kept = new AssetTexts();
    await serializeInSlices(documentOf({ a: PNG_ASSET, b: PNG_ASSET }, ['a', 'b']), async () => undefined, 8, kept);
    expect(kept.size).toBe(2);
    await serializeInSlices(documentOf({ a: PNG_ASSET, b: PNG_ASSET }, ['a']), async () => undefined, 8, kept);
    expect(kept.size).toBe(1);
  });
});
