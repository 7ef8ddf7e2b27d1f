import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { conflictCopyNotice, startAutosave, type AutosaveStorage, type AutosaveStore, type SaveStatus } from './autosave';
import { registerFieldCommit } from './fieldCommits';
import { flushAllEditors, registerFlush } from './flushRegistry';
import { createEmptyDocument, type Document } from './model';
import { serializeDocument } from './serializeDocument';
import { SaveConflict } from './storageApi';
import { artboard, image, layer, makeDocument, PNG_ASSET } from './testFixtures';

// The smallest store autosave can watch: a present document and change notifications.
function fakeStore(doc: Document) {
  let state = { history: { present: doc } };
  const listeners = new Set<() => void>();
  const store = {
    getState: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set(next: Document) {
      state = { history: { present: next } };
      for (const listener of [...listeners]) listener();
    },
    edit(note: string) {
      store.set({ ...state.history.present, note });
    },
    rename(name: string) {
      store.set({ ...state.history.present, name });
    },
    replaceDocumentIdentity(id: string, name: string) {
      store.set({ ...state.history.present, id, name });
    },
    // A change of the editor's state that keeps the document.
    touch() {
      state = { history: state.history };
      for (const listener of [...listeners]) listener();
    },
    present: () => state.history.present,
  };
  return store satisfies AutosaveStore;
}

interface Call {
  op: 'write' | 'rename' | 'create';
  fileName: string;
  value: string;
  settle: { resolve: (v: unknown) => void; reject: (e: unknown) => void };
}

// Storage whose calls wait until the test settles them, unless `auto` answers at once.
function fakeStorage() {
  const calls: Call[] = [];
  let running = 0;
  let overlapped = false;
  let auto: ((call: Omit<Call, 'settle'>) => Promise<unknown>) | null = null;
  function call(op: Call['op'], fileName: string, value: string): Promise<never> {
    running++;
    if (running > 1) overlapped = true;
    const done = () => running--;
    if (auto) {
      calls.push({ op, fileName, value, settle: { resolve: () => undefined, reject: () => undefined } });
      return auto({ op, fileName, value }).finally(done) as Promise<never>;
    }
    return new Promise<never>((resolve, reject) => {
      calls.push({ op, fileName, value, settle: { resolve: resolve as (v: unknown) => void, reject } });
    }).finally(done);
  }
  const storage: AutosaveStorage = {
    write: (fileName, content) => call('write', fileName, content),
    rename: (fileName, name) => call('rename', fileName, name),
    // A copy's file is named by the core; the test answers it. The value is the text written.
    createFromPieces: (name, pieces) => call('create', name, pieces.map((piece) => (typeof piece === 'string' ? piece : '')).join('')),
  };
  return {
    storage,
    calls,
    overlapped: () => overlapped,
    answer(fn: (call: Omit<Call, 'settle'>) => Promise<unknown>) {
      auto = fn;
    },
  };
}

const base = createEmptyDocument('doc_1', '図');

