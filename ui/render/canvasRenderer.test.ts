import paper from 'paper';
import { describe, expect, it } from 'vitest';
import { applied, twoBoards } from '../document/commands/commandTestKit';
import type { Document, Id } from '../document/model';
import { fallbackMeasurer } from '../document/textLayout';
import { artboard, group, layer, makeDocument, rect, text } from '../document/testFixtures';
import { CanvasRenderer, type CanvasRendererOptions } from './canvasRenderer';
import { textDrawingOf } from './glyphRunItem';
import { taggedAncestorId } from './sceneNodes';
import { rotateLive, translateLive } from './liveTransform';
import { EMPTY_OVERLAY, type OverlayState } from './overlayDrawing';
import type { ImageLoader, RasterTiming } from './rasterCache';

function renderer(options: CanvasRendererOptions = {}, onAsyncUpdate = () => {}): CanvasRenderer {
  // Headless, paper.js takes a size for a view without a canvas.
  const canvas = { width: 800, height: 600 } as unknown as HTMLCanvasElement;
  return new CanvasRenderer(canvas, onAsyncUpdate, { measurer: fallbackMeasurer, devicePixelRatio: () => 1, ...options });
}

function overlay(extra: Partial<OverlayState> = {}): OverlayState {
  return { ...EMPTY_OVERLAY, ...extra };
}

// The item of every node, to compare identities across renders.
function snapshot(r: CanvasRenderer): Map<Id, paper.Item> {
  return new Map(r.items);
}

function rebuiltIds(before: Map<Id, paper.Item>, r: CanvasRenderer): Id[] {
  return [...r.items].filter(([id, item]) => before.get(id) !== item).map(([id]) => id);
}

function childIdsOfItem(r: CanvasRenderer, item: paper.Item): Id[] {
  const byItem = new Map([...r.items].map(([id, it]) => [it, id]));
  return item.children.map((child) => byItem.get(child) ?? '?');
}

