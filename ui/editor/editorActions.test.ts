import { describe, expect, it, vi } from 'vitest';
import { nodeWorldBounds } from '../document/geometryBounds';
import { guide, storeOf, twoArtboards } from './actionTestKit';
import type { CanvasViewApi } from './canvas/canvasViewController';
import { deleteSelection, duplicateSelection, runEditorAction, type EditorAction } from './editorActions';

function fakeView(): CanvasViewApi {
  return { fit: vi.fn(), focus: vi.fn(), viewCenter: vi.fn(() => ({ x: 0, y: 0 })), zoomBy: vi.fn(), handleKey: vi.fn(() => false) };
}

describe('deleteSelection', () => {
  it('deletes a selected artboard, but never the last one', () => {
    const store = storeOf(twoArtboards());
    store.selectArtboard('B');
    expect(deleteSelection(store)).toBeNull();
    expect(store.getState().history.present.artboardOrder).toEqual(['A']);

    store.selectArtboard('A');
    const before = store.getState().history;
    expect(deleteSelection(store)).toBeNull();
    expect(store.getState().history).toBe(before);
  });

  it('deletes a lone selected guide, and the selected nodes otherwise', () => {
    const store = storeOf(twoArtboards({}, { guides: [guide('gd1'), guide('gd2')] }));
    store.selectGuide('gd1');
    deleteSelection(store);
    expect(store.getState().history.present.guides?.map((g) => g.id)).toEqual(['gd2']);

    store.setSelection(['r1', 'g1']);
    deleteSelection(store);
    const doc = store.getState().history.present;
    expect(['r1', 'g1', 'r2'].filter((id) => doc.nodes.has(id))).toEqual([]);
    expect(store.getState().selection).toEqual([]);
  });
});

