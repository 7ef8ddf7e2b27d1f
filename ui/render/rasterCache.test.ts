import paper from 'paper';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { Document, ImageNode, Node } from '../document/model';
import { encodePng, testPngCodec } from '../document/testPngCodec';
import { artboard, image, layer, makeDocument } from '../document/testFixtures';
import { setRasterCodec } from '../document/warpedImageCache';
import { RasterCache, WARP_DELAY_MS, type ImageLoader, type RasterTiming } from './rasterCache';

beforeAll(() => {
  new paper.PaperScope().setup(new paper.Size(10, 10));
});

afterEach(() => {
  vi.useRealTimers();
});

interface Load {
  src: string;
  done: (ok: boolean) => void;
}

function loader(loads: Load[]): ImageLoader {
  return (src, done) => {
    loads.push({ src, done });
    return { src, naturalWidth: 4, naturalHeight: 4, complete: true } as unknown as HTMLImageElement;
  };
}

function withAsset(data: string, node: ImageNode = image('i', 'l', 'px')): Document {
  return makeDocument([artboard('a', ['l'])], [layer('l', 'a', [node.id]), node], {
    assets: { px: { mime: 'image/png', data, pixelWidth: 4, pixelHeight: 4 } },
  });
}

// Deferred work runs at once.
const immediate: RasterTiming = { task: (run) => run(), frame: (run) => run() };

// Deferred work waits in queues the test runs.
function queuedTiming() {
  const tasks: (() => void)[] = [];
  const frames: (() => void)[] = [];
  const drain = (queue: (() => void)[]) => () => {
    const runs = queue.splice(0);
    for (const run of runs) run();
    return runs.length;
  };
  return { timing: { task: (run) => tasks.push(run), frame: (run) => frames.push(run) } as RasterTiming, runTasks: drain(tasks), runFrames: drain(frames) };
}

describe('images', () => {
  it('loads an asset once, invalidates its images when it arrives, and loads again when the id names other bytes', () => {
    const loads: Load[] = [];
    const invalidated: Node[] = [];
    const doc = withAsset('AAAA');
    const cache = new RasterCache((predicate) => {
      for (const node of doc.nodes.values()) if (predicate(node.id, node)) invalidated.push(node);
    }, loader(loads), immediate);
    expect(cache.loadedImage(doc, 'px')).toBeNull();
    expect(cache.loadedImage(doc, 'px')).toBeNull();
    expect(loads.map((l) => l.src)).toEqual(['data:image/png;base64,AAAA']);
    loads[0].done(true);
    expect(invalidated.map((n) => n.id)).toEqual(['i']);
    expect(cache.loadedImage(doc, 'px')).not.toBeNull();
    expect(cache.loadedImage(withAsset('BBBB'), 'px')).toBeNull();
    expect(loads).toHaveLength(2);
  });

  it('keeps the placeholder of an image that cannot be decoded, without asking for a render', () => {
    const loads: Load[] = [];
    let invalidations = 0;
    const cache = new RasterCache(() => invalidations++, loader(loads), immediate);
    const doc = withAsset('AAAA');
    const item = cache.imageItem(doc, doc.nodes.get('i') as ImageNode);
    loads[0].done(false);
    expect(invalidations).toBe(0);
    expect(item.children).toHaveLength(1);
    expect(item.children[0].fillColor?.alpha).toBeCloseTo(0.08, 9);
    expect(cache.imageItem(doc, doc.nodes.get('i') as ImageNode).children[0].fillColor?.alpha).toBeCloseTo(0.08, 9);
    expect(loads).toHaveLength(1);
  });

  it('starts loads after the frame that asked, skips bytes replaced meanwhile, and redraws the pictures decoded in one frame together', () => {
    const ids = ['p0', 'p1', 'p2', 'p3'];
    const nodes = ids.map((id) => image(`i${id}`, 'l', id));
    const assets = (tag: string) => Object.fromEntries(ids.map((id) => [id, { mime: 'image/png' as const, data: `${tag}${id}`, pixelWidth: 4, pixelHeight: 4 }]));
    const first = makeDocument([artboard('a', ['l'])], [layer('l', 'a', nodes.map((n) => n.id)), ...nodes], { assets: assets('A') });
    const loads: Load[] = [];
    const renders: string[][] = [];
    const { timing, runTasks, runFrames } = queuedTiming();
    const cache = new RasterCache((predicate) => renders.push(nodes.filter((n) => predicate(n.id, n)).map((n) => n.id)), loader(loads), timing);
    for (const node of nodes) cache.imageItem(first, node);
    expect(loads).toHaveLength(0);
    // p3 names other bytes before its load could start: only the new bytes are loaded.
    const second = { ...first, assets: { ...first.assets, p3: { ...first.assets!.p3, data: 'Bp3' } } };
    cache.loadedImage(second, 'p3');
    while (runTasks() > 0);
    expect(loads.map((l) => l.src)).toEqual(['data:image/png;base64,Ap0', 'data:image/png;base64,Ap1', 'data:image/png;base64,Ap2', 'data:image/png;base64,Bp3']);
    loads[0].done(true);
    loads[2].done(true);
    loads[1].done(false);
    expect(renders).toEqual([]);
    expect(runFrames()).toBe(1);
    expect(renders).toEqual([['ip0', 'ip2']]);
    loads[3].done(true);
    runFrames();
    expect(renders).toEqual([['ip0', 'ip2'], ['ip3']]);
    expect(cache.loadedImage(second, 'p0')).not.toBeNull();
    expect(cache.loadedImage(second, 'p1')).toBeNull();
  });

  it('neither starts nor draws anything after dispose', () => {
    const loads: Load[] = [];
    let renders = 0;
    const { timing, runTasks, runFrames } = queuedTiming();
    const cache = new RasterCache(() => renders++, loader(loads), timing);
    const doc = withAsset('AAAA');
    cache.loadedImage(doc, 'px');
    cache.dispose();
    runTasks();
    runFrames();
    expect(loads).toHaveLength(0);
    expect(renders).toBe(0);
  });
});