describe('rebuilding by identity', () => {
  it('rebuilds only the node whose record changed, in the same stacking place', () => {
    const r = renderer();
    const doc = twoBoards();
    r.render(doc, overlay());
    const before = snapshot(r);
    const next = applied(doc, [{ type: 'updateNode', id: 'r2', props: { fill: '#FF0000' } }]);
    r.render(next, overlay());
    expect(rebuiltIds(before, r)).toEqual(['r2']);
    expect(childIdsOfItem(r, r.items.get('g1')!)).toEqual(['r2', 'r3']);
    expect(r.items.get('r2')!.fillColor!.toCSS(true)).toBe('#ff0000');
  });

  it('keeps clip masks where a fresh build puts them through a run of clip edits', () => {
    const clipState = (r: CanvasRenderer) => [...r.items].filter(([, item]) => item.clipMask).map(([id]) => id).sort();
    const steps: Document[] = [twoBoards()];
    const step = (commands: Parameters<typeof applied>[1]) => steps.push(applied(steps[steps.length - 1], commands));
    step([{ type: 'clipNodes', ids: ['r2', 'r3'], id: 'c1' }]);
    step([{ type: 'updateNode', id: 'r3', props: { width: 25 } }]);
    step([{ type: 'updateNode', id: 'r2', props: { fill: '#FF0000' } }]);
    step([{ type: 'releaseClip', ids: ['c1'] }]);
    steps.push(steps[3]);
    step([{ type: 'moveToParent', ids: ['r3'], parentId: 'l1' }]);
    steps.push(steps[3]);
    const r = renderer();
    for (const [i, doc] of steps.entries()) {
      r.render(doc, overlay());
      const fresh = renderer();
      fresh.render(doc, overlay());
      expect([i, clipState(r)]).toEqual([i, clipState(fresh)]);
    }
    expect(clipState(r)).toEqual(['r3']);
  });

  it('swaps many rebuilt or deleted shapes of one layer in place, as a fresh build stacks them', () => {
    const ids = Array.from({ length: 120 }, (_, i) => `s${i}`);
    let doc = makeDocument(
      [artboard('a', ['l', 'm'])],
      [layer('l', 'a', ids), layer('m', 'a', ['m0', 'm1', 'm2']), ...ids.map((id, i) => rect(id, 'l', { x: i * 3 })), rect('m0', 'm'), rect('m1', 'm'), rect('m2', 'm')],
    );
    const r = renderer();
    r.render(doc, overlay());
    const stacked = (renderer: CanvasRenderer) => ['l', 'm'].map((id) => childIdsOfItem(renderer, renderer.items.get(id)!));
    const steps: [string, Parameters<typeof applied>[1]][] = [
      // A move leaves the layers' lists as they are, so nothing re-stacks after the swaps.
      ['many moved in one layer, one in another', [{ type: 'translateNodes', ids: [...ids.filter((_, i) => i % 3 === 0), 'm1'], dx: 4, dy: 2 }]],
      ['many deleted', [{ type: 'deleteNodes', ids: [...ids.filter((_, i) => i % 7 === 1), 'm2'] }]],
    ];
    for (const [step, commands] of steps) {
      const before = snapshot(r);
      const next = applied(doc, commands);
      const changed = [...next.nodes.changesSince(doc.nodes).keys()].filter((id) => next.nodes.has(id) && !['l', 'm'].includes(id));
      doc = next;
      r.render(doc, overlay());
      const fresh = renderer();
      fresh.render(doc, overlay());
      expect([step, stacked(r)]).toEqual([step, stacked(fresh)]);
      expect([step, rebuiltIds(before, r).sort()]).toEqual([step, changed.sort()]);
    }
  });

  it('builds a large document in slices, answering between them, to the scene a build at once gives', async () => {
    const ids = Array.from({ length: 3000 }, (_, i) => `s${i}`);
    // Children before their containers, and a clip group whose mask comes in a later slice.
    let doc = makeDocument(
      [artboard('a', ['l', 'm'])],
      [...ids.map((id, i) => rect(id, 'l', { x: i })), rect('c1', 'g'), rect('c0', 'g'), group('g', 'l', ['c0', 'c1'], { clipMaskId: 'c0' }), layer('l', 'a', [...ids, 'g']), layer('m', 'a', ['m0']), rect('m0', 'm')],
    );
    const scene = (r: CanvasRenderer) => ({
      stacks: ['l', 'm', 'g'].map((id) => childIdsOfItem(r, r.items.get(id)!)),
      clips: [...r.items].filter(([, item]) => item.clipMask).map(([id]) => id),
      fill: r.items.get('s5')!.fillColor!.toCSS(true),
    });
    let asked = 0;
    const r = renderer({ syncSliceMs: 0.001 }, () => asked++);
    r.render(doc, overlay());
    expect(r.pendingNodes).toBeGreaterThan(0);
    expect(r.settled).toBe(false);
    let renders = 1;
    while (r.pendingNodes > 0 && renders < 1000) {
      const before = asked;
      for (let waited = 0; asked === before && waited < 200; waited++) await new Promise((resume) => setTimeout(resume, 1));
      expect(asked).toBe(before + 1);
      // An edit between slices: the changed node is rebuilt, the deleted one taken out.
      if (renders === 3) doc = applied(doc, [{ type: 'updateNode', id: 's5', props: { fill: '#FF0000' } }, { type: 'deleteNodes', ids: ['s9', 'c1'] }]);
      r.render(doc, overlay());
      renders++;
    }
    expect(renders).toBeGreaterThan(5);
    expect(r.pendingNodes).toBe(0);
    const whole = renderer({ syncSliceMs: 0 });
    whole.render(doc, overlay());
    expect(whole.pendingNodes).toBe(0);
    expect(scene(r)).toEqual(scene(whole));
    expect(scene(r).fill).toBe('#ff0000');
    expect(r.items.has('s9')).toBe(false);
  });

  it('stacks a sliced build slice by slice into the order a build at once gives, whatever the node order and the edits between slices', async () => {
    const ids = (prefix: string, n: number) => Array.from({ length: n }, (_, i) => `${prefix}${i}`);
    const a = ids('a', 2500);
    const b = ids('b', 1500);
    const shapes = (list: string[], parent: string) => list.map((id, i) => rect(id, parent, { x: i }));
    const boards = [artboard('ab', ['l', 'm'])];
    type Step = Parameters<typeof applied>[1];
    const cases: [string, Document, [number, Step][]][] = [
      // As files are written: each layer before its shapes, in their order.
      ['layers first', makeDocument(boards, [layer('l', 'ab', a), ...shapes(a, 'l'), layer('m', 'ab', b), ...shapes(b, 'm')]), []],
      ['shapes first', makeDocument(boards, [...shapes(b, 'm'), ...shapes(a, 'l'), layer('m', 'ab', b), layer('l', 'ab', a)]), []],
      // Shapes not in their layer's order: later ones come before earlier ones.
      ['shuffled', makeDocument(boards, [layer('l', 'ab', a), ...shapes([...a].reverse(), 'l'), layer('m', 'ab', b), ...shapes(b.filter((_, i) => i % 2 === 1), 'm'), ...shapes(b.filter((_, i) => i % 2 === 0), 'm')]), []],
      [
        'edits between slices',
        makeDocument(boards, [layer('l', 'ab', a), ...shapes(a, 'l'), layer('m', 'ab', b), ...shapes(b, 'm')]),
        [
          [2, [{ type: 'deleteNodes', ids: ['a1', 'a2000', 'b3'] }]],
          [3, [{ type: 'updateNode', id: 'a0', props: { fill: '#FF0000' } }, { type: 'createShape', parentId: 'l', shape: { type: 'rect', x: 1, y: 1, width: 4, height: 4 } }]],
          [4, [{ type: 'moveToParent', ids: ['a5', 'b100'], parentId: 'm' }]],
          [6, [{ type: 'reorderNodes', ids: ['a3'], to: 'front' }]],
        ],
      ],
    ];
    const stacks = (r: CanvasRenderer) => ['ab', 'l', 'm'].map((id) => childIdsOfItem(r, id === 'ab' ? r.artboardGroups.get(id)! : r.items.get(id)!));
    for (const [name, start, edits] of cases) {
      let doc = start;
      let asked = 0;
      const r = renderer({ syncSliceMs: 0.05 }, () => asked++);
      r.render(doc, overlay());
      let renders = 1;
      let unstacked = 0;
      while (r.pendingNodes > 0 && renders < 5000) {
        const before = asked;
        for (let waited = 0; asked === before && waited < 200; waited++) await new Promise((resume) => setTimeout(resume, 1));
        for (const [at, step] of edits) if (at === renders) doc = applied(doc, step);
        r.render(doc, overlay());
        renders++;
        // Built in the order of their layers, shapes are stacked by the slice that builds them.
        if (name === 'layers first') unstacked = Math.max(unstacked, [...r.items].filter(([id, item]) => id !== 'l' && id !== 'm' && !item.parent).length);
      }
      expect([name, r.pendingNodes, renders > 8, unstacked]).toEqual([name, 0, true, 0]);
      const whole = renderer({ syncSliceMs: 0 });
      whole.render(doc, overlay());
      expect([name, stacks(r)]).toEqual([name, stacks(whole)]);
      // Every node has its item, in the container of its parent.
      const misplaced = [...doc.nodes.values()].filter((node) => r.items.get(node.id)?.parent !== (r.items.get(node.parentId) ?? r.artboardGroups.get(node.parentId)));
      expect([name, misplaced.map((node) => node.id)]).toEqual([name, []]);
    }
  });

  it('draws the selection marks again from the same items until the document, selection or zoom changes', () => {
    const r = renderer();
    const doc = twoBoards();
    const selection = ['r1', 'r2'];
    const marks = () => r.overlayLayer.children.slice(0, 2);
    r.render(doc, overlay({ selection }));
    const first = marks();
    r.render(doc, overlay({ selection, marquee: { x: 0, y: 0, width: 5, height: 5 } }));
    expect(marks()).toEqual(first);
    expect(marks()[0]).toBe(first[0]);
    r.render(doc, overlay({ selection: [...selection] }));
    expect(marks()[0]).not.toBe(first[0]);
    const moved = applied(doc, [{ type: 'translateNodes', ids: ['r1'], dx: 5, dy: 0 }]);
    const before = marks()[0];
    r.render(moved, overlay({ selection }));
    expect(marks()[0]).not.toBe(before);
    expect(marks()[0].bounds.x).toBeCloseTo(before.bounds.x + 5, 9);
    const atZoom = marks()[0];
    r.zoomAt(2, 0, 0);
    r.render(moved, overlay({ selection }));
    expect(marks()[0]).not.toBe(atZoom);
  });

  it('re-stacks reordered children without rebuilding them', () => {
    const r = renderer();
    const doc = twoBoards();
    r.render(doc, overlay());
    const before = snapshot(r);
    const next = applied(doc, [{ type: 'reorderNodes', ids: ['r1'], to: 'front' }]);
    r.render(next, overlay());
    expect(rebuiltIds(before, r)).toEqual([]);
    expect(childIdsOfItem(r, r.items.get('l1')!)).toEqual(['g1', 'r1']);
  });

  it('follows creation, moves between parents and deletion', () => {
    const r = renderer();
    let doc = twoBoards();
    r.render(doc, overlay());
    doc = applied(doc, [
      { type: 'createShape', parentId: 'l2', id: 'n1', shape: { type: 'ellipse', x: 0, y: 0, width: 5, height: 5 } },
      { type: 'moveToParent', ids: ['r1'], parentId: 'l3' },
      { type: 'deleteNodes', ids: ['r3'] },
    ]);
    r.render(doc, overlay());
    expect(childIdsOfItem(r, r.items.get('l2')!)).toEqual(['n1']);
    expect(childIdsOfItem(r, r.items.get('l3')!)).toEqual(['r4', 'r1']);
    expect(childIdsOfItem(r, r.items.get('g1')!)).toEqual(['r2']);
    expect(r.items.has('r3')).toBe(false);
    expect(r.contentLayer.getItems({ match: (item: paper.Item) => item === r.items.get('r1') })).toHaveLength(1);
  });

  it('re-stacks layers when only the artboard list changes and moves groups with their artboard', () => {
    const r = renderer();
    const doc = twoBoards();
    r.render(doc, overlay());
    const swapped: Document = { ...doc, artboards: { ...doc.artboards, a1: { ...doc.artboards.a1, x: 50, children: ['l2', 'l1'] } } };
    r.render(swapped, overlay());
    expect(childIdsOfItem(r, r.artboardGroups.get('a1')!)).toEqual(['l2', 'l1']);
    expect(r.artboardGroups.get('a1')!.matrix.tx).toBe(50);
  });
});

