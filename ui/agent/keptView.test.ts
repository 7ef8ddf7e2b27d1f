import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setActiveEditor } from '../document/activeEditor';
import type { EditorStore } from '../editor/editorStore';
import { KEPT_VIEW_MS, keptViewDocument, VIEW_CHECK_MS } from './coreTools';
import { callTool } from './dispatchTool';
import { fakeContext, testDocument, testStore } from './testToolContext';

const open = (store: EditorStore) => setActiveEditor({ store, flush: async () => undefined, focus: () => true });

describe('the kept get_document answer', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    setActiveEditor(null);
    vi.advanceTimersByTime(KEPT_VIEW_MS + VIEW_CHECK_MS);
    vi.useRealTimers();
  });

  it.each<[string, (store: EditorStore) => void | Promise<unknown>, boolean]>([
    ['stays while its document is the open one and is read again', () => undefined, true],
    ['stays through a selection', (store) => store.setSelection([]), true],
    ['goes after an edit', (store) => void store.execute([{ type: 'updateNode', id: 'layer_1', props: { name: 'b' } }]), false],
    ['goes when another document is opened', () => open(testStore(testDocument(300, 100))), false],
    ['goes when the editor closes', () => setActiveEditor(null), false],
  ])('%s', async (_, act, kept) => {
    const store = testStore();
    open(store);
    await callTool('get_document', {}, fakeContext(store));
    const doc = store.getState().history.present;
    expect(keptViewDocument()).toBe(doc);
    await act(store);
    for (let t = 0; t < 5 * VIEW_CHECK_MS; t += VIEW_CHECK_MS) {
      vi.advanceTimersByTime(VIEW_CHECK_MS);
      if (kept) await callTool('get_document', {}, fakeContext(store));
    }
    expect(keptViewDocument()).toBe(kept ? doc : null);
  });

  it('goes a while after its last use', async () => {
    const store = testStore();
    open(store);
    await callTool('get_document', {}, fakeContext(store));
    vi.advanceTimersByTime(KEPT_VIEW_MS - VIEW_CHECK_MS);
    expect(keptViewDocument()).not.toBeNull();
    vi.advanceTimersByTime(2 * VIEW_CHECK_MS);
    expect(keptViewDocument()).toBeNull();
  });
});