describe('warps', () => {
  it('computes a warp once the node has been quiet for 150 ms and redraws only the node still drawn', async () => {
    vi.useFakeTimers();
    let decodes = 0;
    setRasterCodec({ ...testPngCodec, decode: (url) => (decodes++, testPngCodec.decode(url)) });
    const pixels = new Uint8ClampedArray(4 * 4 * 4).fill(200);
    const data = encodePng({ width: 4, height: 4, data: pixels }).toString('base64');
    const corners = (dx: number) => [{ x: dx, y: 0 }, { x: 4, y: 1 }, { x: 4, y: 4 }, { x: 0, y: 4 }];
    const first: ImageNode = { ...image('i', 'l', 'px'), corners: corners(0) };
    const second: ImageNode = { ...first, corners: corners(1) };
    const predicates: ((id: string, node: Node) => boolean)[] = [];
    const cache = new RasterCache((predicate) => predicates.push(predicate), loader([]));
    cache.scheduleWarp(withAsset(data, first), first);
    await vi.advanceTimersByTimeAsync(WARP_DELAY_MS - 50);
    cache.scheduleWarp(withAsset(data, second), second);
    await vi.advanceTimersByTimeAsync(WARP_DELAY_MS - 1);
    expect(decodes).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(predicates).toHaveLength(1));
    expect(decodes).toBe(1);
    expect([predicates[0]('i', second), predicates[0]('i', first)]).toEqual([true, false]);
  });

  it('starts no warp after dispose', async () => {
    vi.useFakeTimers();
    let decodes = 0;
    setRasterCodec({ ...testPngCodec, decode: (url) => (decodes++, testPngCodec.decode(url)) });
    const node: ImageNode = { ...image('i', 'l', 'px'), corners: [{ x: 0, y: 0 }, { x: 4, y: 0 }, { x: 4, y: 4 }, { x: 0, y: 4 }] };
    const cache = new RasterCache(() => {}, loader([]));
    cache.scheduleWarp(withAsset('AAAA', node), node);
    cache.dispose();
    await vi.advanceTimersByTimeAsync(WARP_DELAY_MS * 2);
    expect(decodes).toBe(0);
  });
});
