import { createHash } from 'node:crypto';
import { describe, expect, it, vi } from 'vitest';
import { startAutosave, type AutosaveStore } from './autosave';
import { dataKey, joinPieces, KEPT_TEXT_MIN, writeInPieces } from './keptPieces';
import type { Asset, Document } from './model';
import { serializeDocument } from './serializeDocument';
import { NodeChunks, TEXT_SEPARATOR } from './nodeChunks';
import { serializeAsPieces, serializeInSlices, SLICE_MS } from './serializeInSlices';
import { KEPT_TEXT_MISSING, type TextPiece } from './storageApi';
import { artboard, image, layer, makeDocument, PNG_ASSET, rect, sampleDocument, text } from './testFixtures';

const sha256 = (value: string) => createHash('sha256').update(value, 'utf8').digest('hex');
const picture = (seed: string, length = KEPT_TEXT_MIN + 4): Asset => ({ ...PNG_ASSET, data: seed.repeat(Math.ceil(length / seed.length)).slice(0, length) });

function photos(assets: Record<string, Asset>, extra: Partial<Document> = {}): Document {
  const ids = Object.keys(assets);
  return {
    ...makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', [...ids.map((id) => `i_${id}`), 't']), ...ids.map((id) => image(`i_${id}`, 'l1', id)), text('t', 'l1', { content: '写真 "x" 😀' })], extra),
    assets,
  };
}

// The core's side: the file, the texts it keeps by SHA-256, and what crossed the bridge.
function core() {
  const kept = new Map<string, string>();
  const state = { file: '', sent: 0, writes: [] as string[], forgetAll: false, named: [] as string[], failWrites: 0 };
  const storage = {
    async write(_: string, content: string) {
      state.sent += content.length;
      state.writes.push('whole');
      state.file = content;
      return 'stamp';
    },
    async writePieces(_: string, pieces: TextPiece[]) {
      if (state.failWrites > 0) {
        state.failWrites--;
        throw '書き込みに失敗しました: disk full';
      }
      state.sent += pieces.reduce((n, p) => n + (typeof p === 'string' ? p.length : p.kept.length), 0);
      const missing = pieces.filter((p): p is { kept: string } => typeof p !== 'string' && !kept.has(p.kept)).map((p) => p.kept);
      if (missing.length > 0) throw `${KEPT_TEXT_MISSING}${missing.join(',')}`;
      state.writes.push('pieces');
      state.named = pieces.flatMap((p) => (typeof p === 'string' ? [] : [p.kept]));
      state.file = pieces.map((p) => (typeof p === 'string' ? p : kept.get(p.kept))).join('');
      return 'stamp';
    },
    async keepText(value: string) {
      state.sent += value.length;
      const key = sha256(value);
      if (!state.forgetAll) kept.set(key, value);
      return key;
    },
    async keepTexts(joined: string) {
      state.sent += joined.length;
      state.writes.push('keep');
      return joined.split('\u001e').map((value) => {
        const key = sha256(value);
        if (!state.forgetAll) kept.set(key, value);
        return key;
      });
    },
    async rename(fileName: string) {
      return fileName;
    },
  };
  return { storage, kept, state };
}

function store(doc: Document) {
  let present = doc;
  const listeners = new Set<() => void>();
  return {
    getState: () => ({ history: { present } }),
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set(next: Document) {
      present = next;
      for (const listener of [...listeners]) listener();
    },
  } satisfies AutosaveStore & { set(next: Document): void };
}

