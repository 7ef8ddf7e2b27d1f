import { afterEach, describe, expect, it, vi } from 'vitest';
import { createEditorStore } from '../editor/editorStore';
import {
  activeDocumentId,
  getActiveStore,
  isActiveDocument,
  openDocumentForAgent,
  OPENER_WAIT_MS,
  setActiveEditor,
  setDocumentOpener,
  waitForOpenDocument,
  type ActiveEditor,
  type DocumentOpener,
} from './activeEditor';
import { startAutosave, type AutosaveStorage } from './autosave';
import { createEmptyDocument, type Document } from './model';
import { artboard, layer, makeDocument, rect } from './testFixtures';

const TIMEOUT_TEXT = '文書を開けませんでした（画面の切り替えが時間内に終わりませんでした）';

function editorOf(doc: Document, flush: () => Promise<void> = async () => undefined, fileName?: string): ActiveEditor {
  const editor: ActiveEditor = { store: createEditorStore(doc), flush: vi.fn(flush), focus: () => true };
  if (fileName !== undefined) editor.fileName = () => fileName;
  return editor;
}

// An opener that shows the document as the root would: it becomes the active editor.
function showingOpener(): DocumentOpener & { mock: { calls: unknown[][] } } {
  return vi.fn((fileName: string, doc: Document) => {
    setActiveEditor(editorOf(doc, undefined, fileName));
  });
}

afterEach(() => {
  setActiveEditor(null);
  setDocumentOpener(null);
  vi.useRealTimers();
});

describe('the active editor', () => {
  it('names its store and present document, or null without one', () => {
    expect([getActiveStore(), activeDocumentId()]).toEqual([null, null]);
    const editor = editorOf(createEmptyDocument('doc_a', 'A'));
    setActiveEditor(editor);
    expect(getActiveStore()).toBe(editor.store);
    expect(activeDocumentId()).toBe('doc_a');
  });
});

describe('waitForOpenDocument', () => {
  it('resolves at once for the document already shown and later for one set afterwards', async () => {
    setActiveEditor(editorOf(createEmptyDocument('doc_a', 'A')));
    await expect(waitForOpenDocument('doc_a', 10)).resolves.toBeUndefined();
    const waiting = waitForOpenDocument('doc_b', 1000);
    setActiveEditor(editorOf(createEmptyDocument('doc_c', 'C')));
    setActiveEditor(editorOf(createEmptyDocument('doc_b', 'B')));
    await expect(waiting).resolves.toBeUndefined();
  });

  it('rejects when the time passes first', async () => {
    vi.useFakeTimers();
    const waiting = waitForOpenDocument('doc_b', 15_000);
    const outcome = expect(waiting).rejects.toThrow(TIMEOUT_TEXT);
    await vi.advanceTimersByTimeAsync(15_000);
    await outcome;
    // The waiter is gone: showing the document later resolves nothing and throws nothing.
    setActiveEditor(editorOf(createEmptyDocument('doc_b', 'B')));
  });
});

