import { describe, expect, it } from 'vitest';
import type { Document, Guide, Node } from '../../document/model';
import { randomIdEnv } from '../../document/commandEnv';
import { fallbackMeasurer } from '../../document/textLayout';
import { artboard, group, layer, makeDocument, rect, text } from '../../document/testFixtures';
import { createEditorStore, type EditorStore } from '../editorStore';
import { createSelectTool } from './selectTool';
import { at, click, drag, testToolContext } from './testToolContext';

// Artboard "a1" at (0, 0), 400 × 300: rects "r1" (10, 10) and "r2" (50, 10), both 20 × 20;
// group "g1" holding text "t1" at (100, 100); rect "lk" (200, 200) in locked layer "l2".
function fixture(changes: Record<string, Partial<Node>> = {}, guides: Guide[] = []): Document {
  const nodes: Node[] = [
    layer('l1', 'a1', ['r1', 'r2', 'g1']),
    layer('l2', 'a1', ['lk'], { locked: true, name: 'ロック層' }),
    rect('r1', 'l1', { x: 10, y: 10, width: 20, height: 20 }),
    rect('r2', 'l1', { x: 50, y: 10, width: 20, height: 20 }),
    group('g1', 'l1', ['t1']),
    text('t1', 'g1', { x: 100, y: 100, width: 40, height: 20 }),
    rect('lk', 'l2', { x: 200, y: 200, width: 20, height: 20, name: '四角' }),
  ];
  return makeDocument(
    [artboard('a1', ['l1', 'l2'], { width: 400, height: 300 })],
    nodes.map((node) => ({ ...node, ...changes[node.id] }) as Node),
    { guides },
  );
}

function setup(doc = fixture(), zoom = 1) {
  const store = createEditorStore(doc, { ...randomIdEnv, text: fallbackMeasurer });
  const { ctx, canvas } = testToolContext(store, zoom);
  return { store, canvas, tool: createSelectTool(ctx) };
}

const node = (store: EditorStore, id: string) => store.getState().history.present.nodes.get(id) as Node & { x: number; y: number; width: number; height: number; rotation: number };
const steps = (store: EditorStore) => store.getState().history.past.length;

describe('selecting and moving', () => {
  it('a press and release on a node selects it and executes nothing', () => {
    const { store, tool } = setup();
    click(tool, 15, 15);
    expect(store.getState().selection).toEqual(['r1']);
    expect(steps(store)).toBe(0);
  });

  it('Shift-click toggles a node and starts no move', () => {
    const { store, canvas, tool } = setup();
    store.setSelection(['r1', 'r2']);
    drag(tool, [55, 15], [95, 15], { shift: true });
    expect(store.getState().selection).toEqual(['r1']);
    expect(canvas.live).toBeNull();
    expect(steps(store)).toBe(0);
    click(tool, 55, 15, { shift: true });
    expect(store.getState().selection).toEqual(['r1', 'r2']);
  });

  it('dragging one node of a multiple selection moves them all in one step, shown live first', () => {
    const { store, canvas, tool } = setup();
    store.setSelection(['r1', 'r2']);
    tool.down(at(55, 15));
    tool.move(at(56, 16));
    expect(canvas.live).toBeNull();
    tool.move(at(85, 25));
    expect(canvas.live).toMatchObject({ ids: ['r1', 'r2'], tx: 30, ty: 10 });
    tool.up(at(85, 25));
    expect(canvas.live).toBeNull();
    expect([node(store, 'r1').x, node(store, 'r1').y, node(store, 'r2').x]).toEqual([40, 20, 80]);
    expect(steps(store)).toBe(1);
  });

  it('Shift held during a move keeps it on its larger axis', () => {
    const { store, tool } = setup();
    tool.down(at(15, 15));
    tool.move(at(45, 25, { shift: true }));
    tool.up(at(45, 25, { shift: true }));
    expect([node(store, 'r1').x, node(store, 'r1').y]).toEqual([40, 10]);
  });

  it('a press in empty space clears the selection; a marquee selects what it touches', () => {
    const { store, canvas, tool } = setup();
    store.setSelection(['r2']);
    tool.down(at(5, 5));
    expect(store.getState().selection).toEqual([]);
    tool.move(at(35, 35));
    expect(canvas.marquee).toEqual({ x: 5, y: 5, width: 30, height: 30 });
    tool.up(at(35, 35));
    expect(canvas.marquee).toBeNull();
    expect(store.getState().selection).toEqual(['r1']);
  });

  it('a Shift marquee adds to the selection', () => {
    const { store, tool } = setup();
    store.setSelection(['r2']);
    drag(tool, [5, 5], [35, 35], { shift: true });
    expect(store.getState().selection).toEqual(['r2', 'r1']);
  });

  it('a marquee click on a locked node explains the lock and reveals the locking layer', () => {
    const { store, canvas, tool } = setup();
    click(tool, 210, 210);
    expect(canvas.notices).toEqual(['「四角」はロックされているので選べません（「ロック層」がロック中）。レイヤーパネルの 🔒 を押すと解除できます']);
    expect(store.getState().revealed?.id).toBe('l2');
    drag(tool, [205, 205], [240, 240]);
    expect(canvas.notices).toHaveLength(1);
  });
});

