import { describe, expect, it } from 'vitest';
import type { PathNode } from '../../document/model';
import { artboard, layer, makeDocument, rect } from '../../document/testFixtures';
import { createEditorStore } from '../editorStore';
import { createAddAnchorTool } from './addAnchorTool';
import { click, testToolContext } from './testToolContext';

// Rect "r1" at (10, 10), 100 × 50, on an artboard at (100, 0).
function setup(zoom = 1, locked = false) {
  const doc = makeDocument(
    [artboard('a1', ['l1'], { x: 100, width: 400, height: 400 })],
    [layer('l1', 'a1', ['r1']), rect('r1', 'l1', { x: 10, y: 10, width: 100, height: 50, locked })],
  );
  const store = createEditorStore(doc);
  store.setTool('addAnchor');
  const { ctx } = testToolContext(store, zoom);
  return { store, tool: createAddAnchorTool(ctx) };
}

describe('the add-anchor tool', () => {
  it('turns a rectangle into a path of five anchors with the new one selected for editing, in one step', () => {
    const { store, tool } = setup();
    click(tool, 160, 13);
    const state = store.getState();
    const path = state.history.present.nodes.get('r1') as PathNode;
    expect(path.type).toBe('path');
    expect(path.contours[0].anchors).toHaveLength(5);
    expect(path.contours[0].anchors[1]).toEqual({ x: 60, y: 10 });
    expect(state.history.past).toHaveLength(1);
    expect(state.selection).toEqual(['r1']);
    expect(state.editing).toEqual({ nodeId: 'r1', anchors: [{ contour: 0, index: 1 }] });
  });

  it.each([
    ['farther than 6 px from the outline at zoom 1', 1, 160, 17],
    ['3.5 units away at zoom 2 (7 px)', 2, 160, 13.5],
  ])('does nothing %s', (_name, zoom, x, y) => {
    const { store, tool } = setup(zoom);
    click(tool, x, y);
    expect(store.getState().history.past).toHaveLength(0);
    expect(store.getState().editing).toBeNull();
  });

  it('adds to the shape under anchor editing even when the press is outside its bounds', () => {
    const { store, tool } = setup();
    store.setEditing({ nodeId: 'r1', anchors: [] });
    click(tool, 160, 5);
    expect((store.getState().history.present.nodes.get('r1') as PathNode).contours[0].anchors).toHaveLength(5);
  });

  it('leaves a locked shape alone', () => {
    const { store, tool } = setup(1, true);
    click(tool, 160, 10);
    expect(store.getState().history.past).toHaveLength(0);
  });
});