describe('serializeAsPieces', () => {
  it.each([
    ['a document without pictures', sampleDocument()],
    ['a small picture, written as it is', photos({ p: PNG_ASSET })],
    ['long pictures, and a note like a stand-in', photos({ p1: picture('QUJD'), p2: picture('eHl6', KEPT_TEXT_MIN * 3) }, { note: '\u0000data_aaaaaaaa' })],
  ])('stands for exactly serializeDocument\'s text: %s', async (_, doc) => {
    const assets = doc.assets ?? {};
    await Promise.all(Object.values(assets).map(dataKey));
    const keyed = new Map<Asset, string>();
    const built = await serializeAsPieces(doc, (asset) => {
      const key = asset.data.length >= KEPT_TEXT_MIN ? sha256(asset.data) : null;
      if (key !== null) keyed.set(asset, key);
      return key;
    }, undefined, async () => undefined, 0);
    expect(joinPieces(built)).toBe(serializeDocument(doc));
    const names = built.pieces.filter((p) => typeof p !== 'string');
    expect(names).toHaveLength(keyed.size);
    for (const piece of built.pieces) if (typeof piece === 'string') expect(piece.length).toBeLessThan(KEPT_TEXT_MIN);
  });

  it.each([
    ['short data', PNG_ASSET, null],
    ['long base64', picture('QUJD'), 'sha'],
    ['long data JSON would escape', picture('a"b\\'), null],
  ])('keys %s by its SHA-256 only where the text is its own', async (_, asset, expected) => {
    const key = await dataKey(asset);
    expect(key).toBe(expected === null ? null : sha256(asset.data));
  });
});

// Two pictures saved once through autosave to a core that keeps texts.
async function savedOnce() {
  const { storage, kept, state } = core();
  const first = photos({ p1: picture('QUJD'), p2: picture('eHl6') });
  const doc = store(first);
  const autosave = startAutosave(doc, 'p.vdraw.json', storage);
  doc.set({ ...first, note: 'one' });
  await autosave.flush();
  return { kept, state, first, doc, autosave };
}

describe('saving in pieces', () => {
  it('sends each picture once, then only the document around the pictures\' keys', async () => {
    const { state, first, doc, autosave } = await savedOnce();
    expect(state.file).toBe(serializeDocument({ ...first, note: 'one' }));
    const sentFirst = state.sent;
    expect(sentFirst).toBeGreaterThan(2 * KEPT_TEXT_MIN);

    doc.set({ ...first, note: 'two' });
    await autosave.flush();
    expect(state.file).toBe(serializeDocument({ ...first, note: 'two' }));
    expect(state.sent - sentFirst).toBeLessThan(KEPT_TEXT_MIN / 4);
    expect(state.writes).toEqual(['pieces', 'pieces']);
  });

  it('writes a picture changed under the same id with its new data', async () => {
    const { state, first, doc, autosave } = await savedOnce();
    const changed = { ...first, assets: { ...first.assets, p2: picture('eHl6QUJD') }, note: 'two' };
    doc.set(changed);
    await autosave.flush();
    expect(state.file).toBe(serializeDocument(changed));
  });

  it('sends again what the core let go, and writes the whole text when it keeps nothing', async () => {
    const { state, kept, first, doc, autosave } = await savedOnce();
    kept.delete(sha256(first.assets!.p1.data));
    doc.set({ ...first, note: 'two' });
    await autosave.flush();
    expect(state.file).toBe(serializeDocument({ ...first, note: 'two' }));

    kept.clear();
    state.forgetAll = true;
    doc.set({ ...first, note: 'three' });
    await autosave.flush();
    expect(state.file).toBe(serializeDocument({ ...first, note: 'three' }));
    expect(state.writes).toEqual(['pieces', 'pieces', 'whole']);
  });

  it('passes on an error that is not about kept texts', async () => {
    const { storage } = core();
    const failing = { ...storage, writePieces: async () => Promise.reject('書き込みに失敗しました: disk full') };
    await expect(writeInPieces(failing, 'p.vdraw.json', { pieces: ['{', { kept: 'k' }, '}'], texts: new Map([['k', 'x']]) })).rejects.toBe('書き込みに失敗しました: disk full');
  });
});

// A document of many shapes, whose node text the core keeps in runs.
const SHAPES = 2_500;

function large(): Document {
  const ids = Array.from({ length: SHAPES }, (_, i) => `rect_${i.toString(36)}`);
  return makeDocument(
    [artboard('a1', ['l1'])],
    [layer('l1', 'a1', ids), ...ids.map((id, i) => rect(id, 'l1', { name: `長方形 ${i + 1}`, x: (i % 50) * 20, y: Math.floor(i / 50) * 20 }))],
  );
}

