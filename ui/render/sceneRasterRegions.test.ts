import paper from 'paper';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { SLICED_PAINT_ITEMS, SceneRaster, type ViewFrame } from './sceneRaster';

// Buffers are stand-in canvases whose contexts write down the rectangles cleared and filled:
// enough to see which regions of the buffer were drawn, and when.
interface Logged {
  log: string[];
}
function loggingContext(): CanvasRenderingContext2D & Logged {
  const log: string[] = [];
  const state: Record<string | symbol, unknown> = { log };
  return new Proxy(state, {
    get(target, key) {
      if (key in target) return target[key];
      return (...args: unknown[]) => {
        if (key === 'clearRect') log.push(`clear ${args.join(',')}`);
        if (key === 'rect' || key === 'fill' || key === 'drawImage') log.push(String(key));
        return undefined;
      };
    },
    set(target, key, value) {
      target[key] = value;
      return true;
    },
  }) as unknown as CanvasRenderingContext2D & Logged;
}

const buffers: Logged[] = [];
const scope = globalThis as { OffscreenCanvas?: unknown };
const hadOffscreen = 'OffscreenCanvas' in scope;
beforeAll(() => {
  new paper.PaperScope().setup(new paper.Size(10, 10));
  scope.OffscreenCanvas = class {
    readonly #ctx = loggingContext();
    constructor(
      readonly width: number,
      readonly height: number,
    ) {
      buffers.push(this.#ctx);
    }
    getContext() {
      return this.#ctx;
    }
  };
});
afterAll(() => {
  if (!hadOffscreen) delete scope.OffscreenCanvas;
});

// A scene of more items than are drawn in one go: a grid of small squares in one layer.
function largeScene() {
  const artboardLayer = new paper.Layer({ insert: false });
  const contentLayer = new paper.Layer({ insert: false });
  const guideLayer = new paper.Layer({ insert: false });
  const board = new paper.Group({ insert: false, applyMatrix: false });
  const layer = new paper.Group({ insert: false, applyMatrix: false });
  const count = SLICED_PAINT_ITEMS + 500;
  for (let i = 0; i < count; i++) {
    layer.addChild(new paper.Path.Rectangle({ point: [(i % 50) * 4, Math.floor(i / 50) * 4], size: [3, 3], fillColor: '#336699', insert: false }));
  }
  board.addChild(layer);
  contentLayer.addChild(board);
  return { layers: { artboardLayer, contentLayer, guideLayer }, layer, count };
}

it('draws an edit that lands while a large scene\'s item bounds are still learnt once they are, and only its region', () => {
  const { layers, layer, count } = largeScene();
  const idle: (() => void)[] = [];
  let repaints = 0;
  const raster = new SceneRaster(layers, () => undefined, {
    requestIdle: (run) => {
      idle.push(run);
      return () => idle.splice(idle.indexOf(run) >>> 0, 1);
    },
    requestFrame: () => () => undefined,
    requestIdlePeriod: null,
    repaint: () => void repaints++,
    sliceBudgetMs: 1e9,
  });
  raster.sceneItems = count;
  const view = loggingContext();
  const frame: ViewFrame = { visible: { x: 0, y: 0, width: 200, height: 200 }, scale: 1, width: 200, height: 200 };
  const runIdle = (tasks: number) => {
    for (let i = 0; i < tasks && idle.length > 0; i++) idle.shift()!();
  };
  raster.paint(view, frame, 0);
  // The first buffer is drawn in one idle task here; the learning of the bounds is asked for after it.
  runIdle(1);
  expect(raster.settled).toBe(true);
  expect(idle.length).toBe(1);
  const buffer = buffers[buffers.length - 1];

  const moved = layer.children[60];
  const before = moved.bounds.clone();
  moved.translate(new paper.Point(100, 100));
  raster.bounds.forget(moved);
  raster.invalidate({ x: before.x, y: before.y, width: before.width, height: before.height });
  raster.invalidate({ x: moved.bounds.x, y: moved.bounds.y, width: moved.bounds.width, height: moved.bounds.height });
  buffer.log.length = 0;
  raster.paint(view, frame, 1, true);
  // Nothing is drawn before the bounds are known: finding the region's items would take every item's box at once.
  expect(buffer.log.filter((entry) => entry.startsWith('clear'))).toEqual([]);
  expect(raster.clean).toBe(false);
  // Until then the view is not whole: whoever waits for it (a test, a benchmark) waits on.
  expect([raster.drawing, raster.settled]).toEqual([true, false]);

  const repaintsBefore = repaints;
  runIdle(10);
  expect(idle.length).toBe(0);
  expect(repaints).toBe(repaintsBefore + 1);
  raster.paint(view, frame, 2, true);
  // Both places of the moved square are drawn anew, each a few pixels around it, and nothing else.
  const cleared = buffer.log.filter((entry) => entry.startsWith('clear')).map((entry) => entry.slice(6).split(',').map(Number));
  expect(cleared.length).toBe(2);
  for (const box of [before, moved.bounds]) {
    const hit = cleared.find(([x, y, w, h]) => x <= box.x + 100 && y <= box.y + 100 && x + w >= box.x + box.width + 100 && y + h >= box.y + box.height + 100);
    expect(hit, `a region around ${box.toString()}`).toBeDefined();
  }
  for (const [, , w, h] of cleared) expect(w * h).toBeLessThan(20 * 20);
  expect(raster.clean).toBe(true);
  expect([raster.drawing, raster.settled]).toEqual([false, true]);
});

// The large scene under a raster whose idle tasks the test runs, painted once with its first
// buffer and its items' bounds done (each in one task while the clock stands still). The clock
// then moves a little at each reading once `time.ticking` is set.
function paintedLargeScene() {
  const { layers, layer, count } = largeScene();
  const idle: (() => void)[] = [];
  const time = { clock: 0, ticking: false, repaints: 0 };
  const raster = new SceneRaster(layers, () => undefined, {
    now: () => (time.ticking ? (time.clock += 0.25) : time.clock),
    requestIdle: (run) => {
      idle.push(run);
      return () => idle.splice(idle.indexOf(run) >>> 0, 1);
    },
    requestFrame: () => () => undefined,
    requestIdlePeriod: null,
    repaint: () => void time.repaints++,
    sliceBudgetMs: 8,
  });
  raster.sceneItems = count;
  const view = loggingContext();
  const frame: ViewFrame = { visible: { x: 0, y: 0, width: 200, height: 200 }, scale: 1, width: 200, height: 200 };
  raster.paint(view, frame, 0);
  while (idle.length > 0) idle.shift()!();
  const buffer = buffers.findLast((b) => b.log.some((entry) => entry.startsWith('clear 0,0')))!;
  return { layer, count, raster, idle, time, view, frame, buffer };
}

// A batch's regions: one around most of the grid, or one per new row of squares (many regions: their union is drawn).
const ONE_REGION = [{ x: 0, y: 0, width: 200, height: 160 }];
const ROWS = Array.from({ length: 40 }, (_, row) => ({ x: 0, y: row * 4, width: 200, height: 3 }));
it.each([
  ['one region', ONE_REGION],
  ['a region per row', ROWS],
])('draws %s of many items aside over several tasks, copies it in once whole, then the edits that waited for it', (_, regions) => {
  const { layer, count, raster, idle, time, view, frame, buffer } = paintedLargeScene();
  expect(raster.clean).toBe(true);
  const made = buffers.length;

  // A batch recolours most of the grid: one region meeting well over a task's worth of items.
  time.ticking = true;
  const repaintsBefore = time.repaints;
  for (const region of regions) raster.invalidate(region);
  buffer.log.length = 0;
  raster.paint(view, frame, 1, true);
  // Nothing of it is in the buffer yet: the view keeps showing what it showed.
  expect(buffer.log).toEqual([]);
  expect([raster.clean, raster.drawing, raster.settled]).toEqual([false, true, false]);
  // Drawn into a canvas aside (once the new items' boxes are known, for many regions).
  const fills = () => (buffers[made]?.log ?? []).filter((entry) => entry === 'fill').length;
  expect(fills()).toBeLessThan(count / 2);

  // An edit landing meanwhile waits for the region: drawn now, the copy would cover it.
  const moved = layer.children[count - 1];
  const before = moved.bounds.clone();
  moved.translate(new paper.Point(0, -4));
  raster.bounds.forget(moved);
  raster.invalidate({ x: before.x, y: before.y, width: before.width, height: before.height });
  raster.paint(view, frame, 2, true);
  expect(buffer.log).toEqual([]);

  // A task whose share went on learning the bounds leaves the region's items to the next one
  // (finding them goes over the whole scene): here the learning of a layer takes a whole share.
  let learntNow = false;
  const prepareSteps = raster.bounds.prepareSteps.bind(raster.bounds);
  raster.bounds.prepareSteps = function* (item) {
    learntNow = true;
    time.clock += 10;
    yield* prepareSteps(item);
  };
  let learntTasks = 0;
  let tasks = 1;
  let last = fills();
  while (idle.length > 0) {
    expect(buffer.log, 'the buffer untouched until the region is whole').toEqual([]);
    learntNow = false;
    idle.shift()!();
    tasks++;
    // Each task draws a share of the items, not all that are left.
    expect(fills() - last).toBeLessThan(count / 2);
    if (learntNow) {
      learntTasks++;
      expect(fills(), 'nothing drawn in a task whose share went on learning').toBe(last);
    }
    last = fills();
  }
  if (regions.length > 1) expect(learntTasks).toBeGreaterThan(0);
  expect(tasks).toBeGreaterThan(3);
  expect(fills()).toBeGreaterThan(count / 2);
  expect(buffers.length).toBe(made + 1);
  // Then copied in whole at once, and the view asked to show it.
  // (The buffer reaches 100 pixels beyond the view; the region is grown by the anti-aliasing's reach.)
  const union = regions.reduce((bottom, region) => Math.max(bottom, region.y + region.height), 0);
  expect(buffer.log).toEqual([`clear 98,98,204,${union + 4}`, 'drawImage']);
  expect(time.repaints).toBe(repaintsBefore + 1);
  expect(raster.clean).toBe(false);
  buffer.log.length = 0;
  raster.paint(view, frame, 3, true);
  // The edit that waited is drawn now, in place, around where the square was only (where it is
  // lies in the region drawn aside).
  const cleared = buffer.log.filter((entry) => entry.startsWith('clear')).map((entry) => entry.slice(6).split(',').map(Number));
  expect(cleared.length).toBe(1);
  const [x, y, w, h] = cleared[0];
  expect(x <= before.x + 100 && y <= before.y + 100 && x + w >= before.right + 100 && y + h >= before.bottom + 100).toBe(true);
  expect(w * h).toBeLessThan(20 * 20);
  expect([raster.clean, raster.drawing, raster.settled]).toEqual([true, false, true]);
});

it('learns the boxes of items built while many regions wait, a share a task, before searching them', () => {
  const { layer, raster, idle, time, view, frame, buffer } = paintedLargeScene();

  // A build lands as the regions' learning ends: its items have no box yet.
  const added = new Set<paper.Item>();
  const prepareSteps = raster.bounds.prepareSteps.bind(raster.bounds);
  raster.bounds.prepareSteps = function* (item) {
    yield* prepareSteps(item);
    if (added.size > 0) return;
    for (let i = 0; i < 1500; i++) {
      const fresh = new paper.Path.Rectangle({ point: [(i % 50) * 4 + 1, Math.floor(i / 50) * 4 + 1], size: [2, 2], fillColor: '#993366', insert: false });
      layer.addChild(fresh);
      raster.bounds.forget(fresh);
      added.add(fresh);
    }
  };
  // The boxes of new items found in each task.
  const seen = new WeakSet<paper.Item>();
  let found = 0;
  const of = raster.bounds.of.bind(raster.bounds);
  raster.bounds.of = (item) => {
    if (added.has(item) && !seen.has(item)) {
      seen.add(item);
      found++;
    }
    return of(item);
  };
  time.ticking = true;
  for (const region of ROWS) raster.invalidate(region);
  buffer.log.length = 0;
  raster.paint(view, frame, 1, true);
  let most = found;
  while (idle.length > 0) {
    found = 0;
    idle.shift()!();
    most = Math.max(most, found);
  }
  expect(added.size).toBe(1500);
  expect(most).toBeGreaterThan(0);
  expect(most).toBeLessThan(added.size / 2);
  // The region is drawn whole and copied in once.
  expect(buffer.log.filter((entry) => entry === 'drawImage')).toEqual(['drawImage']);
});
