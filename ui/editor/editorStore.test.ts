import { describe, expect, it, vi } from 'vitest';
import { nodeWorldBounds } from '../document/geometryBounds';
import type { Document, Node, PathNode } from '../document/model';
import { PNG_ASSET, artboard, group, image, layer, makeDocument, rect, text } from '../document/testFixtures';
import { duplicateCommands } from './duplicateMemo';
import { createEditorStore, displayedDocument, type EditorStore } from './editorStore';

function path(id: string, parentId: string): PathNode {
  return {
    id, name: id, parentId, visible: true, locked: false, type: 'path', fill: '#000000', stroke: null, opacity: 1,
    contours: [{ closed: true, anchors: [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 5, y: 10 }] }],
  };
}

// "a1" at (0, 0) holds layers l1 (back) and l2 (front); "a2" at (200, 0) holds l3 (back) and l4
// (front); both 100 × 100. `changes` patch node records by id.
function twoBoards(changes: Record<string, Partial<Node>> = {}, boards = [artboard('a1', ['l1', 'l2']), artboard('a2', ['l3', 'l4'], { x: 200 })]): Document {
  const nodes: Node[] = [
    layer('l1', 'a1', ['r1', 'g1', 't1', 'im1']),
    layer('l2', 'a1'),
    layer('l3', 'a2'),
    layer('l4', 'a2'),
    rect('r1', 'l1', { x: 10, y: 10 }),
    group('g1', 'l1', ['r2', 'p1']),
    rect('r2', 'g1', { x: 30, y: 30 }),
    path('p1', 'g1'),
    text('t1', 'l1', { x: 50, y: 50 }),
    image('im1', 'l1', 'as1'),
  ];
  return makeDocument(
    boards,
    nodes.map((node) => ({ ...node, ...changes[node.id] }) as Node),
    {
      assets: { as1: PNG_ASSET },
      guides: ['gd1', 'gd2'].map((id) => ({ id, kind: 'thirds' as const, x: 0, y: 0, width: 100, height: 100, corner: 'bottomRight' as const, visible: true, locked: false })),
    },
  );
}

function counted(store: EditorStore): { calls: () => number } {
  const listener = vi.fn();
  store.subscribe(listener);
  return { calls: () => listener.mock.calls.length };
}

const present = (store: EditorStore) => store.getState().history.present;
const parentOf = (store: EditorStore, id: string) => present(store).nodes.get(id)?.parentId;
const rename = { type: 'renameDocument', name: '改名' };

describe('automatic re-parenting', () => {
  it('moves a node whose centre went onto another artboard in the same undo step, keeping its world place', () => {
    const store = createEditorStore(twoBoards());
    const result = store.execute([{ type: 'translateNodes', ids: ['r1'], dx: 200, dy: 0 }]);
    expect(result.ok).toBe(true);
    expect(parentOf(store, 'r1')).toBe('l4');
    expect(nodeWorldBounds(present(store), 'r1')).toEqual({ x: 210, y: 10, width: 10, height: 10 });
    expect(store.getState().history.past).toHaveLength(1);

    expect(store.undo()).toBe(true);
    expect(parentOf(store, 'r1')).toBe('l1');
    expect(present(store).nodes.get('r1')).toMatchObject({ x: 10, y: 10 });
    expect(store.redo()).toBe(true);
    expect(parentOf(store, 'r1')).toBe('l4');
  });

  it('moves a group as a whole when a nested node carries its centre away', () => {
    const store = createEditorStore(twoBoards({ p1: { visible: false } }));
    store.execute([{ type: 'translateNodes', ids: ['p1', 'r2'], dx: 200, dy: 0 }]);
    expect(parentOf(store, 'g1')).toBe('l4');
    expect(parentOf(store, 'r2')).toBe('g1');
  });

  it('re-parents a node the batch created and reports its id', () => {
    const store = createEditorStore(twoBoards());
    const result = store.execute(
      [{ type: 'createShape', parentId: 'l1', shape: { type: 'rect', x: 205, y: 10, width: 20, height: 20 } }],
      { select: 'created' },
    );
    if (!result.ok) throw new Error(result.error.message);
    expect(result.createdIds).toHaveLength(1);
    const [id] = result.createdIds;
    expect(parentOf(store, id)).toBe('l4');
    expect(store.getState().selection).toEqual([id]);
    expect(store.getState().activeLayer).toBe('l4');
    expect(store.getState().history.past).toHaveLength(1);
  });

  // r1 starts at x 210 on a1, so its centre (215, 15) lies on a2; any batch settles it.
  it.each([
    ['moves into the front layer', {}, null, 'l4'],
    ['moves into the active layer when it is on the destination', {}, 'l3', 'l3'],
    ['skips the front layer when it is locked', { l4: { locked: true } }, null, 'l3'],
    ['stays on a locked layer', { l1: { locked: true } }, null, 'l1'],
    ['stays when locked itself', { r1: { x: 210, locked: true } }, null, 'l1'],
    ['stays when the destination has no visible unlocked layer', { l3: { visible: false }, l4: { locked: true } }, null, 'l1'],
    ['stays when its centre is on no artboard', { r1: { x: 130 } }, null, 'l1'],
  ])('a node off its artboard %s', (_name, changes: Record<string, Partial<Node>>, active, expected) => {
    const store = createEditorStore(twoBoards({ r1: { x: 210 }, ...changes }));
    if (active) store.setActiveLayer(active);
    store.execute([rename]);
    expect(parentOf(store, 'r1')).toBe(expected);
  });

  it.each([
    ['the later artboard wins where two overlap', ['a1', 'a2', 'a3'], 'l5'],
    ['whatever the order of the records', ['a1', 'a3', 'a2'], 'l4'],
  ])('%s', (_name, order, expected) => {
    const doc = twoBoards({ r1: { x: 260 } }, [artboard('a1', ['l1', 'l2']), artboard('a2', ['l3', 'l4'], { x: 200 }), artboard('a3', ['l5'], { x: 250 })]);
    const withThird: Document = { ...doc, artboardOrder: order, nodes: doc.nodes.set('l5', layer('l5', 'a3')) };
    const store = createEditorStore(withThird);
    store.execute([rename]);
    expect(parentOf(store, 'r1')).toBe(expected);
  });
});