describe('hit testing', () => {
  // r1 (0..10) is hidden; g1 clips r3 (x 40..50) and r2 (x 20..30) by its mask r3.
  function clipped(maskVisible: boolean): Document {
    let doc = applied(twoBoards(), [
      { type: 'updateNode', id: 'r2', props: { width: 30 } },
      { type: 'updateNode', id: 'r1', props: { visible: false } },
    ]);
    doc = applied(doc, [{ type: 'clipNodes', ids: ['r2', 'r3'], id: 'c1' }]);
    if (!maskVisible) doc = applied(doc, [{ type: 'updateNode', id: 'r3', props: { visible: false } }]);
    return doc;
  }

  it.each([true, false])('a clipped group is hit only inside its mask (mask visible: %s)', (maskVisible) => {
    const r = renderer();
    r.render(clipped(maskVisible), overlay());
    expect(r.hitTest({ x: 45, y: 5 })).toBe('r2');
    expect(r.hitTest({ x: 25, y: 5 })).toBeNull();
    expect(r.hitTest({ x: 55, y: 5 })).toBeNull();
    expect(r.hitTest({ x: 5, y: 5 })).toBeNull();
  });

  it('answers in a long layer what a test of every item answers, through edits', () => {
    // 400 overlapping shapes on a second artboard (an offset to undo), some rotated, stroked,
    // hidden, in groups and a clip group, so that most points meet several.
    const kids: string[] = [];
    const nodes = [];
    for (let i = 0; i < 400; i++) {
      const id = `s${i}`;
      kids.push(id);
      nodes.push(rect(id, 'l', { x: (i % 20) * 24, y: Math.floor(i / 20) * 24, width: 30 + (i % 7) * 4, height: 26, rotation: i % 5 === 0 ? 30 : 0, stroke: i % 3 === 0 ? { color: '#000000', width: 6 } : null, visible: i % 11 !== 0 }));
    }
    kids.push('g', 'c');
    nodes.push(group('g', 'l', ['g1', 'g2']), rect('g1', 'g', { x: 100, y: 100, width: 80, height: 80 }), rect('g2', 'g', { x: 150, y: 150, width: 80, height: 80 }));
    nodes.push(group('c', 'l', ['c1', 'cm'], { clipMaskId: 'cm' }), rect('c1', 'c', { x: 200, y: 40, width: 120, height: 120 }), rect('cm', 'c', { x: 240, y: 80, width: 30, height: 30 }));
    let doc = makeDocument([artboard('a0', ['l0']), artboard('b', ['l'], { x: 700, y: 50, width: 600, height: 600 })], [layer('l0', 'a0', []), layer('l', 'b', kids), ...nodes]);
    const r = renderer();
    const everyItem = (point: { x: number; y: number }, predicate: (id: string) => boolean) => {
      const hits = r.contentLayer.hitTestAll(new paper.Point(point.x, point.y), { fill: true, stroke: true, tolerance: 4 / r.zoom });
      const refused = new Set<string>();
      for (const hit of hits) {
        const id = taggedAncestorId(hit.item);
        if (id === null || refused.has(id)) continue;
        if (predicate(id)) return id;
        refused.add(id);
      }
      return null;
    };
    const predicates: [string, (id: string) => boolean][] = [
      ['any', () => true],
      ['not every third', (id) => Number(id.slice(1)) % 3 !== 0],
    ];
    let next = 1;
    const random = () => (next = (next * 16807) % 2147483647) / 2147483647;
    // One edit a round, so that no count changes between a move and the test after it; each
    // round also tests the points around where its edit landed.
    const edits: [string, Parameters<typeof applied>[1], { x: number; y: number }][] = [
      ['nothing yet', [], { x: 800, y: 150 }],
      ['a move', [{ type: 'translateNodes', ids: ['s42'], dx: 200, dy: 120 }], { x: 700 + 2 * 24 + 200 + 15, y: 50 + 2 * 24 + 120 + 13 }],
      ['a group moved', [{ type: 'translateNodes', ids: ['g'], dx: -60, dy: 200 }], { x: 700 + 100 - 60 + 40, y: 50 + 100 + 200 + 40 }],
      ['a shape to the front', [{ type: 'reorderNodes', ids: ['s129'], to: 'front' }], { x: 700 + 9 * 24 + 15, y: 50 + 6 * 24 + 13 }],
      ['a shape deleted', [{ type: 'deleteNodes', ids: ['s130'] }], { x: 700 + 10 * 24 + 15, y: 50 + 6 * 24 + 13 }],
      ['a move after it', [{ type: 'translateNodes', ids: ['s201'], dx: -150, dy: 40 }], { x: 700 + 24 - 150 + 15, y: 50 + 10 * 24 + 40 + 13 }],
    ];
    for (const [edit, commands, near] of edits) {
      if (commands.length > 0) doc = applied(doc, commands);
      r.render(doc, overlay());
      let hits = 0;
      const points = Array.from({ length: 120 }, (_, i) =>
        i < 20 ? { x: near.x + (random() - 0.5) * 60, y: near.y + (random() - 0.5) * 60 } : { x: 690 + random() * 520, y: 40 + random() * 520 },
      );
      for (const point of points) {
        for (const [name, predicate] of predicates) {
          const expected = everyItem(point, predicate);
          if (expected !== null) hits++;
          expect([edit, name, point, r.hitTest(point, predicate)]).toEqual([edit, name, point, expected]);
        }
      }
      expect(hits).toBeGreaterThan(100);
    }
  });

  it('answers the frontmost node the predicate accepts, within the tolerance and behind the artboard offset', () => {
    const r = renderer();
    r.render(applied(twoBoards(), [{ type: 'updateNode', id: 'r1', props: { width: 30 } }]), overlay());
    expect(r.hitTest({ x: 25, y: 5 })).toBe('r2');
    expect(r.hitTest({ x: 25, y: 5 }, (id) => id !== 'r2')).toBe('r1');
    expect(r.hitTest({ x: 33, y: 5 })).toBe('r2');
    expect(r.hitTest({ x: 35, y: 5 })).toBeNull();
    expect(r.hitTest({ x: 2105, y: 105 })).toBe('r4');
  });

  it('hits texts over their whole box', () => {
    const r = renderer();
    const doc = makeDocument([artboard('a', ['l'])], [layer('l', 'a', ['t']), text('t', 'l', { x: 10, y: 10, width: 100, height: 40 })]);
    r.render(doc, overlay());
    expect(r.hitTest({ x: 105, y: 45 })).toBe('t');
  });

  it('gives the later artboard in order when labels overlap', () => {
    const r = renderer();
    const doc = makeDocument([artboard('a', []), artboard('b', [], { x: 1 })], []);
    r.render(doc, overlay());
    expect(r.hitArtboardLabel({ x: 2, y: -8 })).toBe('b');
    expect(r.hitArtboardLabel({ x: 2, y: 50 })).toBeNull();
  });
});