describe('resizing and rotating', () => {
  it('a click on a resize handle records one step whose document is equal to the previous one', () => {
    const { store, tool } = setup();
    store.setSelection(['r1']);
    click(tool, 30, 30);
    expect(steps(store)).toBe(1);
    expect(node(store, 'r1')).toMatchObject({ x: 10, y: 10, width: 20, height: 20 });
  });

  it('shapes are scaled live about the opposite handle, then resized', () => {
    const { store, canvas, tool } = setup();
    store.setSelection(['r1']);
    tool.down(at(30, 30));
    tool.move(at(50, 40));
    expect(canvas.live).toMatchObject({ a: 2, d: 1.5, tx: -10, ty: -5 });
    expect(store.getState().preview).toBeNull();
    tool.up(at(50, 40));
    expect(node(store, 'r1')).toMatchObject({ x: 10, y: 10, width: 40, height: 30 });
  });

  it('a selection holding text previews the real resize instead of a scaled image', () => {
    const { store, canvas, tool } = setup();
    store.setSelection(['g1']);
    tool.down(at(140, 120));
    tool.move(at(160, 120));
    expect(canvas.live).toBeNull();
    const previewed = store.getState().preview?.nodes.get('t1') as Node & { width: number };
    expect(previewed.width).toBe(60);
    tool.up(at(160, 120));
    expect(node(store, 't1').width).toBe(60);
  });

  it.each([
    [7, false, 7],
    [7, true, null],
    [8, true, 15],
    [-8, true, 345],
  ])('a turn of %d° (Shift %s) rotates by %s', (degrees, shift, expected) => {
    const { store, canvas, tool } = setup();
    store.setSelection(['r1']);
    // The knob sits 24 px above the middle of the top edge; the centre is (20, 20).
    const center = { x: 20, y: 20 };
    const radius = 10 + 24;
    const angle = ((-90 + degrees) * Math.PI) / 180;
    const end = at(center.x + radius * Math.cos(angle), center.y + radius * Math.sin(angle), { shift });
    tool.down(at(20, 20 - radius, { shift }));
    tool.move(end);
    expect(canvas.live).not.toBeNull();
    tool.up(end);
    expect(canvas.live).toBeNull();
    if (expected === null) expect(steps(store)).toBe(0);
    else expect(node(store, 'r1').rotation).toBeCloseTo(expected, 9);
  });
});

