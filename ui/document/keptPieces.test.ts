import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { startAutosave, type AutosaveStore } from './autosave';
import { dataKey, joinPieces, KEPT_TEXT_MIN, writeInPieces } from './keptPieces';
import type { Asset, Document } from './model';
import { serializeDocument } from './serializeDocument';
import { serializeAsPieces } from './serializeInSlices';
import { KEPT_TEXT_MISSING, type TextPiece } from './storageApi';
import { artboard, image, layer, makeDocument, PNG_ASSET, sampleDocument, text } from './testFixtures';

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
  const state = { file: '', sent: 0, writes: [] as string[], forgetAll: false };
  const storage = {
    async write(_: string, content: string) {
      state.sent += content.length;
      state.writes.push('whole');
      state.file = content;
      return 'stamp';
    },
    async writePieces(_: string, pieces: TextPiece[]) {
      state.sent += pieces.reduce((n, p) => n + (typeof p === 'string' ? p.length : p.kept.length), 0);
      const missing = pieces.filter((p): p is { kept: string } => typeof p !== 'string' && !kept.has(p.kept)).map((p) => p.kept);
      if (missing.length > 0) throw `${KEPT_TEXT_MISSING}${missing.join(',')}`;
      state.writes.push('pieces');
      state.file = pieces.map((p) => (typeof p === 'string' ? p : kept.get(p.kept))).join('');
      return 'stamp';
    },
    async keepText(value: string) {
      state.sent += value.length;
      const key = sha256(value);
      if (!state.forgetAll) kept.set(key, value);
      return key;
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
