import paper from 'paper';
import { beforeAll, describe, expect, it } from 'vitest';
import type { Guide } from '../document/model';
import { artboard, layer, makeDocument, rect } from '../document/testFixtures';
import { EMPTY_OVERLAY, ISOLATION_CAPTION, ONE_PATH_MARKS, drawOverlay, type OverlayState } from './overlayDrawing';
import { glyphRunOf } from './glyphRunItem';
import { rotateLive, scaleLive } from './liveTransform';

beforeAll(() => {
  new paper.PaperScope().setup(new paper.Size(10, 10));
});

const guide = (extra: Partial<Guide> = {}): Guide => ({ id: 'g', kind: 'thirds', x: 0, y: 0, width: 90, height: 60, corner: 'topLeft', visible: true, locked: false, ...extra });
const visible = { x: -100, y: -100, width: 400, height: 400 };

function draw(overlay: Partial<OverlayState>, guides: Guide[] = [], zoom = 2): paper.Item[] {
  const doc = makeDocument([artboard('a', ['l'], { x: 10 })], [layer('l', 'a', ['r1', 'r2']), rect('r1', 'l'), rect('r2', 'l', { x: 30 })], { guides });
  return drawOverlay(doc, { ...EMPTY_OVERLAY, ...overlay }, zoom, visible, overlay.live ?? null);
}

// The 8 px handle squares at zoom 2: 4 world units wide.
const handleCount = (items: paper.Item[]) => items.filter((item) => item.className === 'Shape' && Math.abs(item.bounds.width - 4) < 1e-9).length;

describe('overlay', () => {
  it.each([
    ['hidden guides', [guide({ visible: false })], {}, 0],
    ['guides switched off', [guide()], { guidesShown: false }, 0],
    // Frame, four lines and four crossing points; the selected guide adds eight handles.
    ['a guide', [guide()], {}, 9],
    ['the selected guide', [guide()], { selectedGuide: 'g' }, 17],
    ['the selected locked guide', [guide({ locked: true })], { selectedGuide: 'g' }, 9],
  ])('draws %s with the right number of marks', (_name, guides, overlay, count) => {
    expect(draw(overlay, guides)).toHaveLength(count);
  });

  it('leaves out the boxes, guides and artboard frame that lie beyond the drawable range', () => {
    const doc = makeDocument(
      [artboard('a', ['l'], { x: 10 })],
      [layer('l', 'a', ['r1', 'huge']), rect('r1', 'l'), rect('huge', 'l', { x: 1e308, width: 1e308 })],
      { guides: [guide({ width: 1e308 })] },
    );
    const far = artboard('far', [], { width: 1e308, height: 1e308 });
    const items = drawOverlay(doc, { ...EMPTY_OVERLAY, selection: ['r1', 'huge'], showHandles: true, artboard: far }, 2, visible, null);
    // The box of "r1", its union box and eight handles and the rotate knob: nothing else.
    expect(handleCount(items)).toBe(8);
    for (const item of items) expect([item.bounds.x, item.bounds.y, item.bounds.width, item.bounds.height].every((v) => Math.abs(v) < 1e7)).toBe(true);
  });

  it.each([
    ['a few boxes, one item each', ONE_PATH_MARKS, 0, null],
    ['more boxes, stroked as paths of at most 256', ONE_PATH_MARKS + 1, 2, null],
    ['many boxes', 3 * ONE_PATH_MARKS, 3, null],
    ['more quads of a rotation, stroked as paths', 2 * ONE_PATH_MARKS + 7, 3, rotateLive(['x'], { x: 0, y: 0 }, 30)],
  ])('draws the selection of %s over the same outlines, handles around them all', (_name, count, paths, rotation) => {
    const ids = Array.from({ length: count }, (_, i) => `s${i}`);
    const doc = makeDocument([artboard('a', ['l'])], [layer('l', 'a', ids), ...ids.map((id, i) => rect(id, 'l', { x: (i % 20) * 12, y: Math.floor(i / 20) * 12 }))]);
    const live = rotation && { ...rotation, ids };
    const items = drawOverlay(doc, { ...EMPTY_OVERLAY, selection: ids, showHandles: true, live }, 2, visible, live);
    // No guides and no veil: the selection's marks come first.
    const outlines = items.slice(0, paths || count);
    const marks = paths ? outlines.flatMap((path) => path.children) : outlines;
    expect(marks).toHaveLength(count);
    // A canvas closes each subpath at a cost that grows with its path: no path holds more than 256.
    if (paths) expect(outlines.every((path) => path instanceof paper.CompoundPath && path.children.length <= ONE_PATH_MARKS)).toBe(true);
    expect(outlines.every((item) => item.strokeWidth === 0.5)).toBe(true);
    // Every outline where its node's box (or its turned quad) is: the path's bounds hold them all.
    const union = marks.reduce((b, item) => b.unite(item.bounds), marks[0].bounds);
    const last = doc.nodes.get(ids[count - 1]) as { x: number; y: number };
    if (!rotation) expect([union.x, union.y, union.right, union.bottom]).toEqual([0, 0, 19 * 12 + 10, last.y + 10]);
    expect(handleCount(items)).toBe(rotation ? 0 : 8);
  });

  it('dashes the union box of several nodes and keeps the marks the same size on screen', () => {
    const one = draw({ selection: ['r1'], showHandles: true });
    const two = draw({ selection: ['r1', 'r2'], showHandles: true });
    expect(one[1].dashArray).toEqual([]);
    expect(two[2].bounds.width).toBeCloseTo(40, 9);
    expect(two[2].dashArray).toEqual([2, 1.5]);
    expect(two[2].strokeWidth).toBe(0.5);
    expect(handleCount(two)).toBe(8);
  });

  it('follows a scaling live transform with plain boxes and handles', () => {
    const items = draw({ selection: ['r1'], showHandles: true, live: scaleLive(['r1'], { x: 10, y: 0 }, 2, 3) });
    expect(items[0].bounds.width).toBeCloseTo(20, 9);
    expect(items[0].bounds.height).toBeCloseTo(30, 9);
    expect(handleCount(items)).toBe(8);
  });

  it('veils everything outside the isolated group with a frame 6 px out and its caption', () => {
    const [veil, frame, caption] = draw({ isolated: { x: 0, y: 0, width: 20, height: 20 } });
    expect((veil as paper.CompoundPath).fillRule).toBe('evenodd');
    expect(veil.contains(new paper.Point(10, 10))).toBe(false);
    expect(veil.contains(new paper.Point(-50, -50))).toBe(true);
    expect(frame.bounds.x).toBeCloseTo(-3, 9);
    expect(glyphRunOf(caption)?.text).toBe(ISOLATION_CAPTION);
  });

  it('fills the first pen point and the marquee', () => {
    const items = draw({ penPoints: [{ x: 0, y: 0 }, { x: 5, y: 5 }], marquee: { x: 0, y: 0, width: 5, height: 5 } });
    expect(items.map((item) => item.fillColor?.toCSS(true))).toEqual(['#4f86f7', '#ffffff', '#4f87f7']);
    expect(items[2].fillColor?.alpha).toBeCloseTo(0.08, 9);
  });
});