describe('execute', () => {
  it('leaves history and selection alone on failure, clears the preview and still notifies', () => {
    const store = createEditorStore(twoBoards());
    store.setSelection(['r1']);
    store.previewCommands([{ type: 'translateNodes', ids: ['r1'], dx: 5, dy: 0 }]);
    const before = store.getState();
    const { calls } = counted(store);
    const result = store.execute([rename, { type: 'deleteNodes', ids: ['missing'] }]);
    expect(result).toMatchObject({ ok: false, error: { code: 'not_found', commandIndex: 1 } });
    expect(store.getState().history).toBe(before.history);
    expect(store.getState().selection).toBe(before.selection);
    expect(store.getState().preview).toBeNull();
    expect(calls()).toBe(1);
  });

  it.each([
    ['"created" with nothing created clears the selection', 'created' as const, []],
    ['a list drops layers and missing ids', ['l1', 'gone', 'r1'], ['r1']],
  ])('select %s', (_name, select, expected) => {
    const store = createEditorStore(twoBoards());
    store.setSelection(['t1']);
    store.execute([rename], { select });
    expect(store.getState().selection).toEqual(expected);
  });

  it('re-validates the state: a deleted or hidden isolated group ends isolation', () => {
    for (const batch of [[{ type: 'deleteNodes', ids: ['g1'] }], [{ type: 'updateNode', id: 'g1', props: { visible: false } }]]) {
      const store = createEditorStore(twoBoards());
      store.isolate('g1', ['r2']);
      expect(store.getState().isolated).toBe('g1');
      store.execute(batch);
      expect(store.getState().isolated).toBeNull();
    }
  });

  it('re-validates anchor editing: missing anchors dropped, a locked shape ends it', () => {
    const store = createEditorStore(twoBoards());
    store.setEditing({ nodeId: 'p1', anchors: [{ contour: 0, index: 2 }, { contour: 0, index: 7 }] });
    const editing = store.getState().editing;
    expect(editing?.anchors).toEqual([{ contour: 0, index: 2 }]);
    store.execute([rename]);
    expect(store.getState().editing).toBe(editing);
    store.execute([{ type: 'updateNode', id: 'g1', props: { locked: true } }]);
    expect(store.getState().editing).toBeNull();
  });

  it('drops references to what an undo removed', () => {
    const store = createEditorStore(twoBoards());
    const result = store.execute([{ type: 'createLayer', artboardId: 'a1' }, { type: 'createShape', parentId: 'l2', shape: { type: 'rect', x: 0, y: 0, width: 5, height: 5 } }], { select: 'created' });
    if (!result.ok) throw new Error(result.error.message);
    store.setActiveLayer(result.createdIds[0]);
    store.undo();
    expect(store.getState()).toMatchObject({ selection: [], activeLayer: null });
  });
});

