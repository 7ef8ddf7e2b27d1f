import { describe, expect, it } from 'vitest';
import type { Document, Node, PathNode } from '../../document/model';
import { artboard, layer, makeDocument, rect } from '../../document/testFixtures';
import { createEditorStore, type EditorStore } from '../editorStore';
import { createSelectTool } from './selectTool';
import { at, click, drag, testToolContext } from './testToolContext';

const ellipse = (id: string, parentId: string): Node => ({
  id, name: id, parentId, visible: true, locked: false, type: 'ellipse', fill: '#000000', stroke: null, opacity: 1,
  x: 100, y: 100, width: 40, height: 20, rotation: 0,
});

// Artboard at (10, 0): rect "r1" (0, 0, 40 × 20) at world (10..50, 0..20), ellipse "e1" at world (110..150, 100..120).
function fixture(): Document {
  return makeDocument(
    [artboard('a1', ['l1'], { x: 10, width: 400, height: 300 })],
    [layer('l1', 'a1', ['r1', 'e1']), rect('r1', 'l1', { x: 0, y: 0, width: 40, height: 20 }), ellipse('e1', 'l1')],
  );
}

function editing(id: string, anchors: { contour: number; index: number }[] = []) {
  const store = createEditorStore(fixture());
  store.setSelection([id]);
  store.setEditing({ nodeId: id, anchors });
  const { ctx, canvas } = testToolContext(store);
  return { store, canvas, tool: createSelectTool(ctx) };
}

const present = (store: EditorStore) => store.getState().history.present;
const path = (store: EditorStore, id: string) => present(store).nodes.get(id) as PathNode;