function statusLog() {
  const log: string[] = [];
  return { log, onStatus: (status: SaveStatus, error?: string) => log.push(error === undefined ? status : `${status}: ${error}`) };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('startAutosave', () => {
  it('saves once, a second after the first of ten quick edits, with all ten', async () => {
    const store = fakeStore(base);
    const { storage, calls, answer } = fakeStorage();
    answer(async () => null);
    const status = statusLog();
    startAutosave(store, '図.vdraw.json', storage, { onStatus: status.onStatus });

    for (let i = 0; i < 10; i++) {
      if (i > 0) await vi.advanceTimersByTimeAsync(90);
      store.edit(`edit ${i}`);
    }
    await vi.advanceTimersByTimeAsync(999 - 9 * 90);
    expect(calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.map((c) => [c.op, c.fileName, c.value])).toEqual([['write', '図.vdraw.json', serializeDocument(store.present())]]);
    expect(status.log).toEqual([...Array(10).fill('pending'), 'saving', 'saved']);
    await vi.advanceTimersByTimeAsync(5000);
    expect(calls).toHaveLength(1);
  });

  it('saves once, a second after a lone edit that follows a pause', async () => {
    const store = fakeStore(base);
    const { storage, calls, answer } = fakeStorage();
    answer(async () => null);
    startAutosave(store, 'a.vdraw.json', storage);
    store.edit('one');
    await vi.advanceTimersByTimeAsync(3000);
    store.edit('two');
    await vi.advanceTimersByTimeAsync(999);
    expect(calls.map((c) => JSON.parse(c.value).note)).toEqual(['one']);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.map((c) => JSON.parse(c.value).note)).toEqual(['one', 'two']);
  });

  // Edits every 150 ms for 6 s, as a drag or a script's loop makes them, against writes of
  // different lengths: every save starts within a second of the oldest change it is the first
  // to carry, or as soon as the save before it ends; none overlap and the last edit is written.
  it.each([
    ['instant writes', 0],
    ['writes of 200 ms', 200],
    ['writes longer than the delay', 1500],
  ])('bounds the wait of every change under a steady stream of edits, with %s', async (_label, writeMs) => {
    const store = fakeStore(base);
    const { storage, calls, overlapped, answer } = fakeStorage();
    const saves: { start: number; end: number; edit: number }[] = [];
    answer(async (call) => {
      const save = { start: Date.now(), end: Infinity, edit: Number(JSON.parse(call.value).note) };
      saves.push(save);
      if (writeMs > 0) await new Promise((done) => setTimeout(done, writeMs));
      save.end = Date.now();
      return null;
    });
    startAutosave(store, 'a.vdraw.json', storage);

    const editTimes: number[] = [];
    for (let i = 0; i < 40; i++) {
      if (i > 0) await vi.advanceTimersByTimeAsync(150);
      editTimes.push(Date.now());
      store.edit(String(i));
    }
    await vi.advanceTimersByTimeAsync(1000 + 2 * writeMs);

    expect(overlapped()).toBe(false);
    expect(saves.length).toBeGreaterThanOrEqual(writeMs > 1000 ? 3 : 5);
    expect(saves.at(-1)!.edit).toBe(39);
    let written = -1;
    let previousEnd = -Infinity;
    for (const save of saves) {
      // The oldest change this save is the first to write.
      const oldest = editTimes[written + 1];
      expect(save.start).toBeLessThanOrEqual(Math.max(oldest + 1000, previousEnd));
      expect(save.edit).toBeGreaterThan(written);
      written = save.edit;
      previousEnd = save.end;
    }
    expect(calls).toHaveLength(saves.length);
  });

  it('flushes in the middle of a stream of edits with the newest edit', async () => {
    const store = fakeStore(base);
    const { storage, calls, overlapped, answer } = fakeStorage();
    answer(() => new Promise((done) => setTimeout(() => done(null), 200)));
    const autosave = startAutosave(store, 'a.vdraw.json', storage);
    for (let i = 0; i < 12; i++) {
      await vi.advanceTimersByTimeAsync(150);
      store.edit(String(i));
    }
    const flushed = autosave.flush();
    await vi.advanceTimersByTimeAsync(1000);
    await flushed;
    expect(JSON.parse(calls.at(-1)!.value).note).toBe('11');
    expect(overlapped()).toBe(false);
  });

  it('writes a picture changed under the same id with its new data, and the others as before', async () => {
    const pictures = (second: string): Document => ({
      ...makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['i1', 'i2']), image('i1', 'l1', 'p1'), image('i2', 'l1', 'p2')]),
      assets: { p1: { ...PNG_ASSET, data: 'QUJD'.repeat(30_000) }, p2: { ...PNG_ASSET, data: second } },
    });
    const first = pictures('eHl6'.repeat(30_000));
    const store = fakeStore(first);
    const { storage, calls, answer } = fakeStorage();
    answer(async () => null);
    const autosave = startAutosave(store, 'p.vdraw.json', storage);
    store.edit('one');
    await autosave.flush();
    const changed = { ...pictures(`${'eHl6'.repeat(15_000)}QUJD${'eHl6'.repeat(14_999)}`), note: 'two' };
    store.set(changed);
    await autosave.flush();
    store.set({ ...changed, assets: { ...changed.assets, p1: { ...changed.assets!.p1 } }, note: 'three' });
    await autosave.flush();
    expect(calls.map((c) => c.value)).toEqual([
      serializeDocument({ ...first, note: 'one' }),
      serializeDocument(changed),
      serializeDocument({ ...changed, note: 'three' }),
    ]);
  });

  it('leaves the status alone for a change that keeps the saved document', async () => {
    const store = fakeStore(base);
    const { storage, calls } = fakeStorage();
    const status = statusLog();
    startAutosave(store, 'a.vdraw.json', storage, { onStatus: status.onStatus });
    store.touch();
    await vi.advanceTimersByTimeAsync(5000);
    expect(calls).toHaveLength(0);
    expect(status.log).toEqual([]);
  });

  it('ends a save with "pending" when an edit came during it, then saves the newer document', async () => {
    const store = fakeStore(base);
    const { storage, calls } = fakeStorage();
    const status = statusLog();
    startAutosave(store, 'a.vdraw.json', storage, { onStatus: status.onStatus });

    store.edit('first');
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls).toHaveLength(1);
    store.edit('second');
    calls[0].settle.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(status.log).toEqual(['pending', 'saving', 'pending', 'pending']);

    await vi.advanceTimersByTimeAsync(1000);
    expect(calls).toHaveLength(2);
    expect(JSON.parse(calls[1].value).note).toBe('second');
    calls[1].settle.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(status.log.at(-1)).toBe('saved');
  });

  it('saves an undo made during a save back to the document saved before it', async () => {
    const store = fakeStore(base);
    const { storage, calls } = fakeStorage();
    const status = statusLog();
    startAutosave(store, 'a.vdraw.json', storage, { onStatus: status.onStatus });

    store.edit('added');
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls).toHaveLength(1);
    // The undo: the present document is again the one on disk before the running save.
    store.set(base);
    await vi.advanceTimersByTimeAsync(300);
    calls[0].settle.resolve(null);
    await vi.advanceTimersByTimeAsync(700);
    expect(calls).toHaveLength(2);
    expect(JSON.parse(calls[1].value).note).toBeUndefined();
    calls[1].settle.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(status.log.at(-1)).toBe('saved');
  });

  it('tries a failed save again after 2, 4, 8 and 16 s, then every 30 s, showing "error" once until a write succeeds', async () => {
    const store = fakeStore(base);
    const { storage, calls, answer } = fakeStorage();
    let failing = true;
    answer(async () => {
      if (failing) throw '書き込みに失敗しました: No space left on device';
      return null;
    });
    const status = statusLog();
    startAutosave(store, 'a.vdraw.json', storage, { onStatus: status.onStatus });

    store.edit('kept');
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls).toHaveLength(1);
    // Each pause, then the try at its end, with no change in between.
    for (const [pause, tries] of [[2000, 2], [4000, 3], [8000, 4], [16000, 5], [30000, 6], [30000, 7]]) {
      await vi.advanceTimersByTimeAsync(pause - 1);
      expect(calls).toHaveLength(tries - 1);
      await vi.advanceTimersByTimeAsync(1);
      expect(calls).toHaveLength(tries);
    }
    // A change during the pause is saved within a second; failing again, the pauses go on.
    store.edit('newer');
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls).toHaveLength(8);
    failing = false;
    await vi.advanceTimersByTimeAsync(30000);
    expect(calls).toHaveLength(9);
    expect(JSON.parse(calls[8].value).note).toBe('newer');
    // Through tries and the new change the status stayed "error", its notice given once.
    expect(status.log).toEqual(['pending', 'saving', 'error: 書き込みに失敗しました: No space left on device', 'saved']);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(calls).toHaveLength(9);
  });

  it('saves a document whose file changed elsewhere as a copy under a new id and name, and goes on there', async () => {
    const store = fakeStore(base);
    const { storage, calls, answer } = fakeStorage();
    let creates = 0;
    answer(async (call) => {
      if (call.op === 'write' && call.fileName === '図.vdraw.json') throw new SaveConflict(call.fileName);
      // The first copy fails (a full disk): it is tried again as a copy, never as a rename.
      if (call.op === 'create') return creates++ === 0 ? Promise.reject('書き込みに失敗しました: No space left on device') : '図（競合コピー） 2.vdraw.json';
      return 'stamp';
    });
    const onFileNameChange = vi.fn();
    const onConflictCopy = vi.fn();
    const status = statusLog();
    startAutosave(store, '図.vdraw.json', storage, { onFileNameChange, onConflictCopy, onStatus: status.onStatus });

    store.edit('mine');
    await vi.advanceTimersByTimeAsync(1000);
    await vi.advanceTimersByTimeAsync(2000);
    expect(calls.map((c) => [c.op, c.fileName])).toEqual([
      ['write', '図.vdraw.json'],
      ['create', '図（競合コピー）'],
      ['create', '図（競合コピー）'],
    ]);
    const copy = JSON.parse(calls[2].value);
    expect([copy.name, copy.note]).toEqual(['図（競合コピー）', 'mine']);
    expect(copy.id).not.toBe('doc_1');
    expect(copy.id.startsWith('doc_')).toBe(true);
    expect(store.present().id).toBe(copy.id);
    expect(onFileNameChange.mock.calls).toEqual([['図（競合コピー） 2.vdraw.json']]);
    expect(onConflictCopy.mock.calls).toEqual([['図', '図（競合コピー）']]);
    expect(conflictCopyNotice('図', '図（競合コピー）')).toBe('「図」はほかのウィンドウかアプリで変更されていたため、上書きせず「図（競合コピー）」として保存しました');
    expect(status.log.at(-1)).toBe('saved');

    store.edit('later');
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls.slice(3).map((c) => [c.op, c.fileName, JSON.parse(c.value).note])).toEqual([['write', '図（競合コピー） 2.vdraw.json', 'later']]);
  });

  it('renames the file before writing when the name changed, and writes under the answered name', async () => {
    const store = fakeStore(base);
    const { storage, calls, answer } = fakeStorage();
    answer(async (call) => (call.op === 'rename' ? '新しい名前 2.vdraw.json' : null));
    const onFileNameChange = vi.fn();
    startAutosave(store, '図.vdraw.json', storage, { onFileNameChange });

    store.rename('新しい名前');
    store.edit('after rename');
    await vi.advanceTimersByTimeAsync(1000);
    store.edit('later');
    await vi.advanceTimersByTimeAsync(1000);

    expect(calls.map((c) => [c.op, c.fileName, c.op === 'rename' ? c.value : JSON.parse(c.value).note])).toEqual([
      ['rename', '図.vdraw.json', '新しい名前'],
      ['write', '新しい名前 2.vdraw.json', 'after rename'],
      ['write', '新しい名前 2.vdraw.json', 'later'],
    ]);
    expect(onFileNameChange.mock.calls).toEqual([['新しい名前 2.vdraw.json']]);
  });

  it('keeps a rename that worked when the write after it failed', async () => {
    const store = fakeStore(base);
    const { storage, calls, answer } = fakeStorage();
    let writes = 0;
    answer(async (call) => {
      if (call.op === 'rename') return 'b.vdraw.json';
      if (writes++ === 0) throw '保存に失敗しました: Is a directory';
      return null;
    });
    startAutosave(store, 'a.vdraw.json', storage);

    store.rename('b');
    await vi.advanceTimersByTimeAsync(1000);
    store.edit('again');
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls.map((c) => [c.op, c.fileName])).toEqual([
      ['rename', 'a.vdraw.json'],
      ['write', 'b.vdraw.json'],
      ['write', 'b.vdraw.json'],
    ]);
  });

  it('refuses to write a document with a non-finite number and reports it', async () => {
    const store = fakeStore(base);
    const { storage, calls } = fakeStorage();
    const status = statusLog();
    startAutosave(store, 'a.vdraw.json', storage, { onStatus: status.onStatus });
    store.set({ ...base, artboardOrder: ['x'], artboards: { x: { id: 'x', name: 'x', x: NaN, y: 0, width: 1, height: 1, children: [] } } });
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls).toHaveLength(0);
    expect(status.log.at(-1)).toMatch(/^error: /);
  });
});