function withNodes(doc: Document, change: (nodes: Document['nodes']) => Document['nodes']): Document {
  return { ...doc, nodes: change(doc.nodes) };
}

const moved = (id: string) => (nodes: Document['nodes']) => nodes.set(id, { ...nodes.get(id)!, x: 999.5 } as never);
const layerChildren = (nodes: Document['nodes'], children: (ids: string[]) => string[]) => {
  const l1 = nodes.get('l1') as { children: string[] };
  return nodes.set('l1', { ...l1, children: children(l1.children) } as never);
};

describe('saving the node runs of a large document', () => {
  // Each step from the document before it; the first save sends the whole text, every later one
  // only the runs its edit touched.
  const steps: [string, (doc: Document) => Document][] = [
    ['one shape moved', (doc) => withNodes(doc, moved('rect_1c'))],
    ['one renamed far down the file', (doc) => withNodes(doc, (nodes) => nodes.set('rect_1xx', { ...nodes.get('rect_1xx')!, name: '名前 "新しい"' } as never))],
    ['thirty shapes in a row deleted', (doc) => {
      const gone = new Set(Array.from({ length: 30 }, (_, i) => `rect_${(400 + i).toString(36)}`));
      return withNodes(doc, (nodes) => layerChildren(nodes.deleteAll(gone), (ids) => ids.filter((id) => !gone.has(id))));
    }],
    ['a shape whose id JSON writes first', (doc) => withNodes(doc, (nodes) => layerChildren(nodes.set('7', rect('7', 'l1')), (ids) => [...ids, '7']))],
    ['a shape added at the end', (doc) => withNodes(doc, (nodes) => layerChildren(nodes.set('rect_new', rect('rect_new', 'l1', { name: '😀' })), (ids) => [...ids, 'rect_new']))],
    ['two shapes moved at both ends', (doc) => withNodes(doc, (nodes) => moved(`rect_${(SHAPES - 1).toString(36)}`)(moved('rect_0')(nodes)))],
  ];

  it('writes exactly serializeDocument\'s text, sending what each edit changed and letting go of what no save names', async () => {
    const { storage, kept, state } = core();
    const released: string[] = [];
    const keeping = { ...storage, releaseTexts: async (keys: string[]) => { released.push(...keys); for (const key of keys) kept.delete(key); return null; } };
    const first = large();
    const doc = store(first);
    const autosave = startAutosave(doc, 'l.vdraw.json', keeping);
    let current = withNodes(first, moved('rect_0'));
    doc.set(current);
    await autosave.flush();
    expect(state.file).toBe(serializeDocument(current));
    const whole = state.file.length;
    expect(state.sent).toBeLessThan(whole * 1.05);
    expect(state.named.length).toBeGreaterThan(5);

    for (const [name, step] of steps) {
      const sentBefore = state.sent;
      current = step(current);
      doc.set(current);
      await autosave.flush();
      expect(state.file, name).toBe(serializeDocument(current));
      expect(state.sent - sentBefore, name).toBeLessThan(whole * 0.1);
      // The core keeps the runs the last write named, and nothing more.
      expect([...kept.keys()].sort(), name).toEqual([...new Set(state.named)].sort());
    }
    // Each save: the new runs (the first save's in several messages), then the write.
    const firstWrite = state.writes.indexOf('pieces');
    expect(firstWrite).toBeGreaterThan(1);
    expect(state.writes.slice(0, firstWrite).every((write) => write === 'keep')).toBe(true);
    expect(state.writes.slice(firstWrite)).toEqual(['pieces', ...Array.from({ length: steps.length }, () => ['keep', 'pieces']).flat()]);

    // The runs sent for a save that failed are let go of after the next that worked.
    state.failWrites = 1;
    doc.set(withNodes(current, moved('rect_5')));
    await expect(autosave.flush()).rejects.toThrow('disk full');
    current = withNodes(current, moved('rect_1xx'));
    doc.set(current);
    await autosave.flush();
    expect(state.file).toBe(serializeDocument(current));
    expect([...kept.keys()].sort()).toEqual([...new Set(state.named)].sort());

    // Back to the first document: runs let go of are sent again.
    doc.set(first);
    await autosave.flush();
    expect(state.file).toBe(serializeDocument(first));
    autosave.dispose();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(kept.size).toBe(0);
    expect(released.length).toBeGreaterThan(0);
  });
});