describe('openDocumentForAgent', () => {
  it('flushes the open editor, opens with the notice and answers once the document shows', async () => {
    const order: string[] = [];
    setActiveEditor(editorOf(createEmptyDocument('doc_a', 'A'), async () => void order.push('flush')));
    const opener = vi.fn((fileName: string, doc: Document, notice: string) => {
      order.push(`open ${fileName} ${notice}`);
      // The root switches screens a moment later.
      setTimeout(() => setActiveEditor(editorOf(doc)), 5);
    });
    setDocumentOpener(opener);
    const doc = createEmptyDocument('doc_b', 'B 案');
    await expect(openDocumentForAgent('B 案.vdraw.json', doc)).resolves.toEqual({ fileName: 'B 案.vdraw.json', name: 'B 案', alreadyOpen: false });
    expect(order).toEqual(['flush', 'open B 案.vdraw.json Claude が「B 案」を開きました']);
    expect(activeDocumentId()).toBe('doc_b');
  });

  // The open editor shows doc_a from A.vdraw.json (its store may already carry a fresh id).
  it.each([
    ['the same file', 'doc_a', 'A.vdraw.json'],
    ['the same file, read before its fresh id was saved', 'doc_a', 'A.vdraw.json', 'doc_a_fresh123'],
  ])('answers alreadyOpen for %s without flushing', async (_label, fileId, fileName, openId = fileId) => {
    const editor = editorOf(createEmptyDocument(openId, 'A'), undefined, 'A.vdraw.json');
    setActiveEditor(editor);
    const opener = showingOpener();
    setDocumentOpener(opener);
    await expect(openDocumentForAgent(fileName, createEmptyDocument(fileId, 'A'))).resolves.toEqual({ fileName, name: 'A', alreadyOpen: true });
    expect(editor.flush).not.toHaveBeenCalled();
    expect(opener).not.toHaveBeenCalled();
    expect(getActiveStore()).toBe(editor.store);
  });

  it('opens a copy holding the open document\'s id as a document of its own, with a fresh id of the same kind', async () => {
    const editor = editorOf(createEmptyDocument('doc_a1b2c3d4', 'A'), undefined, 'A.vdraw.json');
    setActiveEditor(editor);
    const opener = showingOpener();
    setDocumentOpener(opener);
    const copy = createEmptyDocument('doc_a1b2c3d4', 'A のコピー');
    await expect(openDocumentForAgent('A のコピー.vdraw.json', copy)).resolves.toEqual({ fileName: 'A のコピー.vdraw.json', name: 'A のコピー', alreadyOpen: false });
    expect(editor.flush).toHaveBeenCalledTimes(1);
    expect(opener).toHaveBeenCalledTimes(1);
    const [openedFile, openedDoc] = opener.mock.calls[0] as [string, Document];
    expect(openedFile).toBe('A のコピー.vdraw.json');
    expect(openedDoc.id).toMatch(/^doc_[0-9A-Za-z]{8}$/);
    expect(openedDoc.id).not.toBe('doc_a1b2c3d4');
    expect(openedDoc.name).toBe('A のコピー');
    expect(activeDocumentId()).toBe(openedDoc.id);
    expect(isActiveDocument('A のコピー.vdraw.json', 'doc_a1b2c3d4')).toBe(true);
    expect(isActiveDocument('A.vdraw.json', 'doc_a1b2c3d4')).toBe(false);
  });

  it('fails when no opener is registered within the start-up wait', async () => {
    vi.useFakeTimers();
    const opening = openDocumentForAgent('b.vdraw.json', createEmptyDocument('doc_b', 'B'));
    const outcome = expect(opening).rejects.toThrow('アプリの画面を切り替えられません（起動中かもしれません）');
    await vi.advanceTimersByTimeAsync(OPENER_WAIT_MS);
    await outcome;
  });

  it('opens with an opener registered while the page starts', async () => {
    vi.useFakeTimers();
    const opening = openDocumentForAgent('b.vdraw.json', createEmptyDocument('doc_b', 'B'));
    await vi.advanceTimersByTimeAsync(OPENER_WAIT_MS - 1);
    const opener = showingOpener();
    setDocumentOpener(opener);
    await expect(opening).resolves.toEqual({ fileName: 'b.vdraw.json', name: 'B', alreadyOpen: false });
    expect(opener).toHaveBeenCalledTimes(1);
    expect(activeDocumentId()).toBe('doc_b');
  });

  it('keeps the open editor when its save fails', async () => {
    const editor = editorOf(createEmptyDocument('doc_a', 'A'), async () => {
      throw new Error('書き込みに失敗しました: Read-only file system');
    });
    setActiveEditor(editor);
    const opener = showingOpener();
    setDocumentOpener(opener);
    await expect(openDocumentForAgent('b.vdraw.json', createEmptyDocument('doc_b', 'B'))).rejects.toThrow(
      '保存できませんでした: 書き込みに失敗しました: Read-only file system',
    );
    expect(opener).not.toHaveBeenCalled();
    expect(getActiveStore()).toBe(editor.store);
  });

  it('keeps a large document\'s editor when the save of an edit after its prepared first save fails', async () => {
    const ids = Array.from({ length: 2000 }, (_, i) => `r${i}`);
    const big = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ids), ...ids.map((id, i) => rect(id, 'l1', { name: `長方形 ${i}` }))]);
    const store = createEditorStore(big);
    let kept = 0;
    const storage: AutosaveStorage = {
      write: async () => Promise.reject('書き込みに失敗しました: No space left on device'),
      writePieces: async () => Promise.reject('書き込みに失敗しました: No space left on device'),
      rename: async (fileName) => fileName,
      keepText: async () => 'k',
      keepTexts: async (joined) => joined.split('\u001e').map(() => `k${kept++}`),
      releaseTexts: async () => null,
    };
    const autosave = startAutosave(store, 'a.vdraw.json', storage, { delayMs: 0, retryDelaysMs: [] });
    await vi.waitFor(() => expect(kept).toBeGreaterThan(0), { timeout: 5000 });
    setActiveEditor({ store, flush: autosave.flush, focus: () => true, fileName: () => 'a.vdraw.json' });
    expect(store.execute([{ type: 'updateNode', id: 'r5', props: { x: 3 } }]).ok).toBe(true);
    const opener = showingOpener();
    setDocumentOpener(opener);
    await expect(openDocumentForAgent('b.vdraw.json', createEmptyDocument('doc_b', 'B'))).rejects.toThrow(
      '保存できませんでした: 書き込みに失敗しました: No space left on device',
    );
    expect(opener).not.toHaveBeenCalled();
    expect(getActiveStore()).toBe(store);
    autosave.dispose();
  });

  it('fails with the wait text when the editor does not show the document within 15 s', async () => {
    vi.useFakeTimers();
    const opener = vi.fn();
    setDocumentOpener(opener);
    const opening = openDocumentForAgent('b.vdraw.json', createEmptyDocument('doc_b', 'B'));
    const outcome = expect(opening).rejects.toThrow(TIMEOUT_TEXT);
    await vi.advanceTimersByTimeAsync(14_999);
    expect(opener).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    await outcome;
  });
});
