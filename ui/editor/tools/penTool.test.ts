import { describe, expect, it } from 'vitest';
import type { PathNode } from '../../document/model';
import { artboard, layer, makeDocument, rect } from '../../document/testFixtures';
import { createEditorStore, type EditorStore } from '../editorStore';
import { createPenTool } from './penTool';
import { at, click, drag, testToolContext } from './testToolContext';

// Artboard "a1" at (100, 0), so path anchors come out shifted by −100 in x.
function setup(zoom = 1) {
  const doc = makeDocument([artboard('a1', ['l1'], { x: 100, width: 400, height: 400 })], [layer('l1', 'a1', ['r1']), rect('r1', 'l1')]);
  const store = createEditorStore(doc);
  store.setSelection(['r1']);
  const { ctx, canvas } = testToolContext(store, zoom);
  return { store, canvas, tool: createPenTool(ctx) };
}

function selectedPath(store: EditorStore): PathNode {
  const { selection, history } = store.getState();
  expect(selection).toHaveLength(1);
  return history.present.nodes.get(selection[0]) as PathNode;
}

describe('the pen tool', () => {
  it('closes the path with a click on the first point and selects it', () => {
    const { store, canvas, tool } = setup();
    click(tool, 110, 10);
    expect(store.getState().selection).toEqual([]);
    click(tool, 200, 10);
    click(tool, 150, 80);
    expect(canvas.penPoints).toHaveLength(3);
    click(tool, 114, 13);
    const path = selectedPath(store);
    expect(path.contours).toEqual([{ closed: true, anchors: [{ x: 10, y: 10 }, { x: 100, y: 10 }, { x: 50, y: 80 }] }]);
    expect(path).toMatchObject({ fill: null, stroke: { color: '#000000', width: 1 } });
    expect(store.getState().history.past).toHaveLength(1);
    expect(canvas.penPoints).toBeNull();
  });

  it.each([
    ['Escape', (tool: ReturnType<typeof createPenTool>) => expect(tool.keyDown!('Escape')).toBe(true)],
    ['Enter', (tool: ReturnType<typeof createPenTool>) => expect(tool.keyDown!('Enter')).toBe(true)],
    ['a double-click', (tool: ReturnType<typeof createPenTool>) => tool.doubleClick!(at(200, 50))],
    ['a tool switch', (tool: ReturnType<typeof createPenTool>) => tool.cancel()],
  ])('%s ends two points as an open path', (_name, end) => {
    const { store, tool } = setup();
    click(tool, 110, 10);
    click(tool, 200, 50);
    end(tool);
    expect(selectedPath(store).contours).toEqual([{ closed: false, anchors: [{ x: 10, y: 10 }, { x: 100, y: 50 }] }]);
  });

  it('creates nothing from a single point, and leaves Escape alone when no path is in progress', () => {
    const { store, tool } = setup();
    click(tool, 110, 10);
    expect(tool.keyDown!('Escape')).toBe(true);
    expect(store.getState().history.past).toHaveLength(0);
    expect(store.getState().preview).toBeNull();
    expect(tool.keyDown!('Escape')).toBe(false);
  });

  it('adds nothing for a click within 6 px of the last point', () => {
    const { store, tool } = setup(2);
    click(tool, 110, 10);
    click(tool, 200, 10);
    click(tool, 202, 11);
    tool.keyDown!('Enter');
    expect(selectedPath(store).contours[0].anchors).toHaveLength(2);
  });

  it.each([
    // [zoom, drag length in world units, smooth?]
    [1, 2, false],
    [1, 3, true],
    [2, 1, false],
    [2, 1.5, true],
  ])('at zoom %d a drag of %d units pulls handles: %s', (zoom, length, smooth) => {
    const { store, tool } = setup(zoom);
    drag(tool, [110, 10], [110 + length, 10]);
    click(tool, 300, 10);
    tool.keyDown!('Enter');
    const first = selectedPath(store).contours[0].anchors[0];
    if (smooth) {
      expect(first.out).toEqual({ x: length, y: 0 });
      expect(first.in).toEqual({ x: -length, y: 0 });
    } else {
      expect(first).toEqual({ x: 10, y: 10 });
    }
  });

  it('previews the rubber band to the hovered point, closed near the first point', () => {
    const { store, tool } = setup();
    click(tool, 110, 10);
    tool.hover!(at(200, 10));
    const preview = (id: string) => store.getState().preview?.nodes.get(id);
    const created = () => [...store.getState().preview!.nodes.values()].find((n) => n.type === 'path') as PathNode;
    expect(preview('r1')).toBeDefined();
    expect(created().contours[0]).toEqual({ closed: false, anchors: [{ x: 10, y: 10 }, { x: 100, y: 10 }] });
    click(tool, 200, 10);
    tool.hover!(at(111, 11));
    expect(created().contours[0].closed).toBe(true);
    expect(store.getState().history.past).toHaveLength(0);
  });
});
