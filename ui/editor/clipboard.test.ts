import { beforeEach, describe, expect, it } from 'vitest';
import { nodeWorldBounds } from '../document/geometryBounds';
import { storeOf, twoArtboards } from './actionTestKit';
import { clearClipboard, copySelection, hasClipboard, pasteClipboard } from './clipboard';
import type { EditorStore } from './editorStore';

const NOT_FOUND = 'コピーした図形が見つかりません（消されたか、別の文書でコピーしたものです）';
const NO_LAYER = '貼り付けられるレイヤーがありません（すべてロック中か非表示です）';

function pasted(store: EditorStore) {
  const state = store.getState();
  const doc = state.history.present;
  return state.selection.map((id) => ({ parentId: doc.nodes.get(id)?.parentId, world: nodeWorldBounds(doc, id) }));
}

beforeEach(() => clearClipboard());

describe('paste', () => {
  it('does nothing before anything was copied', () => {
    const store = storeOf(twoArtboards());
    const before = store.getState().history;
    expect(hasClipboard()).toBe(false);
    expect(pasteClipboard(store)).toBeNull();
    expect(store.getState().history).toBe(before);
  });

  it.each([
    ['onto the copied nodes’ own artboard: 10 right and 10 down', (_store: EditorStore) => undefined, 'lA', { x: 20, y: 20, width: 10, height: 10 }],
    ['with the other artboard selected: centred on it', (store: EditorStore) => store.selectArtboard('B'), 'lB', { x: 245, y: 45, width: 10, height: 10 }],
    ['with a node of the other artboard selected: centred there', (store: EditorStore) => store.setSelection(['rB']), 'lB', { x: 245, y: 45, width: 10, height: 10 }],
  ])('pastes %s, selecting the copies', (_name, prepare, layerId, world) => {
    const store = storeOf(twoArtboards());
    store.setSelection(['r1']);
    copySelection(store);
    prepare(store);
    expect(pasteClipboard(store)).toBeNull();
    expect(pasted(store)).toEqual([{ parentId: layerId, world }]);
  });

  it('centres copies of two artboards on the destination as one box', () => {
    const store = storeOf(twoArtboards());
    // r1 spans (10, 10)–(20, 20) on A, rB (205, 5)–(215, 15) on B: one box of 205 × 15, centred on A at (-52.5, 42.5).
    store.setSelection(['r1', 'rB']);
    copySelection(store);
    store.selectArtboard('A');
    expect(pasteClipboard(store)).toBeNull();
    expect(pasted(store).map((entry) => entry.world)).toEqual([
      { x: -52.5, y: 47.5, width: 10, height: 10 },
      { x: 142.5, y: 42.5, width: 10, height: 10 },
    ]);
  });

  it('refuses when the copied nodes were deleted or belong to another document', () => {
    const store = storeOf(twoArtboards());
    store.setSelection(['r1']);
    copySelection(store);
    const other = storeOf({ ...twoArtboards(), id: 'doc_other' });
    expect(pasteClipboard(other)).toBe(NOT_FOUND);

    store.execute([{ type: 'deleteNodes', ids: ['r1'] }]);
    expect(pasteClipboard(store)).toBe(NOT_FOUND);
  });

  it('refuses when the destination artboard has no usable layer', () => {
    const store = storeOf(twoArtboards({ lB: { locked: true } }));
    store.setSelection(['r1']);
    copySelection(store);
    store.selectArtboard('B');
    const before = store.getState().history;
    expect(pasteClipboard(store)).toBe(NO_LAYER);
    expect(store.getState().history).toBe(before);
  });

  it('pastes only the copied nodes that still exist', () => {
    const store = storeOf(twoArtboards());
    store.setSelection(['r1', 't1']);
    copySelection(store);
    store.execute([{ type: 'deleteNodes', ids: ['t1'] }]);
    pasteClipboard(store);
    expect(pasted(store)).toEqual([{ parentId: 'lA', world: { x: 20, y: 20, width: 10, height: 10 } }]);
  });
});