describe('the anchor editor', () => {
  it('moving one anchor of an ellipse turns it into a path with the same id, in one step', () => {
    const { store, tool } = editing('e1');
    // The ellipse's second anchor is its right end: world (150, 110), artboard (140, 110).
    drag(tool, [150, 110], [160, 115]);
    const node = path(store, 'e1');
    expect(node.type).toBe('path');
    expect(node.contours[0].anchors[1]).toMatchObject({ x: 150, y: 115 });
    expect(store.getState().history.past).toHaveLength(1);
    expect(store.getState().editing).toEqual({ nodeId: 'e1', anchors: [{ contour: 0, index: 1 }] });
  });

  it('deleting every anchor of a rectangle deletes it and ends anchor editing', () => {
    const all = [0, 1, 2, 3].map((index) => ({ contour: 0, index }));
    const { store, tool } = editing('r1', all);
    expect(tool.keyDown!('Delete')).toBe(true);
    expect(present(store).nodes.has('r1')).toBe(false);
    expect(store.getState().editing).toBeNull();
  });

  it('Backspace deletes the selected anchors and clears the anchor selection', () => {
    const { store, tool } = editing('r1', [{ contour: 0, index: 1 }]);
    expect(tool.keyDown!('Backspace')).toBe(true);
    expect(path(store, 'r1').contours[0].anchors).toHaveLength(3);
    expect(store.getState().editing).toEqual({ nodeId: 'r1', anchors: [] });
    expect(tool.keyDown!('Delete')).toBe(false);
  });

  it.each([
    ['a plain press replaces the selection', {}, [{ contour: 0, index: 2 }]],
    ['Shift adds', { shift: true }, [{ contour: 0, index: 0 }, { contour: 0, index: 2 }]],
  ])('%s', (_name, mods, expected) => {
    const { store, tool } = editing('r1', [{ contour: 0, index: 0 }]);
    click(tool, 50, 20, mods);
    expect(store.getState().editing?.anchors).toEqual(expected);
    expect(store.getState().history.past).toHaveLength(0);
  });

  it('Shift on a selected anchor deselects it and starts no drag', () => {
    const { store, tool } = editing('r1', [{ contour: 0, index: 0 }, { contour: 0, index: 2 }]);
    drag(tool, [50, 20], [80, 40], { shift: true });
    expect(store.getState().editing?.anchors).toEqual([{ contour: 0, index: 0 }]);
    expect(store.getState().history.past).toHaveLength(0);
  });

  it('a click on empty canvas clears the selection and ends anchor editing', () => {
    const { store, tool } = editing('r1', [{ contour: 0, index: 0 }]);
    click(tool, 300, 250);
    expect(store.getState()).toMatchObject({ selection: [], editing: null });
  });

  it('a press on another shape selects that shape, ending anchor editing', () => {
    const { store, tool } = editing('r1');
    click(tool, 130, 110);
    expect(store.getState()).toMatchObject({ selection: ['e1'], editing: null });
  });

  it('an anchor marquee adds the anchors inside it to the base', () => {
    const { store, canvas, tool } = editing('r1', [{ contour: 0, index: 0 }]);
    tool.down(at(45, -10, { shift: true }));
    tool.move(at(60, 30, { shift: true }));
    expect(canvas.marquee).toEqual({ x: 45, y: -10, width: 15, height: 40 });
    tool.up(at(60, 30, { shift: true }));
    expect(store.getState().editing?.anchors).toEqual([0, 1, 2].map((index) => ({ contour: 0, index })));
    expect(canvas.marquee).toBeNull();
  });

  it('a body drag moves the edited shape and deselects its anchors', () => {
    const { store, tool } = editing('r1', [{ contour: 0, index: 0 }]);
    drag(tool, [30, 12], [40, 12]);
    expect(present(store).nodes.get('r1')).toMatchObject({ type: 'rect', x: 10, y: 0 });
    expect(store.getState().editing).toEqual({ nodeId: 'r1', anchors: [] });
  });

  it('a handle drag sets the handle, and Alt breaks the mirroring', () => {
    const smooth = (alt: boolean) => {
      const { store, tool } = editing('e1', [{ contour: 0, index: 1 }]);
      // The right anchor's handles are (0, ∓5.52) in a 40 × 20 ellipse; the out one points down.
      drag(tool, [150, 110 + 10 * 0.5522847498], [160, 125], { alt });
      return path(store, 'e1').contours[0].anchors[1];
    };
    const mirrored = smooth(false);
    expect(mirrored.out).toEqual({ x: 10, y: 15 });
    expect(mirrored.in!.x / mirrored.in!.y).toBeCloseTo(10 / 15, 9);
    expect(Math.hypot(mirrored.in!.x, mirrored.in!.y)).toBeCloseTo(10 * 0.5522847498, 6);
    const broken = smooth(true);
    expect(broken.out).toEqual({ x: 10, y: 15 });
    expect(broken.in).toEqual({ x: 0, y: -10 * 0.5522847498 });
  });

  it.each([
    ['with no anchor selected, its own corner only', [], [5, undefined]],
    ['on a selected anchor, every selected roundable corner', [0, 1], [5, 5]],
  ])('a corner widget drag rounds, %s', (_name, selected, expected) => {
    const { store, tool } = editing('r1', selected.map((index) => ({ contour: 0, index })));
    // Anchor 0 is the corner (10, 0); its widget lies 14 px inside along the diagonal.
    const along = (d: number) => 10 + d * Math.SQRT1_2;
    drag(tool, [along(14), along(14) - 10], [along(14 + 5 * Math.SQRT2), along(14 + 5 * Math.SQRT2) - 10]);
    const anchors = path(store, 'r1').contours[0].anchors;
    expect(anchors[0].cornerRadius).toBeCloseTo(expected[0]!, 9);
    if (expected[1] === undefined) expect(anchors[1].cornerRadius).toBeUndefined();
    else expect(anchors[1].cornerRadius).toBeCloseTo(expected[1], 9);
  });

  it('a double-click on an anchor toggles it smooth', () => {
    const { store, tool } = editing('r1');
    tool.doubleClick!(at(10, 0));
    const first = path(store, 'r1').contours[0].anchors[0];
    expect(first.in).toBeDefined();
    expect(first.out).toBeDefined();
  });

  it('Escape ends anchor editing and drops a drag in progress', () => {
    const { store, tool } = editing('r1', [{ contour: 0, index: 0 }]);
    tool.down(at(10, 0));
    tool.move(at(30, 30));
    expect(store.getState().preview).not.toBeNull();
    expect(tool.keyDown!('Escape')).toBe(true);
    expect(store.getState()).toMatchObject({ editing: null, preview: null });
    tool.up(at(30, 30));
    expect(store.getState().history.past).toHaveLength(0);
  });
});
