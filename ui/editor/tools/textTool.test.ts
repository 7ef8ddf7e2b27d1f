import { describe, expect, it } from 'vitest';
import { artboard, group, layer, makeDocument, rect, text } from '../../document/testFixtures';
import { createEditorStore } from '../editorStore';
import { at, click, drag, testToolContext } from './testToolContext';
import { createTextTool } from './textTool';

// Artboard at (100, 0) holding text "t1" (in group "g1") and rect "r1".
function setup(zoom = 1) {
  const doc = makeDocument(
    [artboard('a1', ['l1'], { x: 100, width: 400, height: 400 })],
    [layer('l1', 'a1', ['g1', 'r1']), group('g1', 'l1', ['t1']), text('t1', 'g1', { x: 10, y: 10, width: 40, height: 20 }), rect('r1', 'l1', { x: 200, y: 200 })],
  );
  const store = createEditorStore(doc);
  store.setSelection(['r1']);
  const { ctx, canvas } = testToolContext(store, zoom);
  return { store, canvas, tool: createTextTool(ctx) };
}

describe('the text tool', () => {
  it('edits the text under a click, selecting what a click there selects', () => {
    const { store, tool } = setup();
    click(tool, 120, 20);
    expect(store.getState().textEditing).toEqual({ kind: 'edit', nodeId: 't1' });
    expect(store.getState().selection).toEqual(['g1']);
  });

  it('opens an auto-width text at a click elsewhere, clearing the selection', () => {
    const { store, tool } = setup();
    click(tool, 150, 100);
    expect(store.getState().textEditing).toEqual({ kind: 'new', parentId: 'l1', x: 50, y: 100 });
    expect(store.getState().selection).toEqual([]);
  });

  it.each([
    [1, [150, 100], [190, 130], { x: 50, y: 100, width: 40 }],
    [2, [150, 100], [170, 130], { x: 50, y: 100, width: 20 }],
    [1, [190, 130], [150, 100], { x: 50, y: 100, width: 40 }],
    [1, [150, 100], [150, 140], { x: 50, y: 100, width: 1 }],
  ] as const)('at zoom %d a drag from %j to %j opens a text box %j', (zoom, from, to, expected) => {
    const { store, canvas, tool } = setup(zoom);
    tool.down(at(from[0], from[1]));
    tool.move(at(to[0], to[1]));
    expect(canvas.marquee).not.toBeNull();
    tool.up(at(to[0], to[1]));
    expect(canvas.marquee).toBeNull();
    expect(store.getState().textEditing).toEqual({ kind: 'new', parentId: 'l1', ...expected });
  });

  it('shows no marquee below 3 px and treats that release as a click', () => {
    const { store, canvas, tool } = setup(2);
    tool.down(at(150, 100));
    tool.move(at(151, 100.4));
    expect(canvas.marquee).toBeNull();
    tool.up(at(151, 100.4));
    expect(store.getState().textEditing).toEqual({ kind: 'new', parentId: 'l1', x: 51, y: 100.4 });
  });

  it('cancel drops the marquee and opens nothing', () => {
    const { store, canvas, tool } = setup();
    tool.down(at(150, 100));
    tool.move(at(200, 150));
    tool.cancel();
    expect(canvas.marquee).toBeNull();
    tool.up(at(200, 150));
    expect(store.getState().textEditing).toBeNull();
    drag(tool, [150, 100], [200, 150]);
    expect(store.getState().textEditing).not.toBeNull();
  });
});