describe('view transforms', () => {
  it.each([
    [30, 10, 64],
    [0.05, 0.1, 0.02],
    [1, 2, 2],
  ])('zoomAt from %s by %s gives %s', (start, factor, expected) => {
    const r = renderer();
    r.view.zoom = start;
    r.zoomAt(factor, 100, 100);
    expect(r.zoom).toBeCloseTo(expected, 9);
  });

  it('keeps the world point under the pointer while zooming and pans by screen pixels', () => {
    const r = renderer();
    const before = r.viewToWorld(100, 50);
    r.zoomAt(3, 100, 50);
    const after = r.viewToWorld(100, 50);
    expect(after.x).toBeCloseTo(before.x, 9);
    expect(after.y).toBeCloseTo(before.y, 9);
    const world = r.viewToWorld(10, 10);
    r.panBy(30, -60);
    const moved = r.worldToView(world.x, world.y);
    expect(moved.x).toBeCloseTo(40, 9);
    expect(moved.y).toBeCloseTo(-50, 9);
  });

  it('fits a rectangle without clamping and ignores empty ones', () => {
    const r = renderer();
    r.fitTo({ x: 0, y: 0, width: 1e6, height: 10 });
    expect(r.zoom).toBeCloseTo((0.9 * 800) / 1e6, 12);
    expect(r.view.center.x).toBeCloseTo(5e5, 6);
    r.fitTo({ x: 0, y: 0, width: 0, height: 10 });
    expect(r.zoom).toBeCloseTo((0.9 * 800) / 1e6, 12);
  });
});