describe('runEditorAction', () => {
  it('leaves isolation selecting the group on the first Escape and clears the selection on the second', () => {
    const store = storeOf(twoArtboards());
    store.isolate('g1', ['r2']);
    runEditorAction(store, null, { kind: 'deselect' });
    expect(store.getState()).toMatchObject({ isolated: null, selection: ['g1'] });
    runEditorAction(store, null, { kind: 'deselect' });
    expect(store.getState().selection).toEqual([]);
  });

  it('deselects a selected guide before anything else', () => {
    const store = storeOf(twoArtboards({}, { guides: [guide('gd1')] }));
    store.selectGuide('gd1');
    runEditorAction(store, null, { kind: 'deselect' });
    expect(store.getState().selectedGuide).toBeNull();
  });

  it('ungroups a group and a rectangle, selecting the rectangle and then the former children', () => {
    const store = storeOf(twoArtboards());
    store.setSelection(['g1', 'r1']);
    expect(runEditorAction(store, null, { kind: 'ungroup' })).toBeNull();
    expect(store.getState().selection).toEqual(['r1', 'r2', 'p1']);
    expect(store.getState().history.present.nodes.has('g1')).toBe(false);
  });

  it('groups the selection and selects the new group', () => {
    const store = storeOf(twoArtboards());
    store.setSelection(['r1', 't1']);
    runEditorAction(store, null, { kind: 'group' });
    const [groupId] = store.getState().selection;
    const doc = store.getState().history.present;
    expect(doc.nodes.get(groupId)).toMatchObject({ type: 'group', children: ['r1', 't1'] });
  });

  it('brings a node to the front, clips by it and releases the clip again', () => {
    const store = storeOf(twoArtboards());
    store.setSelection(['r1']);
    runEditorAction(store, null, { kind: 'reorder', to: 'front' });
    expect(store.getState().history.present.nodes.get('lA')).toMatchObject({ children: ['g1', 't1', 'im1', 'r1'] });
    store.setSelection(['t1', 'r1']);
    expect(runEditorAction(store, null, { kind: 'clip' })).toBeNull();
    const [clipId] = store.getState().selection;
    expect(store.getState().history.present.nodes.get(clipId)).toMatchObject({ type: 'group', clipMaskId: 'r1' });
    runEditorAction(store, null, { kind: 'releaseClip' });
    expect(store.getState().history.present.nodes.get(clipId)).not.toHaveProperty('clipMaskId');
  });

  it.each<[string, EditorAction, string[]]>([
    ['nudge without a selection', { kind: 'nudge', dx: 1, dy: 0 }, []],
    ['group without a selection', { kind: 'group' }, []],
    ['reorder without a selection', { kind: 'reorder', to: 'front' }, []],
    ['clip with one node', { kind: 'clip' }, ['r1']],
    ['ungroup without groups', { kind: 'ungroup' }, ['r1']],
    ['release without clip groups', { kind: 'releaseClip' }, ['g1']],
    ['duplicate without a subject', { kind: 'duplicate' }, []],
    ['save, which belongs to the screen', { kind: 'save' }, ['r1']],
  ])('does nothing and reports nothing for %s', (_name, action, selection) => {
    const store = storeOf(twoArtboards());
    store.setSelection(selection);
    const before = store.getState().history;
    expect(runEditorAction(store, null, action)).toBeNull();
    expect(store.getState().history).toBe(before);
  });

  it('nudges the selection and reports a refused batch as message and hint', () => {
    const store = storeOf(twoArtboards({ r1: { locked: true } }));
    store.setSelection(['t1']);
    runEditorAction(store, null, { kind: 'nudge', dx: -10, dy: 0 });
    expect(store.getState().history.present.nodes.get('t1')).toMatchObject({ x: 40, y: 50 });

    store.setSelection(['r1']);
    const before = store.getState().history;
    const text = runEditorAction(store, null, { kind: 'nudge', dx: 1, dy: 0 });
    expect(text).toMatch(/ロック/);
    expect(text).toContain(' — ');
    expect(store.getState().history).toBe(before);
  });

  it('selects all selectable nodes, or only the isolated group’s children', () => {
    const store = storeOf(twoArtboards({ t1: { visible: false } }));
    runEditorAction(store, null, { kind: 'selectAll' });
    expect(store.getState().selection).toEqual(['r1', 'g1', 'im1', 'rB']);
    store.isolate('g1');
    runEditorAction(store, null, { kind: 'selectAll' });
    expect(store.getState()).toMatchObject({ isolated: 'g1', selection: ['r2', 'p1'] });
  });

  it('duplicates an artboard and selects the new one', () => {
    const store = storeOf(twoArtboards());
    store.selectArtboard('B');
    expect(duplicateSelection(store)).toBeNull();
    const state = store.getState();
    expect(state.history.present.artboardOrder).toHaveLength(3);
    expect(state.selectedArtboard).toBe(state.history.present.artboardOrder[2]);
  });

  it('duplicates nodes in place and selects the copies', () => {
    const store = storeOf(twoArtboards());
    store.setSelection(['r1']);
    runEditorAction(store, null, { kind: 'duplicate' });
    const [copy] = store.getState().selection;
    expect(copy).not.toBe('r1');
    const doc = store.getState().history.present;
    expect(nodeWorldBounds(doc, copy)).toEqual(nodeWorldBounds(doc, 'r1'));
  });

  it('switches tools and guides, and hands fit and zoom to the view', () => {
    const store = storeOf(twoArtboards());
    const view = fakeView();
    runEditorAction(store, view, { kind: 'tool', tool: 'pen' });
    runEditorAction(store, view, { kind: 'toggleGuides' });
    runEditorAction(store, view, { kind: 'fit' });
    runEditorAction(store, view, { kind: 'zoom', factor: 0.8 });
    expect(store.getState()).toMatchObject({ tool: 'pen', guidesShown: false });
    expect(view.fit).toHaveBeenCalledOnce();
    expect(view.zoomBy).toHaveBeenCalledWith(0.8);
    expect(runEditorAction(store, null, { kind: 'fit' })).toBeNull();
  });

  it('undoes and redoes one step', () => {
    const store = storeOf(twoArtboards());
    store.setSelection(['r1']);
    runEditorAction(store, null, { kind: 'delete' });
    runEditorAction(store, null, { kind: 'undo' });
    expect(store.getState().history.present.nodes.has('r1')).toBe(true);
    runEditorAction(store, null, { kind: 'redo' });
    expect(store.getState().history.present.nodes.has('r1')).toBe(false);
  });
});