describe('step and repeat', () => {
  function duplicateSelection(store: EditorStore) {
    const s = store.getState();
    const plan = duplicateCommands(s.history.present, s.selection, s.selectedArtboard, s.duplicateMemo);
    if (!plan) throw new Error('nothing to duplicate');
    const result = store.execute(plan.commands, plan.target === 'nodes' ? { select: 'created' } : {});
    if (!result.ok) throw new Error(result.error.message);
    if (plan.target === 'artboard') store.selectArtboard(result.createdIds[0]);
    return result.createdIds[0];
  }
  const xOf = (store: EditorStore, id: string) => (present(store).nodes.get(id) as { x: number }).x;
  const move = (id: string) => ({ type: 'translateNodes', ids: [id], dx: 15, dy: 0 });

  it.each([
    ['two moves of 15 repeat as 30', () => {}, 30],
    ['another edit in between resets the offset', (store: EditorStore) => store.execute([rename]), 0],
    ['an undo resets the offset', (store: EditorStore) => { store.execute([rename]); store.undo(); }, 0],
  ])('%s', (_name, between, offset) => {
    const store = createEditorStore(twoBoards());
    store.setSelection(['r1']);
    const first = duplicateSelection(store);
    store.execute([move(first)]);
    store.execute([move(first)]);
    expect(store.getState().duplicateMemo).toEqual({ kind: 'nodes', ids: [first], dx: 30, dy: 0 });
    between(store);
    const second = duplicateSelection(store);
    expect(xOf(store, second) - xOf(store, first)).toBe(offset);
  });

  it('keeps the memo across selection and tool changes', () => {
    const store = createEditorStore(twoBoards());
    store.setSelection(['r1']);
    const first = duplicateSelection(store);
    store.setTool('rect');
    store.setSelection([first]);
    expect(store.getState().duplicateMemo).toMatchObject({ kind: 'nodes', ids: [first] });
  });

  it('repeats an artboard duplicate with the offset of its move', () => {
    const store = createEditorStore(twoBoards());
    store.selectArtboard('a2');
    const copy = duplicateSelection(store);
    const boardX = (id: string) => present(store).artboards[id].x;
    store.execute([{ type: 'updateArtboard', id: copy, x: boardX(copy) + 50 }]);
    const offset = boardX(copy) - boardX('a2');
    const again = duplicateSelection(store);
    expect(boardX(again) - boardX(copy)).toBe(offset);
  });
});

describe('notifications', () => {
  it.each<[string, (store: EditorStore) => unknown]>([
    ['undo with no past', (s) => s.undo()],
    ['redo with no future', (s) => s.redo()],
    ['selecting the selected guide again', (s) => s.selectGuide('gd1')],
    ['the same guide kind', (s) => s.setGuideKind('spiral')],
    ['guides shown again', (s) => s.setGuidesShown(true)],
    ['the same tool', (s) => s.setTool('select')],
    ['the same active layer', (s) => s.setActiveLayer('l1')],
    ['clearing a preview that is not set', (s) => s.setPreview(null)],
    ['a failing preview with none shown', (s) => s.previewCommands([{ type: 'deleteNodes', ids: ['gone'] }])],
    ['revealing a missing node', (s) => s.reveal('gone')],
    ['distorting nothing', (s) => s.setDistorting(null)],
    ['distorting a node that is no image', (s) => s.setDistorting('r1')],
    ['ending text editing that is not running', (s) => s.setTextEditing(null)],
  ])('none for %s', (_name, action) => {
    const store = createEditorStore(twoBoards());
    store.setActiveLayer('l1');
    store.selectGuide('gd1');
    const before = store.getState();
    const { calls } = counted(store);
    action(store);
    expect(calls()).toBe(0);
    expect(store.getState()).toBe(before);
  });

  it('none for setting the same selection, and one for a new one', () => {
    const store = createEditorStore(twoBoards());
    store.setSelection(['r1', 't1']);
    const { calls } = counted(store);
    store.setSelection(['r1', 't1']);
    expect(calls()).toBe(0);
    store.setSelection(['t1', 'r1']);
    expect(calls()).toBe(1);
  });

  it('calls listeners in subscription order after the state is replaced, again for nested actions', () => {
    const store = createEditorStore(twoBoards());
    const log: string[] = [];
    store.subscribe(() => {
      log.push(`A:${store.getState().tool}`);
      if (store.getState().tool === 'pen') store.setTool('rect');
    });
    const stopB = store.subscribe(() => log.push(`B:${store.getState().tool}`));
    store.setTool('pen');
    expect(log).toEqual(['A:pen', 'A:rect', 'B:rect', 'B:rect']);
    stopB();
    store.setTool('text');
    expect(log.slice(4)).toEqual(['A:text']);
  });
});

