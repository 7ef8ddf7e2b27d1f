import { describe, expect, it } from 'vitest';
import type { ImageNode } from '../../document/model';
import { PNG_ASSET, artboard, image, layer, makeDocument, rect } from '../../document/testFixtures';
import { createEditorStore } from '../editorStore';
import { createSelectTool } from './selectTool';
import { at, click, drag, testToolContext } from './testToolContext';

// Image "im" at (20, 20), 40 × 40, on an artboard at (100, 0): world corners (120, 20) … (160, 60).
function setup(zoom = 1) {
  const doc = makeDocument(
    [artboard('a1', ['l1'], { x: 100, width: 400, height: 300 })],
    [layer('l1', 'a1', ['im', 'r1']), { ...image('im', 'l1', 'as'), x: 20, y: 20, width: 40, height: 40 }, rect('r1', 'l1', { x: 200, y: 200 })],
    { assets: { as: PNG_ASSET } },
  );
  const store = createEditorStore(doc);
  const { ctx } = testToolContext(store, zoom);
  const tool = createSelectTool(ctx);
  tool.doubleClick!(at(140, 40));
  return { store, tool };
}

const corners = (store: ReturnType<typeof setup>['store']) => (store.getState().history.present.nodes.get('im') as ImageNode).corners;

describe('the distortion handler', () => {
  it('a double-click on an image selects it and starts its distortion', () => {
    const { store } = setup();
    expect(store.getState()).toMatchObject({ selection: ['im'], distorting: 'im' });
  });

  it('drags a corner within 8 px, previewing first, and executes one distortImage', () => {
    const { store, tool } = setup();
    tool.down(at(166, 54));
    tool.move(at(176, 74));
    expect(store.getState().preview).not.toBeNull();
    expect(store.getState().history.past).toHaveLength(0);
    tool.up(at(176, 74));
    expect(corners(store)).toEqual([{ x: 20, y: 20 }, { x: 60, y: 20 }, { x: 70, y: 80 }, { x: 20, y: 60 }]);
    expect(store.getState().history.past).toHaveLength(1);
  });

  it.each([
    [1, 0.5, false],
    [1, 1, true],
    [4, 0.25, true],
  ])('at zoom %d a corner moved %d units counts as moved: %s', (zoom, distance, moved) => {
    const { store, tool } = setup(zoom);
    drag(tool, [160, 60], [160 + distance, 60]);
    expect(store.getState().history.past.length).toBe(moved ? 1 : 0);
    expect(store.getState().preview).toBeNull();
  });

  it('a press outside the image ends distortion; Escape does too and is consumed', () => {
    const outside = setup();
    click(outside.tool, 350, 250);
    expect(outside.store.getState().distorting).toBeNull();
    const escaped = setup();
    expect(escaped.tool.keyDown!('Escape')).toBe(true);
    expect(escaped.store.getState().distorting).toBeNull();
    expect(escaped.tool.keyDown!('Escape')).toBe(false);
  });

  it('a press inside the image keeps distortion and moves the image', () => {
    const { store, tool } = setup();
    drag(tool, [140, 40], [150, 40]);
    expect(store.getState().distorting).toBe('im');
    expect(store.getState().history.present.nodes.get('im')).toMatchObject({ x: 30 });
  });
});