describe('the first save prepared while the document is looked at', () => {
  const keeping = (backing: ReturnType<typeof core>) => ({
    ...backing.storage,
    releaseTexts: async (keys: string[]) => {
      for (const key of keys) backing.kept.delete(key);
      return null;
    },
  });

  it('has the core keep the runs without writing, so the first edit\'s save sends only its run; a failed write still rejects', async () => {
    const backing = core();
    const { kept, state } = backing;
    const first = large();
    const doc = store(first);
    const autosave = startAutosave(doc, 'l.vdraw.json', keeping(backing), { delayMs: 0, retryDelaysMs: [] });
    const whole = serializeDocument(first).length;
    // Once the preparation has sent every run (its messages are a part or less each)…
    await vi.waitFor(() => expect(state.sent).toBeGreaterThan(whole * 0.9), { timeout: 5000 });
    // …nothing is written for a document nobody changed, and a flush has nothing to save.
    await autosave.flush();
    expect(state.writes).not.toContain('pieces');

    const sentBefore = state.sent;
    const edited = withNodes(first, moved('rect_1c'));
    doc.set(edited);
    await autosave.flush();
    expect(state.file).toBe(serializeDocument(edited));
    expect(state.sent - sentBefore).toBeLessThan(whole * 0.1);
    expect([...kept.keys()].sort()).toEqual([...new Set(state.named)].sort());

    state.failWrites = 1;
    doc.set(withNodes(edited, moved('rect_5')));
    await expect(autosave.flush()).rejects.toThrow('disk full');
    expect(state.file).toBe(serializeDocument(edited));
    autosave.dispose();
  });

  it('gives way to a save asked for while it runs, which writes the newest document', async () => {
    const backing = core();
    const { state } = backing;
    const first = large();
    const doc = store(first);
    // Keeping the runs waits until the test lets it go on: the save is asked for meanwhile.
    let letGo = () => {};
    const held = new Promise<void>((resolve) => (letGo = resolve));
    let asked = false;
    const storage = {
      ...keeping(backing),
      keepTexts: async (joined: string) => {
        asked = true;
        await held;
        return backing.storage.keepTexts(joined);
      },
    };
    const autosave = startAutosave(doc, 'l.vdraw.json', storage, { delayMs: 0 });
    await vi.waitFor(() => expect(asked).toBe(true), { timeout: 5000 });
    const edited = withNodes(first, moved(`rect_${(SHAPES - 1).toString(36)}`));
    doc.set(edited);
    const saving = autosave.flush();
    letGo();
    await saving;
    expect(state.file).toBe(serializeDocument(edited));
    autosave.dispose();
  });

  // A document whose runs take many messages (names of 2,000 characters), and storage that
  // holds every message until `letGo`.
  function heldMessages() {
    const backing = core();
    const ids = Array.from({ length: SHAPES }, (_, i) => `rect_${i.toString(36)}`);
    const first = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ids), ...ids.map((id, i) => rect(id, 'l1', { name: `長方形 ${i + 1} ${'x'.repeat(2000)}` }))]);
    const messages: string[] = [];
    let letGo = () => {};
    const held = new Promise<void>((resolve) => (letGo = resolve));
    const storage = {
      ...keeping(backing),
      keepTexts: async (joined: string) => {
        messages.push(joined);
        await held;
        return backing.storage.keepTexts(joined);
      },
    };
    return { backing, ids, first, messages, storage, letGo: () => letGo() };
  }

  it('stops between two messages of runs once a save is waited for, which sends the rest as they are now', async () => {
    const { backing, ids, first, messages, storage, letGo } = heldMessages();
    const doc = store(first);
    const autosave = startAutosave(doc, 'l.vdraw.json', storage, { delayMs: 0 });
    await vi.waitFor(() => expect(messages.length).toBeGreaterThan(0), { timeout: 5000 });
    const edited = withNodes(first, moved(ids[SHAPES - 1]));
    doc.set(edited);
    const saving = autosave.flush();
    letGo();
    await saving;
    expect(backing.state.file).toBe(serializeDocument(edited));
    expect(messages.length).toBeGreaterThan(3);
    // The last run went once, as edited: the preparation did not send it as it was before.
    expect(messages.filter((text) => text.includes(`長方形 ${SHAPES} `))).toHaveLength(1);
    autosave.dispose();
  });

  it('goes on when a save is asked for by its timer, so that no node is written twice and the save sends its run only', async () => {
    const { backing, ids, first, messages, storage, letGo } = heldMessages();
    const whole = serializeDocument(first).length;
    const edited = withNodes(first, moved(ids[SHAPES - 1]));
    const expected = serializeDocument(edited);
    const doc = store(first);
    const stringify = JSON.stringify;
    let written = 0;
    const spy = vi.spyOn(JSON, 'stringify').mockImplementation((...args: Parameters<typeof stringify>) => {
      const text = stringify(...args);
      written += text?.length ?? 0;
      return text;
    });
    try {
      const autosave = startAutosave(doc, 'l.vdraw.json', storage, { delayMs: 0 });
      await vi.waitFor(() => expect(messages.length).toBeGreaterThan(0), { timeout: 5000 });
      doc.set(edited);
      // The save's timer, set by the change, runs before this one.
      await new Promise((resolve) => setTimeout(resolve, 0));
      letGo();
      await vi.waitFor(() => expect(backing.state.file).toBe(expected), { timeout: 60_000 });
      // Every node was written once by the preparation; the save wrote the edited node's run.
      expect(written).toBeLessThan(whole * 1.25);
      expect(messages.join('').length).toBeLessThan(whole * 1.25);
      autosave.dispose();
    } finally {
      spy.mockRestore();
    }
  });

  it('stops when the editor closes before it started', async () => {
    const backing = core();
    const doc = store(large());
    const autosave = startAutosave(doc, 'l.vdraw.json', keeping(backing), { delayMs: 0 });
    autosave.dispose();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(backing.state.writes).toEqual([]);
  });
});