describe('a stored document holding numbers beyond the drawable range', () => {
  // "a1" is ordinary; "far" is 1e308 wide; "away" lies beyond the range with its own layer.
  const stored = () =>
    makeDocument(
      [artboard('a1', ['l1']), artboard('far', ['l2'], { x: 200, width: 1e308, height: 1e308 }), artboard('away', ['l3'], { x: -1e308 })],
      [
        layer('l1', 'a1', ['r1', 'huge', 'tx']),
        rect('r1', 'l1', { x: 5, y: 5, width: 20, height: 20 }),
        rect('huge', 'l1', { x: 1e308, width: 1e308 }),
        text('tx', 'l1', { fontSize: 1e308, content: 'あ' }),
        layer('l2', 'far', ['r2']),
        rect('r2', 'l2', { x: 1, y: 1 }),
        layer('l3', 'away', ['r3']),
        rect('r3', 'l3'),
      ],
    );

  it('draws the rest and leaves out only what cannot be drawn', () => {
    const r = renderer();
    r.render(stored(), overlay());
    expect(r.items.get('r1')!.bounds.width).toBeCloseTo(20, 9);
    expect(r.items.get('r2')!.bounds.width).toBeCloseTo(10, 9);
    for (const id of ['huge', 'tx']) expect(r.items.get(id)!.isEmpty()).toBe(true);
    const boards = r.contentLayer.children;
    expect(boards.map((board) => board.visible)).toEqual([true, true, false]);
    // Frames: shadow, background and label of "a1" only.
    const frames = r.artboardLayer.children.map((item) => item.bounds);
    expect(frames).toHaveLength(3);
    for (const b of frames) expect([b.x, b.y, b.width, b.height].every(Number.isFinite)).toBe(true);
  });

  it.each([
    ['an artboard 1e308 wide', { x: 200, y: 0, width: 1e308, height: 1e308 }, 200],
    ['a box reaching past the largest number', { x: 1e308, y: 1e308, width: 1.7e308, height: 1.7e308 }, null],
    ['a box wholly beyond the range', { x: -1e308, y: 0, width: 100, height: 100 }, null],
  ])('keeps the view finite when focusing %s', (_name, box, left) => {
    const r = renderer();
    r.render(stored(), overlay());
    r.fitTo({ x: 0, y: 0, width: 100, height: 100 });
    r.fitTo(box);
    const corners = [r.viewToWorld(0, 0), r.viewToWorld(800, 600)];
    expect(Number.isFinite(r.zoom) && r.zoom > 0).toBe(true);
    for (const p of corners) expect(Number.isFinite(p.x) && Number.isFinite(p.y)).toBe(true);
    if (left !== null) expect(corners[0].x).toBeLessThan(left);
  });
});