describe('selection actions', () => {
  it.each([
    ['a node inside the isolated group keeps isolation', ['r2'], 'g1'],
    ['a node elsewhere ends it', ['r1'], null],
    ['an empty selection keeps it', [], 'g1'],
  ])('setSelection of %s', (_name, ids, isolated) => {
    const store = createEditorStore(twoBoards());
    store.isolate('g1');
    store.setSelection(ids);
    expect(store.getState().isolated).toBe(isolated);
  });

  it('isolate refuses a hidden, locked or non-group node and leaves isolation', () => {
    for (const [changes, id] of [[{ g1: { locked: true } }, 'g1'], [{ g1: { visible: false } }, 'g1'], [{}, 'r1']] as const) {
      const store = createEditorStore(twoBoards(changes));
      store.isolate(id);
      expect(store.getState().isolated).toBeNull();
    }
  });

  it('setSelection keeps the distortion only for the distorted image or its selection target', () => {
    const store = createEditorStore(twoBoards());
    store.setDistorting('im1');
    store.setSelection(['im1']);
    expect(store.getState().distorting).toBe('im1');
    store.setSelection(['im1', 'r1']);
    expect(store.getState().distorting).toBeNull();
  });

  it('selectArtboard and selectGuide clear the node selection, isolation and each other', () => {
    const store = createEditorStore(twoBoards());
    store.isolate('g1', ['r2']);
    store.selectGuide('gd2');
    expect(store.getState()).toMatchObject({ selection: [], isolated: null, selectedGuide: 'gd2' });
    store.selectArtboard('a2');
    expect(store.getState()).toMatchObject({ selectedArtboard: 'a2', selectedGuide: null });
    store.selectArtboard('constructor');
    expect(store.getState().selectedArtboard).toBeNull();
    store.selectArtboard('a2');
    store.setGuidesShown(false);
    store.selectGuide('gd1');
    store.setGuidesShown(false);
    expect(store.getState().selectedGuide).toBe('gd1');
    store.setGuidesShown(true);
    store.setGuidesShown(false);
    expect(store.getState().selectedGuide).toBeNull();
  });

  it.each([
    ['addAnchor', { editing: true, distorting: false, textEditing: false }],
    ['text', { editing: false, distorting: false, textEditing: true }],
    ['pen', { editing: false, distorting: false, textEditing: false }],
  ])('setTool %s keeps only its own gesture states', (tool, kept) => {
    const store = createEditorStore(twoBoards());
    store.setDistorting('im1');
    store.setTextEditing({ kind: 'edit', nodeId: 't1' });
    store.setEditing({ nodeId: 'r1', anchors: [] });
    store.previewCommands([rename]);
    store.setTool(tool as 'addAnchor' | 'text' | 'pen');
    const s = store.getState();
    expect({ editing: s.editing !== null, distorting: s.distorting !== null, textEditing: s.textEditing !== null }).toEqual(kept);
    expect(s.preview).toBeNull();
  });

  it('reveal counts up so the same node can be revealed again', () => {
    const store = createEditorStore(twoBoards());
    store.reveal('r1');
    const first = store.getState().revealed;
    store.reveal('r1');
    expect(store.getState().revealed).toEqual({ id: 'r1', seq: (first?.seq ?? 0) + 1 });
  });

  it('shows a preview without touching the history', () => {
    const store = createEditorStore(twoBoards());
    store.previewCommands([{ type: 'translateNodes', ids: ['r1'], dx: 5, dy: 0 }]);
    const s = store.getState();
    expect(s.history.past).toHaveLength(0);
    expect(displayedDocument(s).nodes.get('r1')).toMatchObject({ x: 15 });
    expect(s.history.present.nodes.get('r1')).toMatchObject({ x: 10 });
    store.previewCommands([{ type: 'deleteNodes', ids: ['gone'] }]);
    expect(displayedDocument(store.getState())).toBe(s.history.present);
  });
});
