import { describe, expect, it } from 'vitest';
import type { EllipseNode, Node, RectNode } from '../../document/model';
import { artboard, layer, makeDocument } from '../../document/testFixtures';
import { createEditorStore } from '../editorStore';
import { createShapeTool } from './shapeTool';
import { at, click, drag, testToolContext } from './testToolContext';

// "a1" at (0, 0) and "a2" at (300, 0), both 100 × 100, each with one layer.
function setup(layerLocked = false) {
  const doc = makeDocument(
    [artboard('a1', ['l1']), artboard('a2', ['l2'], { x: 300 })],
    [layer('l1', 'a1', [], { locked: layerLocked }), layer('l2', 'a2')],
  );
  const store = createEditorStore(doc);
  return { store, ...testToolContext(store) };
}

function created(store: ReturnType<typeof setup>['store']): Node | undefined {
  const { selection, history } = store.getState();
  return selection.length === 1 ? history.present.nodes.get(selection[0]) : undefined;
}

describe('the shape tools', () => {
  it.each([
    ['a drag inside the artboard', 'rect', [10, 20], [40, 60], {}, { parentId: 'l1', x: 10, y: 20, width: 30, height: 40 }],
    ['a drag starting left of every artboard lands on the nearest one', 'rect', [-30, 10], [20, 30], {}, { parentId: 'l1', x: -30, y: 10, width: 50, height: 20 }],
    ['a drag nearer the second artboard uses its coordinates', 'rect', [310, 10], [330, 50], {}, { parentId: 'l2', x: 10, y: 10, width: 20, height: 40 }],
    ['Shift+Alt draws a circle centred on the press', 'ellipse', [50, 50], [70, 60], { shift: true, alt: true }, { x: 30, y: 30, width: 40, height: 40 }],
    ['Shift draws a square of the larger extent', 'rect', [10, 10], [40, 0], { shift: true }, { x: 10, y: -20, width: 30, height: 30 }],
  ] as const)('%s', (_name, type, from, to, mods, expected) => {
    const { store, ctx } = setup();
    drag(createShapeTool(type, ctx), [...from], [...to], mods);
    const node = created(store) as RectNode | EllipseNode;
    expect(node.type).toBe(type);
    expect(node).toMatchObject(expected);
    expect(store.getState().history.past).toHaveLength(1);
    expect(store.getState().preview).toBeNull();
  });

  it.each([
    ['a click', () => [[5, 5], [5, 5]]],
    ['a drag under one unit high', () => [[5, 5], [50, 5.5]]],
  ])('%s creates nothing', (_name, points) => {
    const { store, ctx } = setup();
    const [[x0, y0], [x1, y1]] = points();
    const tool = createShapeTool('rect', ctx);
    tool.down(at(x0, y0));
    tool.move(at(x1, y1));
    expect(store.getState().preview).toBeNull();
    tool.up(at(x1, y1));
    expect(store.getState().history.past).toHaveLength(0);
    click(tool, 5, 5);
    expect(store.getState().history.past).toHaveLength(0);
  });

  it('previews while dragging without touching the history, and cancel leaves nothing', () => {
    const { store, ctx } = setup();
    const tool = createShapeTool('rect', ctx);
    tool.down(at(10, 10));
    tool.move(at(50, 50));
    const preview = store.getState().preview;
    expect(preview).not.toBeNull();
    expect(preview!.nodes.size).toBe(store.getState().history.present.nodes.size + 1);
    expect(store.getState().history.past).toHaveLength(0);
    tool.cancel();
    expect(store.getState().preview).toBeNull();
    tool.up(at(50, 50));
    expect(store.getState().history.past).toHaveLength(0);
  });

  it('draws nothing when the nearest artboard has no usable layer', () => {
    const { store, ctx } = setup(true);
    drag(createShapeTool('rect', ctx), [10, 10], [50, 50]);
    expect(store.getState().history.past).toHaveLength(0);
  });
});