describe('node runs the core does not take', () => {
  it.each([
    ['fails', async () => Promise.reject(new Error('out of memory'))],
    ['answers fewer keys', async (joined: string) => joined.split('\u001e').slice(1).map(sha256)],
  ])('are written as text when keeping them %s', async (_, keepTexts) => {
    const { storage, state } = core();
    const ids = Array.from({ length: 600 }, (_, i) => `r${i}`);
    const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ids), ...ids.map((id) => rect(id, 'l1', { name: `名前 ${id}` }))]);
    const saved = store(doc);
    const autosave = startAutosave(saved, 'r.vdraw.json', { ...storage, keepTexts, releaseTexts: async () => null });
    const next = { ...doc, note: 'x' };
    saved.set(next);
    await autosave.flush();
    expect(state.file).toBe(serializeDocument(next));
    expect(state.writes).toEqual(['whole']);
  });
});

describe('node runs known by their nodes', () => {
  // Saves through one NodeChunks to the core, as autosave does, recording each message of runs.
  function pipeline() {
    const backing = core();
    const messages: string[][] = [];
    const chunks = new NodeChunks(async (joined) => {
      messages.push(joined.split(TEXT_SEPARATOR));
      return backing.storage.keepTexts(joined);
    });
    const save = async (doc: Document) => {
      const built = await serializeAsPieces(doc, () => null, undefined, async () => undefined, SLICE_MS, chunks);
      await writeInPieces(backing.storage, 'l.vdraw.json', built);
      for (const key of chunks.written()) backing.kept.delete(key);
    };
    return { ...backing, messages, save };
  }

  it('writes exactly serializeDocument\'s text through edits, a batch, undos and redos, with a core that loses runs', async () => {
    const { state, kept, save } = pipeline();
    const d0 = large();
    const d1 = withNodes(d0, moved('rect_1c'));
    const added = Array.from({ length: 300 }, (_, i) => `batch_${i}`);
    const d2 = withNodes(d1, (nodes) => layerChildren(added.reduce((all, id, i) => all.set(id, rect(id, 'l1', { name: `追加 ${i}` })), nodes), (ids) => [...ids, ...added]));
    const d3 = withNodes(d2, (nodes) => nodes.set('batch_7', { ...nodes.get('batch_7')!, name: '名前 "引用"\n改行' } as never));
    const gone = new Set(Array.from({ length: 30 }, (_, i) => `rect_${(900 + i).toString(36)}`));
    const d4 = withNodes(d3, (nodes) => layerChildren(nodes.deleteAll(gone), (ids) => ids.filter((id) => !gone.has(id))));
    const refused = withNodes(d4, (nodes) => nodes.set('rect_5', { ...nodes.get('rect_5')!, x: NaN } as never));
    // Undo and redo give back the very documents saved before; the core loses some runs between saves.
    const sequence: [string, Document, boolean][] = [
      ['moved', d1, false],
      ['batch', d2, true],
      ['renamed', d3, false],
      ['undo', d2, true],
      ['undo again', d1, false],
      ['redo', d2, true],
      ['redo again', d3, true],
      ['deleted', d4, false],
      ['back to the start', d0, true],
    ];
    for (const [name, doc, loses] of sequence) {
      if (loses) [...kept.keys()].filter((_, i) => i % 3 === 0).forEach((key) => kept.delete(key));
      await save(doc);
      expect(state.file, name).toBe(serializeDocument(doc));
      expect(state.writes.at(-1), name).toBe('pieces');
    }
    await expect(save(refused)).rejects.toThrow('有限でない');
    await expect(save(refused)).rejects.toThrow('有限でない');
    await save(d4);
    expect(state.file).toBe(serializeDocument(d4));
  });

  it('sends a run again only when one of its nodes is another value, writing that run alone', async () => {
    const { messages, save } = pipeline();
    const base = large();
    await save(base);
    expect(messages.flat().length).toBeGreaterThan(5);

    messages.length = 0;
    await save({ ...base, name: '別の名前' });
    expect(messages).toEqual([]);

    // An equal copy is another value: its run goes again, the same text as before.
    const before = messages.length;
    const copied = withNodes(base, (nodes) => nodes.set('rect_1c', { ...nodes.get('rect_1c')! } as never));
    const stringify = JSON.stringify;
    let written = 0;
    const spy = vi.spyOn(JSON, 'stringify').mockImplementation((value: unknown, ...rest: unknown[]) => {
      const slice = (value as { s?: object } | null)?.s;
      if (slice !== undefined) written += Object.keys(slice).length;
      return stringify(value, ...(rest as [never, never]));
    });
    try {
      await save(copied);
    } finally {
      spy.mockRestore();
    }
    const sent = messages.slice(before).flat();
    expect(sent).toHaveLength(1);
    expect(sent[0]).toContain('"rect_1c": {');
    expect(serializeDocument(base)).toContain(sent[0]);
    // The run's nodes and nothing more were written.
    expect(written).toBe(sent[0].split(/,\n(?= {4}")/).length);
  });

  it('keeps no node text once a build is done', async () => {
    const { save, kept } = pipeline();
    const base = large();
    const held: unknown[] = [];
    const mapSet = vi.spyOn(Map.prototype, 'set');
    const weakSet = vi.spyOn(WeakMap.prototype, 'set');
    try {
      await save(base);
      await save(withNodes(base, moved('rect_1c')));
      await serializeInSlices(withNodes(base, moved('rect_5')), async () => undefined);
    } finally {
      for (const spy of [mapSet, weakSet] as const) {
        spy.mock.calls.forEach((args, i) => {
          // The fake core's own store of texts aside.
          if (spy.mock.contexts[i] !== kept) held.push(args[1]);
        });
        spy.mockRestore();
      }
    }
    // Every node text holds a line break; no id, name or key does.
    const seen = new Set<object>();
    const holdsText = (value: unknown): boolean => {
      if (typeof value === 'string') return value.includes('\n');
      if (typeof value !== 'object' || value === null || seen.has(value)) return false;
      seen.add(value);
      return Object.values(value).some(holdsText);
    };
    expect(held.length).toBeGreaterThan(SHAPES);
    expect(held.filter(holdsText)).toEqual([]);
  });
});
