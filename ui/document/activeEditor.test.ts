import { afterEach, describe, expect, it, vi } from 'vitest';
import { createEditorStore } from '../editor/editorStore';
import {
  activeDocumentId,
  getActiveStore,
  openDocumentForAgent,
  setActiveEditor,
  setDocumentOpener,
  waitForOpenDocument,
  type ActiveEditor,
  type DocumentOpener,
} from './activeEditor';
import { createEmptyDocument, type Document } from './model';

const TIMEOUT_TEXT = '文書を開けませんでした（画面の切り替えが時間内に終わりませんでした）';

function editorOf(doc: Document, flush: () => Promise<void> = async () => undefined): ActiveEditor {
  return { store: createEditorStore(doc), flush: vi.fn(flush), focus: () => true };
}

// An opener that shows the document as the root would: it becomes the active editor.
function showingOpener(): DocumentOpener & { mock: { calls: unknown[][] } } {
  return vi.fn((_fileName: string, doc: Document) => {
    setActiveEditor(editorOf(doc));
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

  it('answers alreadyOpen for the open document, also from another file, without flushing', async () => {
    const editor = editorOf(createEmptyDocument('doc_a', 'A'));
    setActiveEditor(editor);
    const opener = showingOpener();
    setDocumentOpener(opener);
    const copy = createEmptyDocument('doc_a', 'A のコピー');
    await expect(openDocumentForAgent('A のコピー.vdraw.json', copy)).resolves.toEqual({ fileName: 'A のコピー.vdraw.json', name: 'A のコピー', alreadyOpen: true });
    expect(editor.flush).not.toHaveBeenCalled();
    expect(opener).not.toHaveBeenCalled();
    expect(getActiveStore()).toBe(editor.store);
  });

  it('fails at once without an opener', async () => {
    await expect(openDocumentForAgent('b.vdraw.json', createEmptyDocument('doc_b', 'B'))).rejects.toThrow(
      'アプリの画面を切り替えられません（起動中かもしれません）',
    );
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