describe('live transforms', () => {
  it('shows the nodes transformed and rebuilds them untransformed when the gesture stops', () => {
    const r = renderer();
    const doc = twoBoards();
    r.render(doc, overlay());
    r.render(doc, overlay(), translateLive(['r4', 'g1'], 5, 7));
    expect(r.items.get('r4')!.bounds.x).toBeCloseTo(105, 9);
    expect(r.items.get('g1')!.bounds.y).toBeCloseTo(7, 9);
    r.render(doc, overlay(), translateLive(['r4', 'g1'], 10, 0));
    expect(r.items.get('r4')!.bounds.x).toBeCloseTo(110, 9);
    expect(r.items.get('r4')!.bounds.y).toBeCloseTo(100, 9);
    r.render(doc, overlay(), null);
    expect(r.items.get('r4')!.bounds.x).toBeCloseTo(100, 9);
    expect(r.items.get('g1')!.bounds.y).toBeCloseTo(0, 9);
    expect(r.transformed.size).toBe(0);
  });

  it('draws rotated selection boxes as quads without knob or handles', () => {
    const r = renderer();
    const doc = twoBoards();
    const selection = { selection: ['r1'], showHandles: true };
    r.render(doc, overlay(selection));
    const plain = r.overlayLayer.children.length;
    const rotating = rotateLive(['r1'], { x: 5, y: 5 }, 30);
    r.render(doc, overlay({ ...selection, live: rotating }), rotating);
    // Box, union, knob line and circle, eight handles; then the quad and the union only.
    expect(plain).toBe(12);
    expect(r.overlayLayer.children.map((item) => item.className)).toEqual(['Path', 'Shape']);
    expect((r.overlayLayer.children[0] as paper.Path).segments).toHaveLength(4);
  });
});