describe('artboards and guides', () => {
  it('dragging an artboard by its label by (10.4, 0) lands on a whole-unit x', () => {
    const { store, tool } = setup();
    drag(tool, [20, -10], [30.4, -10]);
    const state = store.getState();
    expect(state.selectedArtboard).toBe('a1');
    expect(state.history.present.artboards.a1).toMatchObject({ x: 10, y: 0 });
    expect(steps(store)).toBe(1);
  });

  it('a click on an artboard label selects it and moves nothing', () => {
    const { store, tool } = setup();
    click(tool, 20, -10);
    expect(store.getState().selectedArtboard).toBe('a1');
    expect(steps(store)).toBe(0);
  });

  it('a handle of the selected artboard resizes it to whole units, content staying in place', () => {
    const { store, tool } = setup();
    store.selectArtboard('a1');
    drag(tool, [400, 300], [410.6, 289.2]);
    const state = store.getState().history.present;
    expect(state.artboards.a1).toMatchObject({ x: 0, y: 0, width: 411, height: 289 });
    expect(node(store, 'r1')).toMatchObject({ x: 10, y: 10 });
  });

  const guide = (extra: Partial<Guide> = {}): Guide => ({ id: 'gd', kind: 'thirds', x: 100, y: 100, width: 100, height: 50, corner: 'bottomRight', visible: true, locked: false, ...extra });

  it('grabs a guide by its outline, not by its inside, and moves its frame', () => {
    const { store, tool } = setup(fixture({}, [guide()]));
    click(tool, 150, 125);
    expect(store.getState().selectedGuide).toBeNull();
    drag(tool, [150, 103], [170, 113]);
    expect(store.getState().selectedGuide).toBe('gd');
    expect(store.getState().history.present.guides![0]).toMatchObject({ x: 120, y: 110, width: 100, height: 50 });
  });

  it.each([
    ['a locked guide is not grabbed', { locked: true }],
    ['a hidden guide is not grabbed', { visible: false }],
  ])('%s', (_name, extra) => {
    const { store, tool } = setup(fixture({}, [guide(extra)]));
    drag(tool, [150, 101], [170, 111]);
    expect(store.getState().history.present.guides![0]).toMatchObject({ x: 100, y: 100 });
  });

  it('resizes the selected guide by a handle, keeping a spiral ratio', () => {
    const { store, tool } = setup(fixture({}, [guide({ kind: 'spiral', width: 100, height: 100 / ((1 + Math.sqrt(5)) / 2) })]));
    store.selectGuide('gd');
    drag(tool, [200, 100], [300, 100]);
    const g = store.getState().history.present.guides![0];
    expect(g.width).toBeCloseTo(200, 6);
    expect(g.width / g.height).toBeCloseTo((1 + Math.sqrt(5)) / 2, 6);
  });
});

describe('double-clicks', () => {
  it('a text inside a group: first isolates the group, then edits the text', () => {
    const { store, tool } = setup();
    tool.doubleClick!(at(110, 110));
    expect(store.getState()).toMatchObject({ isolated: 'g1', selection: ['t1'], textEditing: null });
    tool.doubleClick!(at(110, 110));
    expect(store.getState().textEditing).toEqual({ kind: 'edit', nodeId: 't1' });
  });

  it('empty canvas while a group is isolated leaves isolation and selects the group', () => {
    const { store, tool } = setup();
    store.isolate('g1');
    tool.doubleClick!(at(300, 50));
    expect(store.getState()).toMatchObject({ isolated: null, selection: ['g1'] });
  });

  it('a shape starts anchor editing with no anchor selected', () => {
    const { store, tool } = setup();
    tool.doubleClick!(at(15, 15));
    expect(store.getState()).toMatchObject({ selection: ['r1'], editing: { nodeId: 'r1', anchors: [] } });
  });
});

describe('cancel', () => {
  it('leaves nothing behind: no live transform, marquee or preview, and the release executes nothing', () => {
    const { store, canvas, tool } = setup();
    store.setSelection(['r1']);
    tool.down(at(15, 15));
    tool.move(at(45, 45));
    tool.cancel();
    expect(canvas.live).toBeNull();
    tool.up(at(45, 45));
    expect(steps(store)).toBe(0);
    tool.down(at(5, 200));
    tool.move(at(50, 250));
    tool.cancel();
    expect(canvas.marquee).toBeNull();
    expect(store.getState().preview).toBeNull();
  });
});