describe('flush', () => {
  it('saves at once, after the save under way, never two at a time', async () => {
    const store = fakeStore(base);
    const { storage, calls, overlapped } = fakeStorage();
    const autosave = startAutosave(store, 'a.vdraw.json', storage);

    store.edit('one');
    await vi.advanceTimersByTimeAsync(1000);
    store.edit('two');
    const flushed = autosave.flush();
    let settled = false;
    void flushed.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toHaveLength(1);
    calls[0].settle.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toHaveLength(2);
    expect(settled).toBe(false);
    calls[1].settle.resolve(null);
    await flushed;
    expect(JSON.parse(calls[1].value).note).toBe('two');
    expect(overlapped()).toBe(false);
    // The timer of the second edit was cancelled by the flush.
    await vi.advanceTimersByTimeAsync(5000);
    expect(calls).toHaveLength(2);
  });

  it('writes nothing when everything is saved', async () => {
    const store = fakeStore(base);
    const { storage, calls } = fakeStorage();
    await startAutosave(store, 'a.vdraw.json', storage).flush();
    expect(calls).toHaveLength(0);
  });

  it('commits a focused field before saving', async () => {
    const store = fakeStore(base);
    const { storage, calls, answer } = fakeStorage();
    answer(async () => null);
    const unregister = registerFieldCommit(() => store.edit('typed but not committed'));
    try {
      await startAutosave(store, 'a.vdraw.json', storage).flush();
    } finally {
      unregister();
    }
    expect(calls.map((c) => JSON.parse(c.value).note)).toEqual(['typed but not committed']);
  });

  it('rejects when its save fails, and flushAllEditors rejects with the cause', async () => {
    const store = fakeStore(base);
    const { storage, answer } = fakeStorage();
    answer(async () => {
      throw '書き込みに失敗しました: No space left on device';
    });
    const autosave = startAutosave(store, 'a.vdraw.json', storage);
    const unregister = registerFlush(autosave.flush);
    const healthy = registerFlush(async () => undefined);
    try {
      store.edit('unsaved');
      await expect(autosave.flush()).rejects.toThrow('書き込みに失敗しました: No space left on device');
      await expect(flushAllEditors()).rejects.toThrow('保存できませんでした: 書き込みに失敗しました: No space left on device');
    } finally {
      unregister();
      healthy();
    }
    await expect(flushAllEditors()).resolves.toBeUndefined();
  });

  it('dispose stops saving on changes', async () => {
    const store = fakeStore(base);
    const { storage, calls } = fakeStorage();
    startAutosave(store, 'a.vdraw.json', storage).dispose();
    store.edit('after dispose');
    await vi.advanceTimersByTimeAsync(5000);
    expect(calls).toHaveLength(0);
  });
});