describe('blurred shapes', () => {
  interface FakeLoad {
    src: string;
    done: (ok: boolean) => void;
  }

  function fakeLoader(loads: FakeLoad[]): ImageLoader {
    return (src, done) => {
      const image = { src, complete: true, naturalWidth: 40, naturalHeight: 40, width: 40, height: 40 } as unknown as HTMLImageElement;
      loads.push({ src, done });
      return image;
    };
  }

  // Raster loads start in tasks after the render that asked for them; the test runs them.
  function queuedTasks(): { imageTiming: RasterTiming; runTasks: () => void } {
    const tasks: (() => void)[] = [];
    return {
      imageTiming: { task: (run) => tasks.push(run), frame: (run) => run() },
      runTasks: () => {
        while (tasks.length > 0) tasks.shift()!();
      },
    };
  }

  function blurredDoc(count: number): Document {
    const ids = Array.from({ length: count }, (_, i) => `b${i}`);
    return makeDocument(
      [artboard('a', ['l'])],
      [layer('l', 'a', ids), ...ids.map((id, i) => rect(id, 'l', { x: i * 20, blur: 2 }))],
    );
  }

  it('draws the hit outline first, starts the raster after that render, draws it once loaded, and rebuilds only when the step changes', () => {
    const loads: FakeLoad[] = [];
    let updates = 0;
    const { imageTiming, runTasks } = queuedTasks();
    const r = renderer({ loadImage: fakeLoader(loads), imageTiming }, () => updates++);
    r.render(blurredDoc(1), overlay());
    expect(r.items.get('b0')!.children).toHaveLength(1);
    expect(loads).toHaveLength(0);
    // The shape changed (not its raster) before the load started: one load, and it is this record that gets the raster.
    const doc = makeDocument([artboard('a', ['l'])], [layer('l', 'a', ['b0']), rect('b0', 'l', { x: 0, blur: 2, name: 'renamed' })]);
    r.render(doc, overlay());
    runTasks();
    expect(loads).toHaveLength(1);
    expect(decodeURIComponent(loads[0].src)).toContain('width="22"');
    loads[0].done(true);
    expect(updates).toBe(1);
    r.render(doc, overlay());
    expect(r.items.get('b0')!.children.map((c) => c.className)).toEqual(['Raster', 'Shape']);
    expect(r.hitTest({ x: 5, y: 5 })).toBe('b0');

    const before = snapshot(r);
    r.view.zoom = 0.9;
    r.render(doc, overlay());
    expect(r.blurStep).toBe(1);
    expect(rebuiltIds(before, r)).toEqual([]);
    r.view.zoom = 1.3;
    r.render(doc, overlay());
    expect(r.blurStep).toBe(2);
    expect(rebuiltIds(before, r)).toEqual(['b0']);
  });

  it('loads every raster once even when more blurred shapes than the cache holds are shown', () => {
    const loads: FakeLoad[] = [];
    const { imageTiming, runTasks } = queuedTasks();
    const r = renderer({ loadImage: fakeLoader(loads), imageTiming });
    const doc = blurredDoc(80);
    r.render(doc, overlay());
    runTasks();
    for (let i = 0; i < loads.length; i++) {
      loads[i].done(true);
      r.render(doc, overlay());
      runTasks();
    }
    expect(loads).toHaveLength(80);
    expect([...r.items].filter(([id, item]) => id !== 'l' && item.children.length === 2)).toHaveLength(80);
  });

  it('uses the plain outline of a blurred clip mask', () => {
    const r = renderer({ loadImage: fakeLoader([]) });
    const doc = applied(blurredDoc(2), [{ type: 'clipNodes', ids: ['b0', 'b1'], id: 'c' }]);
    r.render(doc, overlay());
    const mask = r.items.get('b1')!;
    expect(mask.clipMask).toBe(true);
    expect(mask.className).toBe('Shape');
  });
});

describe('texts and lifecycle', () => {
  it('builds each run with the escaped canvas font string', () => {
    const r = renderer();
    const doc = makeDocument([artboard('a', ['l'])], [layer('l', 'a', ['t']), text('t', 'l', { fontFamily: 'A"B', content: 'x\ny' })]);
    r.render(doc, overlay());
    const runs = textDrawingOf(r.items.get('t')!)!.runs;
    expect(runs.map((run) => [run.text, run.font])).toEqual([
      ['x', '400 16px "A\\"B"'],
      ['y', '400 16px "A\\"B"'],
    ]);
  });

  it('does nothing after dispose', () => {
    const r = renderer();
    r.dispose();
    r.render(twoBoards(), overlay());
    expect(r.items.size).toBe(0);
    expect(r.hitTest({ x: 5, y: 5 })).toBeNull();
  });
});
