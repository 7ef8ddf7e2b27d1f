// The canvas renderer in headless Chromium on a real canvas: rebuilding by identity, clip masks,
// blur raster steps at two pixel ratios, zoom limits, images that arrive after the first frame,
// warped images, and a screenshot of a whole scene with a selection.

import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type Page } from 'playwright-core';
import { build, type Rollup } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { encodePng } from '../document/testPngCodec';

const here = dirname(fileURLToPath(import.meta.url));
let browser: Browser;
let pageScript = '';

beforeAll(async () => {
  const output = (await build({
    configFile: false,
    logLevel: 'silent',
    build: { write: false, minify: false, lib: { entry: join(here, 'canvasRendererEntry.ts'), formats: ['iife'], name: 'vdCanvasEntry' } },
  })) as Rollup.RollupOutput[];
  pageScript = output[0].output[0].code;
  browser = await chromium.launch({
    executablePath: process.env.VD_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run', '--disable-sync'],
  });
}, 120_000);

afterAll(async () => {
  await browser?.close();
});

type Api = Record<string, (...args: never[]) => unknown>;

async function openPage(document: unknown, deviceScaleFactor = 1, size = { width: 800, height: 600 }, sliceBudgetMs?: number, idleSteps?: number): Promise<Page> {
  const context = await browser.newContext({ deviceScaleFactor, viewport: size });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.setContent('<!doctype html><html><body style="margin:0;background:#D9DBE0"></body></html>');
  await page.addScriptTag({ content: pageScript });
  await page.evaluate(
    ({ text, size, sliceBudgetMs, idleSteps }) => {
      const api = (globalThis as unknown as { __vdCanvas: Api }).__vdCanvas as unknown as {
        mount(w: number, h: number, budget?: number, idleSteps?: number): void;
        load(t: string): void;
      };
      api.mount(size.width, size.height, sliceBudgetMs, idleSteps);
      api.load(text);
    },
    { text: JSON.stringify(document), size, sliceBudgetMs, idleSteps },
  );
  return page;
}

// Calls one operation of the page's probe object.
function call<T>(page: Page, name: string, ...args: unknown[]): Promise<T> {
  return page.evaluate(
    ({ name, args }) => (globalThis as unknown as { __vdCanvas: Record<string, (...a: unknown[]) => unknown> }).__vdCanvas[name](...args),
    { name, args },
  ) as Promise<T>;
}

const base = { visible: true, locked: false };

function rectNode(id: string, parentId: string, x: number, y: number, width: number, height: number, extra: object = {}) {
  return { ...base, id, name: id, parentId, type: 'rect', x, y, width, height, rotation: 0, cornerRadius: 0, fill: '#4A90D9', stroke: null, opacity: 1, ...extra };
}

function ellipseNode(id: string, parentId: string, x: number, y: number, width: number, height: number, extra: object = {}) {
  return { ...base, id, name: id, parentId, type: 'ellipse', x, y, width, height, rotation: 0, fill: '#E5484D', stroke: null, opacity: 1, ...extra };
}

function imageNode(id: string, parentId: string, assetId: string, x: number, y: number, width: number, height: number, extra: object = {}) {
  return { ...base, id, name: id, parentId, type: 'image', assetId, x, y, width, height, rotation: 0, opacity: 1, ...extra };
}

function doc(artboards: object[], nodes: ({ id: string } & Record<string, unknown>)[], extra: object = {}) {
  return {
    version: 1,
    id: 'doc',
    name: 'doc',
    artboardOrder: artboards.map((a) => (a as { id: string }).id),
    artboards: Object.fromEntries(artboards.map((a) => [(a as { id: string }).id, a])),
    nodes: Object.fromEntries(nodes.map((n) => [n.id, n])),
    ...extra,
  };
}

function board(id: string, children: string[], extra: object = {}) {
  return { id, name: id, x: 0, y: 0, width: 400, height: 300, children, ...extra };
}

function pngAsset(width: number, height: number, color: (x: number, y: number) => number[]) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) data.set(color(x, y), (y * width + x) * 4);
  return { mime: 'image/png', data: encodePng({ width, height, data }).toString('base64'), pixelWidth: width, pixelHeight: height };
}

function layerNode(id: string, parentId: string, children: string[]) {
  return { ...base, id, name: id, parentId, type: 'layer', children };
}

describe('scene updates', () => {
  it('rebuilds only the edited node and re-stacks a reordered layer without rebuilding', async () => {
    const nodes = Array.from({ length: 50 }, (_, i) => rectNode(`r${i}`, 'l', (i % 10) * 30, Math.floor(i / 10) * 30, 20, 20));
    const page = await openPage(doc([board('a', ['l'])], [layerNode('l', 'a', nodes.map((n) => n.id)), ...nodes]));
    await call(page, 'render');
    const first = await call<Record<string, number>>(page, 'itemSerials');
    await call(page, 'apply', [{ type: 'updateNode', id: 'r7', props: { fill: '#FF0000' } }]);
    await call(page, 'render');
    const second = await call<Record<string, number>>(page, 'itemSerials');
    expect(Object.keys(second).filter((id) => first[id] !== second[id])).toEqual(['r7']);
    expect((await call<string[]>(page, 'childOrder', 'l'))[7]).toBe('r7');

    await call(page, 'apply', [{ type: 'reorderNodes', ids: ['r0'], to: 'front' }]);
    await call(page, 'render');
    const third = await call<Record<string, number>>(page, 'itemSerials');
    expect(Object.keys(third).filter((id) => second[id] !== third[id])).toEqual([]);
    expect((await call<string[]>(page, 'childOrder', 'l')).at(-1)).toBe('r0');
    await page.context().close();
  });

  it('clips drawing and hits to a hidden mask', async () => {
    const page = await openPage(
      doc(
        [board('a', ['l'])],
        [
          layerNode('l', 'a', ['g']),
          { ...base, id: 'g', name: 'g', parentId: 'l', type: 'group', children: ['c', 'm'], clipMaskId: 'm' },
          rectNode('c', 'g', 0, 0, 200, 100, { fill: '#FF0000' }),
          rectNode('m', 'g', 50, 0, 50, 100, { visible: false }),
        ],
      ),
    );
    await call(page, 'fitTo', 0, 0, 400, 300);
    await call(page, 'render');
    const inside = await call<{ x: number; y: number }>(page, 'worldToView', 75, 50);
    const outside = await call<{ x: number; y: number }>(page, 'worldToView', 150, 50);
    expect(await call<number[]>(page, 'pixel', inside.x, inside.y)).toEqual([255, 0, 0, 255]);
    expect(await call<number[]>(page, 'pixel', outside.x, outside.y)).toEqual([255, 255, 255, 255]);
    expect(await call(page, 'hitTest', 75, 50)).toBe('c');
    expect(await call(page, 'hitTest', 150, 50)).toBeNull();
    await page.context().close();
  });
});

describe('painting from the scene raster', () => {
  it.each([1, 2])('paints what paper.js draws directly, through pans, scrolls, edits, live transforms and a zoom (pixel ratio %s)', async (ratio) => {
    const nodes = Array.from({ length: 300 }, (_, i) =>
      (i % 3 === 0 ? ellipseNode : rectNode)(`s${i}`, 'l', (i % 20) * 95 + 5, Math.floor(i / 20) * 95 + 5, 70 + (i % 4) * 5, 60, {
        fill: ['#4A90D9', '#E5484D', '#3E8E2E', '#F5A623'][i % 4],
        stroke: i % 2 === 0 ? { color: '#1B2B4B', width: 3 } : null,
        rotation: i % 7 === 0 ? 20 : 0,
        opacity: i % 5 === 0 ? 0.6 : 1,
      }),
    );
    const page = await openPage(doc([board('a', ['l'], { width: 1900, height: 1500 })], [layerNode('l', 'a', nodes.map((n) => n.id)), ...nodes]), ratio);
    const expectSame = async (step: string) => {
      const { differing, total } = await call<{ differing: number; total: number }>(page, 'compareWithDirectDraw', 24);
      expect(differing / total, step).toBeLessThan(0.002);
    };
    await call(page, 'setZoom', 1);
    await call(page, 'setCenter', 400, 300);
    await call(page, 'render');
    await expectSame('first frame');
    await call(page, 'panBy', -37, -23);
    await call(page, 'render');
    await expectSame('pan inside the buffer');
    await call(page, 'panBy', -530, -410);
    await call(page, 'render');
    await expectSame('pan past the buffer');
    await call(page, 'apply', [
      { type: 'updateNode', id: 's128', props: { fill: '#000000' } },
      { type: 'translateNodes', ids: ['s129'], dx: 40, dy: 25 },
      { type: 'deleteNodes', ids: ['s130'] },
    ]);
    await call(page, 'render');
    await expectSame('edits');
    // A layer this long is searched by place for the regions an edit changes.
    await call(page, 'apply', [
      { type: 'reorderNodes', ids: ['s131'], to: 'front' },
      { type: 'createShape', parentId: 'l', id: 'added', shape: { type: 'rect', x: 480, y: 300, width: 90, height: 70, fill: '#000000', stroke: null } },
      { type: 'translateNodes', ids: ['s132'], dx: 3, dy: 2 },
    ]);
    await call(page, 'render');
    await expectSame('a restack, a shape added and a nudge');
    // Many shapes of one layer rebuilt and taken out at once.
    await call(page, 'apply', [
      { type: 'translateNodes', ids: Array.from({ length: 40 }, (_, i) => `s${200 + i}`), dx: 6, dy: -4 },
      { type: 'deleteNodes', ids: Array.from({ length: 12 }, (_, i) => `s${250 + i}`) },
    ]);
    await call(page, 'render');
    await expectSame('many shapes moved and deleted at once');
    const live = await page.evaluate(() => (globalThis as unknown as { __vdCanvas: { translateLive(ids: string[], dx: number, dy: number): unknown } }).__vdCanvas.translateLive(['s149', 's150'], 33, -12));
    await call(page, 'render', { selection: ['s149', 's150'], showHandles: true, live }, live);
    await expectSame('live transform with its selection');
    await call(page, 'render', {}, null);
    await expectSame('live transform stopped');
    const updates = await call<number>(page, 'asyncUpdates', 0);
    await call(page, 'zoomAt', 2, 400, 300);
    await call(page, 'render');
    expect((await call<{ differing: number; total: number }>(page, 'compareWithDirectDraw', 24)).differing).toBeGreaterThan(0);
    // The scaled preview shows first; once the zoom has rested the view is asked to render again,
    // and the redraw may take a few frames more.
    await call(page, 'asyncUpdates', updates + 1);
    expect(await call(page, 'untilDetailed')).toMatchObject({ detailed: true });
    await expectSame('zoom rested');
    await page.context().close();
  });
});

describe('a large scene drawn in slices', () => {
  // 3,600 shapes, some overlapping their neighbours, so that drawing order shows in the pixels.
  const nodes = Array.from({ length: 3600 }, (_, i) =>
    (i % 3 === 0 ? ellipseNode : rectNode)(`s${i}`, 'l', (i % 60) * 13 + 5, Math.floor(i / 60) * 9 + 5, 16, 12, {
      fill: ['#4A90D9', '#E5484D', '#3E8E2E', '#F5A623'][i % 4],
      stroke: i % 2 === 0 ? { color: '#1B2B4B', width: 1 } : null,
    }),
  );
  const large = () => doc([board('a', ['l'], { width: 800, height: 560 })], [layerNode('l', 'a', nodes.map((n) => n.id)), ...nodes]);

  it.each<[string, unknown[] | null, number | null]>([
    ['as it is', null, null],
    ['after pans beyond its buffer', null, 1700],
    // More changed regions than are drawn one by one.
    ['with a batch of many moved shapes landing while it is painted', [{ type: 'translateNodes', ids: Array.from({ length: 60 }, (_, i) => `s${1000 + i * 7}`), dx: 9, dy: 4 }], null],
    [
      'with edits landing while it is painted',
      [
        { type: 'updateNode', id: 's1500', props: { fill: '#000000' } },
        { type: 'translateNodes', ids: ['s1501', 's2002'], dx: 30, dy: 12 },
        { type: 'deleteNodes', ids: ['s1502'] },
        { type: 'reorderNodes', ids: ['s40'], to: 'front' },
      ],
      null,
    ],
  ])('ends in the pixels a paint at once gives, %s', async (_label, edit, panBy) => {
    const page = await openPage(large(), 1, { width: 800, height: 600 });
    await call(page, 'setZoom', 1);
    await call(page, 'setCenter', 400, 300);
    await call(page, 'render');
    const result = await call<{ drawingAtFirst: boolean; drawingAtEdit: boolean; drawn: boolean; tasks: number; partShown: boolean; differing: number; painted: number }>(page, 'slicedPaint', edit, panBy);
    expect(result.drawingAtFirst).toBe(true);
    // The scene built, its paint under way.
    expect(result.drawingAtEdit).toBe(true);
    expect(result.drawn).toBe(true);
    // Finished in later tasks, the page answering between them (how many depends on the machine's speed).
    expect(result.tasks).toBeGreaterThan(0);
    expect(result.painted).toBeGreaterThan(100_000);
    expect(result.differing).toBe(0);
    await page.context().close();
  });

  // Regions of a batch meeting thousands of items are drawn aside over tasks and copied in whole.
  it.each<[string, unknown[]]>([
    ['many shapes moved and deleted', [
      { type: 'translateNodes', ids: Array.from({ length: 80 }, (_, i) => `s${i * 41}`), dx: 17, dy: -11 },
      { type: 'deleteNodes', ids: Array.from({ length: 30 }, (_, i) => `s${i * 97 + 5}`) },
    ]],
    ['a batch of new shapes on top', Array.from({ length: 60 }, (_, i) => ({ type: 'createShape', parentId: 'l', shape: { type: 'rect', x: (i % 12) * 64 + 7, y: Math.floor(i / 12) * 100 + 20, width: 30, height: 40, fill: '#000000', stroke: null } }))],
  ])('ends a redraw of %s on the whole scene in the pixels of a whole redraw, within the anti-aliasing at its edges', async (_label, batch) => {
    const page = await openPage(large(), 1, { width: 800, height: 600 });
    await call(page, 'setZoom', 1);
    await call(page, 'setCenter', 400, 300);
    await call(page, 'render');
    expect(await call(page, 'untilSettled')).toEqual({ settled: true });
    await call(page, 'apply', batch);
    await call(page, 'render');
    expect(await call(page, 'untilSettled')).toEqual({ settled: true });
    // Drawn under a clip, edges crossing the region's border are anti-aliased some levels apart
    // from a whole redraw's; a stale or missing shape would differ by far more.
    const { differing, total, largest } = await call<{ differing: number; total: number; largest: number }>(page, 'compareWithWholeRedraw');
    expect(differing / total).toBeLessThan(0.002);
    expect(largest).toBeLessThanOrEqual(64);
    await page.context().close();
  });

  const texts = Array.from({ length: 600 }, (_, i) => ({
    ...base, id: `t${i}`, name: `t${i}`, parentId: 'l', type: 'text', x: (i % 30) * 26 + 3, y: Math.floor(i / 30) * 27 + 3, width: 24, height: 14, rotation: i % 7 === 0 ? 15 : 0, sizing: 'fixed',
    content: `字${i % 50}`, fontFamily: 'sans-serif', fontWeight: 400, fontSize: 9, lineHeight: 1.5, letterSpacing: 0, align: 'left', fill: '#202020', opacity: 1,
  }));
  const mixed = (extra: ({ id: string } & Record<string, unknown>)[] = []) => {
    const all = [...nodes, ...texts, ...extra];
    return doc([board('a', ['l'], { width: 800, height: 560 })], [layerNode('l', 'a', all.map((n) => n.id)), ...all]);
  };
  type NodePaintResult = { pendingWhenPainted: number; sceneWhenPainted: string; afterChange: { painted: boolean; blank: boolean } | null; drawn: boolean; pictureDiffering: number | null; differing: number; painted: number };

  it.each<[string, unknown[] | null, number | null]>([
    ['as it is', null, null],
    ['with an edit landing once they are on show', [{ type: 'updateNode', id: 's1500', props: { fill: '#000000' } }, { type: 'translateNodes', ids: ['s1501', 't40'], dx: 30, dy: 12 }, { type: 'deleteNodes', ids: ['s1502'] }], null],
    ['with a pan away and back once they are on show', null, 1700],
  ])('shows a plain document from its nodes before its items exist, the very pixels drawn after, %s', async (_label, edit, panBy) => {
    const page = await openPage(mixed(), 1, { width: 800, height: 600 });
    await call(page, 'setZoom', 1);
    await call(page, 'setCenter', 400, 300);
    await call(page, 'render');
    const result = await call<NodePaintResult>(page, 'nodePaint', edit, panBy);
    // Whole on screen while items were still to build: the view says it is still drawing.
    expect(result.pendingWhenPainted).toBeGreaterThan(0);
    expect(result.sceneWhenPainted).toBe('drawing');
    // Nothing of the old pixels stays after a change: the view is cleared until painted anew.
    if (result.afterChange) expect(result.afterChange).toEqual({ painted: false, blank: true });
    expect(result.drawn).toBe(true);
    // The pixels shown before the items existed are those shown once drawn (when still on show by then).
    if (result.pictureDiffering !== null) expect(result.pictureDiffering).toBe(0);
    expect(result.painted).toBeGreaterThan(100_000);
    expect(result.differing).toBe(0);
    await page.context().close();
  });

  it('paints a document from its nodes only while its first build goes on: a later batch is built and drawn from items', async () => {
    const page = await openPage(mixed(), 1, { width: 800, height: 600 });
    await call(page, 'setZoom', 1);
    await call(page, 'setCenter', 400, 300);
    await call(page, 'render');
    const batch = Array.from({ length: 2500 }, (_, i) => ({ type: 'createShape', parentId: 'l', shape: { type: 'rect', x: (i % 50) * 16 + 2, y: Math.floor(i / 50) * 11 + 2, width: 9, height: 7, fill: '#000000', stroke: null } }));
    const result = await call<{ before: number; after: number; pendingAfterBatch: number; drawn: boolean; differing: number; largest: number }>(page, 'batchAfterDrawn', batch);
    expect(result.before).toBeGreaterThan(0);
    // Built in slices, with no picture of the whole document painted again for it.
    expect(result.pendingAfterBatch).toBeGreaterThan(0);
    expect(result.after).toBe(0);
    expect(result.drawn).toBe(true);
    expect(result.differing / (800 * 600)).toBeLessThan(0.002);
    expect(result.largest).toBeLessThanOrEqual(64);
    await page.context().close();
  });

  it('leaves a document with a blurred shape to the items', async () => {
    const blurred = { ...rectNode('blurred', 'l', 40, 40, 30, 30, { fill: '#E5484D', stroke: null }), blur: 4 };
    const page = await openPage(mixed([blurred]), 1, { width: 800, height: 600 });
    await call(page, 'setZoom', 1);
    await call(page, 'setCenter', 400, 300);
    await call(page, 'render');
    const result = await call<NodePaintResult>(page, 'nodePaint', null, null);
    // First whole once drawn (its blur raster arrives later than a fresh paint's, so pixels are not compared).
    expect(result.pendingWhenPainted).toBe(0);
    expect(result.sceneWhenPainted).toBe('drawn');
    await page.context().close();
  });

  it('paints a small scene whole within the render that asks for it', async () => {
    const few = nodes.slice(0, 300);
    const page = await openPage(doc([board('a', ['l'], { width: 800, height: 560 })], [layerNode('l', 'a', few.map((n) => n.id)), ...few]), 1, { width: 800, height: 600 });
    await call(page, 'setZoom', 1);
    await call(page, 'setCenter', 400, 300);
    await call(page, 'render');
    const result = await call<{ drawingAtFirst: boolean; drawn: boolean; tasks: number; differing: number; painted: number }>(page, 'slicedPaint', null);
    expect(result).toMatchObject({ drawingAtFirst: false, drawn: true, tasks: 0, differing: 0 });
    expect(result.painted).toBeGreaterThan(10_000);
    await page.context().close();
  });
});

describe('drawing scene items', () => {
  const stroke = (width: number) => ({ color: '#1B2B4B', width });
  const path = (id: string, contours: object[], extra: object = {}) => ({ ...base, id, name: id, parentId: 'l', type: 'path', fill: '#8E44AD', stroke: stroke(5), opacity: 1, contours, ...extra });
  const curve = { closed: true, anchors: [{ x: 20, y: 20 }, { x: 300, y: 60, out: { x: 40, y: 50 } }, { x: 120, y: 200, in: { x: -60, y: 0 } }] };
  const hole = { closed: true, anchors: [{ x: 90, y: 70 }, { x: 160, y: 70 }, { x: 160, y: 120 }, { x: 90, y: 120 }] };
  const cases: [string, { id: string } & Record<string, unknown>][] = [
    ['a rect with fill and stroke', rectNode('rect', 'l', 10.3, 20.6, 200, 120, { stroke: stroke(3) })],
    ['a rounded, rotated rect', rectNode('round', 'l', 40, 30, 220, 140, { cornerRadius: 24, rotation: 33, stroke: stroke(7) })],
    ['an ellipse with a thick stroke', ellipseNode('ellipse', 'l', 20, 10, 250, 150, { stroke: stroke(9) })],
    ['a transparent fill alone', ellipseNode('faint', 'l', 20, 10, 250, 150, { opacity: 0.55 })],
    ['a transparent stroke alone', rectNode('outline', 'l', 20, 10, 250, 150, { fill: null, stroke: stroke(6), opacity: 0.4 })],
    ['transparency over fill and stroke', rectNode('both', 'l', 20, 10, 250, 150, { stroke: stroke(6), opacity: 0.6, rotation: 12 })],
    ['a gradient', rectNode('gradient', 'l', 20, 10, 250, 150, { fill: { type: 'linear', angle: 30, stops: [{ offset: 0, color: '#FF0000', opacity: 1 }, { offset: 1, color: '#0000FF', opacity: 0.5 }] } })],
    ['an open curve, stroke alone', path('open', [{ ...curve, closed: false }], { fill: null })],
    ['a closed curve with a sharp corner', path('curve', [curve])],
    ['contours with a hole', path('holed', [{ ...curve, anchors: [{ x: 60, y: 40 }, { x: 200, y: 40 }, { x: 200, y: 160 }, { x: 60, y: 160 }] }, hole])],
  ];

  // Plain shapes skip paper.js's own drawing; they must come out in exactly its pixels.
  it('draws every kind of shape in the very pixels paper.js draws it in', async () => {
    const nodes = cases.map(([, node]) => node);
    const page = await openPage(doc([board('a', ['l'], { width: 400, height: 300 })], [layerNode('l', 'a', nodes.map((n) => n.id)), ...nodes]));
    await call(page, 'render');
    const result = await call<Record<string, { differing: number; painted: number }>>(page, 'compareItemDrawing', nodes.map((n) => n.id));
    for (const [label, node] of cases) {
      expect(result[node.id].differing, label).toBe(0);
      expect(result[node.id].painted, label).toBeGreaterThan(1000);
    }
    await page.context().close();
  });
});

describe('leaving the view alone', () => {
  // Repainting a whole view costs WebKit tens of milliseconds before its next frame; a render
  // that would show the very pixels on show skips it, and only then.
  it('repaints only when the scene pixels or the editing marks on show would change', async () => {
    const nodes = Array.from({ length: 40 }, (_, i) => rectNode(`s${i}`, 'l', (i % 8) * 45, Math.floor(i / 8) * 55, 40, 50, { stroke: { color: '#1B2B4B', width: 3 } }));
    const page = await openPage(doc([board('a', ['l'], { width: 400, height: 300 })], [layerNode('l', 'a', nodes.map((n) => n.id)), ...nodes]));
    await call(page, 'setZoom', 1.5);
    await call(page, 'setCenter', 200, 150);
    await call(page, 'render');
    expect(await call(page, 'untilDetailed')).toMatchObject({ detailed: true });
    await call(page, 'render');
    const copies = async (step: () => Promise<unknown>) => {
      const before = await call<number>(page, 'viewCopies');
      await step();
      return (await call<number>(page, 'viewCopies')) - before;
    };
    const steps: [string, () => Promise<unknown>, boolean][] = [
      ['the same render again', () => call(page, 'render'), false],
      ['a selection shown', () => call(page, 'render', { selection: ['s3'], showHandles: true }), true],
      ['the selection again', () => call(page, 'render', { selection: ['s3'], showHandles: true }), true],
      ['the selection gone', () => call(page, 'render'), true],
      ['nothing selected again', () => call(page, 'render'), false],
      ['an edit', () => call(page, 'apply', [{ type: 'updateNode', id: 's5', props: { fill: '#000000' } }]).then(() => call(page, 'render')), true],
      ['a pan', () => call(page, 'panBy', 7, 3).then(() => call(page, 'render')), true],
      ['a resize to the same size, which clears the view', () => call(page, 'resize', 800, 600).then(() => call(page, 'render')), true],
    ];
    for (const [label, step, repaints] of steps) {
      const drawn = await copies(step);
      if (repaints) expect(drawn, label).toBeGreaterThan(0);
      else expect(drawn, label).toBe(0);
    }
    expect((await call<{ differing: number; total: number }>(page, 'compareWithDirectDraw', 24)).differing / (800 * 600)).toBeLessThan(0.002);
    await page.context().close();
  });
});

describe('redrawing a rested zoom over several frames', () => {
  // Shapes large enough to cross many tile edges, with thick strokes, rotation, a gradient, a
  // curved path, a clip group, a text, transparency and a blur, on two artboards.
  function slicedScene({ blur = true } = {}) {
    const nodes: ({ id: string } & Record<string, unknown>)[] = [];
    for (let i = 0; i < 120; i++) {
      const make = i % 3 === 0 ? ellipseNode : rectNode;
      nodes.push(
        make(`s${i}`, 'l', (i % 12) * 130 - 20, Math.floor(i / 12) * 110 - 15, 150 + (i % 5) * 23, 90 + (i % 4) * 17, {
          fill: i % 11 === 0 ? { type: 'linear', angle: 30, stops: [{ offset: 0, color: '#FF0000', opacity: 1 }, { offset: 1, color: '#0000FF', opacity: 0.5 }] } : ['#4A90D9', '#E5484D', '#3E8E2E', '#F5A623'][i % 4],
          stroke: i % 2 === 0 ? { color: '#1B2B4B', width: 7 } : null,
          rotation: i % 7 === 0 ? 33 : 0,
          opacity: i % 5 === 0 ? 0.55 : 1,
        }),
      );
    }
    nodes.push(
      { ...base, id: 'p', name: 'p', parentId: 'l', type: 'path', fill: '#8E44AD', stroke: { color: '#000000', width: 5 }, opacity: 0.8,
        contours: [{ closed: true, anchors: [{ x: 100, y: 100 }, { x: 1300, y: 200, out: { x: 300, y: 400 } }, { x: 600, y: 1000, in: { x: -200, y: 0 } }] }] },
      { ...base, id: 'g', name: 'g', parentId: 'l', type: 'group', children: ['gc', 'gm'], clipMaskId: 'gm' },
      rectNode('gc', 'g', 400, 300, 700, 500, { fill: '#000000' }),
      ellipseNode('gm', 'g', 450, 320, 600, 460),
      { ...base, id: 't', name: 't', parentId: 'l', type: 'text', x: 200, y: 500, width: 600, height: 60, rotation: 12, sizing: 'autoWidth', content: '見出しのテキスト', fontFamily: 'Zen Kaku Gothic New', fontWeight: 700, fontSize: 48, lineHeight: 1.5, letterSpacing: 0, align: 'left', fill: '#202020', opacity: 1 },
      ...(blur ? [rectNode('b', 'l', 700, 250, 300, 200, { blur: 12, fill: '#00AA55' })] : []),
      rectNode('r2', 'l2', 20, 20, 300, 300, { fill: '#F5A623', stroke: { color: '#1B2B4B', width: 9 }, rotation: 20 }),
    );
    const layerChildren = nodes.filter((n) => n.parentId === 'l').map((n) => n.id);
    return doc(
      [board('a', ['l'], { width: 1600, height: 1200 }), board('a2', ['l2'], { x: 1700, y: 0, width: 600, height: 600 })],
      [layerNode('l', 'a', layerChildren), layerNode('l2', 'a2', ['r2']), ...nodes],
    );
  }

  const steps: [string, (page: Page) => Promise<void>][] = [
    ['nothing else happens', async () => {}],
    [
      'a pan within the buffer lands while it is drawn',
      async (page) => {
        await call(page, 'panBy', -31, 17);
        await call(page, 'render');
      },
    ],
    [
      'an edit lands while it is drawn',
      async (page) => {
        await call(page, 'apply', [
          { type: 'updateNode', id: 's40', props: { fill: '#000000' } },
          { type: 'translateNodes', ids: ['s41'], dx: 60, dy: 35 },
        ]);
        await call(page, 'render');
      },
    ],
    [
      'edits land at every frame until it is done',
      async (page) => {
        // A fill, a move and a restack in turn: none of them may start the redraw over.
        const batches = [
          [{ type: 'updateNode', id: 's40', props: { fill: '#000000' } }],
          [{ type: 'translateNodes', ids: ['s41'], dx: 3, dy: 2 }],
          [{ type: 'reorderNodes', ids: ['s52'], to: 'front' }],
          [{ type: 'updateNode', id: 's40', props: { fill: '#FFFFFF' } }],
        ];
        expect(await call(page, 'editEveryFrame', batches, 1500)).toMatchObject({ detailed: true });
      },
    ],
    [
      'the zoom moves again before it is done',
      async (page) => {
        await call(page, 'zoomAt', 1 / 1.2, 500, 260);
        await call(page, 'render');
      },
    ],
  ];

  // The first frame is drawn straight into the view, every item (those beyond the buffer too)
  // and no bounds found; the buffer follows in idle tasks and is painted over it. Without a blur
  // no render follows the first, so what is compared is what the view ends with on its own.
  it.each([1, 2])('ends its first frame, drawn before it knows where items lie, in the pixels of a whole redraw (pixel ratio %s)', async (ratio) => {
    const page = await openPage(slicedScene({ blur: false }), ratio);
    await call(page, 'setZoom', 1.1);
    await call(page, 'setCenter', 1500, 900);
    await call(page, 'render');
    expect(await call(page, 'untilDetailed', 0)).toMatchObject({ detailed: true });
    // The buffer drawn after it replaces the first frame's pixels once it is whole.
    expect(await call(page, 'untilSettled')).toMatchObject({ settled: true });
    expect(await call(page, 'compareWithWholeRedraw')).toMatchObject({ differing: 0 });
    await page.context().close();
  }, 60_000);

  // A blur raster (or a picture) that arrives while the first buffer is drawn in idle tasks is
  // drawn straight into the view instead of having the buffer finished at once.
  it('draws a raster that arrives during its first buffer straight into the view, and leaves the buffer to its tasks', async () => {
    const page = await openPage(slicedScene(), 1, { width: 800, height: 600 }, 0);
    await call(page, 'setZoom', 1.1);
    await call(page, 'setCenter', 850, 350);
    await call(page, 'render');
    await call(page, 'asyncUpdates', 1);
    expect(await call(page, 'untilSettled', 0)).toMatchObject({ settled: false });
    // The blurred shape's middle, over everything else there, in its colour.
    expect(await call(page, 'pixel', 400, 300)).toEqual([0, 170, 85, 255]);
    expect(await call(page, 'untilSettled')).toMatchObject({ settled: true });
    expect(await call(page, 'compareWithWholeRedraw')).toMatchObject({ differing: 0 });
    await page.context().close();
  }, 60_000);

  it('keeps showing the scaled buffer through an edit while the zoom moves, and ends in the pixels of a whole redraw', async () => {
    const page = await openPage(slicedScene(), 1, { width: 800, height: 600 }, 0);
    await call(page, 'setZoom', 1.1);
    await call(page, 'setCenter', 1500, 900);
    await call(page, 'render');
    await call(page, 'asyncUpdates', 1);
    expect(await call(page, 'untilDetailed')).toMatchObject({ detailed: true });
    // The first buffer whole (the view showed the first frame drawn straight until then), so that the zoom shows it scaled.
    expect(await call(page, 'untilSettled')).toMatchObject({ settled: true });
    await call(page, 'zoomAt', 1.2, 400, 300);
    await call(page, 'render');
    await call(page, 'apply', [{ type: 'updateNode', id: 's94', props: { fill: '#000000' } }]);
    await call(page, 'render');
    // Still the scaled buffer: the edit waits for the redraw at rest instead of forcing one now.
    expect(await call(page, 'untilDetailed', 0)).toMatchObject({ detailed: false });
    expect(await call(page, 'untilDetailed')).toMatchObject({ detailed: true });
    expect(await call(page, 'compareWithWholeRedraw')).toMatchObject({ differing: 0 });
    await page.context().close();
  }, 60_000);

  // With idle periods too (two steps each, between frames), as where the engine has them.
  const cases = [
    ...[1, 2].flatMap((ratio) => steps.map(([label, step]) => [ratio, label, 'frames only', undefined, step] as const)),
    ...steps.map(([label, step]) => [1, label, 'idle periods too', 2, step] as const),
  ];
  it.each(cases)(
    'ends in the pixels of a whole redraw (pixel ratio %s, %s, %s)',
    async (ratio, _label, _idle, idleSteps, step) => {
      // No drawing time per frame: one item a frame, so the redraw spans many frames.
      const page = await openPage(slicedScene(), ratio, { width: 800, height: 600 }, 0, idleSteps);
      await call(page, 'setZoom', 1.1);
      // The view shows the gap between the artboards, where a buffer left uncleared would show.
      await call(page, 'setCenter', 1500, 900);
      await call(page, 'render');
      // The blur raster arrives asynchronously.
      await call(page, 'asyncUpdates', 1);
      expect(await call(page, 'untilDetailed')).toMatchObject({ detailed: true });
      // The first buffer whole (the view showed the first frame drawn straight until then), so that the zoom shows it scaled.
      expect(await call(page, 'untilSettled')).toMatchObject({ settled: true });
      await call(page, 'zoomAt', 1.35, 300, 200);
      await call(page, 'render');
      expect(await call(page, 'untilDetailed', 0)).toMatchObject({ detailed: false });
      // The rest starts the redraw; the first frame after it still shows the scaled buffer.
      const updates = await call<number>(page, 'asyncUpdates', 0);
      await call(page, 'asyncUpdates', updates + 1);
      expect(await call(page, 'untilDetailed', 0)).toMatchObject({ detailed: false });
      await step(page);
      const done = await call<{ detailed: boolean; updates: number }>(page, 'untilDetailed');
      expect(done.detailed).toBe(true);
      expect(await call(page, 'compareWithWholeRedraw')).toMatchObject({ differing: 0 });
      await page.context().close();
    },
    60_000,
  );

  // The scene above: overlapping shapes with strokes, transparency, a clip group, a text and a
  // blur reach across the whole view, so that drawing what lies near the zoom's anchor first
  // would show in the pixels wherever the stacking order slipped.
  it.each([
    ['near the top-left corner', 1, { x: 110, y: 90 }],
    ['near the bottom-right corner', 1, { x: 690, y: 510 }],
    ['at the centre', 2, { x: 400, y: 300 }],
  ] as const)('shows where the zoom was anchored (%s) in its final pixels before the rest, then ends in the pixels of a whole redraw (pixel ratio %s)', async (_label, ratio, at) => {
    const page = await openPage(slicedScene(), ratio, { width: 800, height: 600 }, 0);
    await call(page, 'setZoom', 1.1);
    await call(page, 'setCenter', 1500, 900);
    await call(page, 'render');
    await call(page, 'asyncUpdates', 1);
    expect(await call(page, 'untilDetailed')).toMatchObject({ detailed: true });
    // The first buffer whole (the view showed the first frame drawn straight until then), so that the zoom shows it scaled.
    expect(await call(page, 'untilSettled')).toMatchObject({ settled: true });
    await call(page, 'zoomAt', 1.35, at.x, at.y);
    await call(page, 'render');
    expect(await call(page, 'untilNearDetailed')).toMatchObject({ near: true });
    // Around the anchor the view holds the final pixels from the first frame that says so.
    const near = { x: at.x - 30, y: at.y - 30, width: 60, height: 60 };
    expect(await call(page, 'compareWithWholeRedraw', true, near)).toMatchObject({ differing: 0 });
    expect(await call(page, 'untilDetailed')).toMatchObject({ detailed: true });
    expect(await call(page, 'compareWithWholeRedraw')).toMatchObject({ differing: 0 });
    await page.context().close();
  }, 60_000);
});

describe('view and rasters', () => {
  const blurred = doc([board('a', ['l'])], [layerNode('l', 'a', ['b']), rectNode('b', 'l', 100, 100, 100, 100, { blur: 8, fill: '#000000' })]);

  it.each([
    [2, 1.3, 4],
    [1, 0.01, 0.25],
    [1, 40, 8],
    [1, 1.3, 2],
  ])('at pixel ratio %s and zoom %s blurred shapes are rastered at scale %s', async (ratio, zoom, step) => {
    const page = await openPage(blurred, ratio);
    await call(page, 'setZoom', zoom);
    await call(page, 'render');
    expect(await call(page, 'state')).toMatchObject({ blurStep: step, devicePixelRatio: ratio });
    await page.context().close();
  });

  it('draws a blurred shape once its raster has loaded, with a soft edge', async () => {
    const page = await openPage(blurred);
    await call(page, 'fitTo', 0, 0, 400, 300);
    expect((await call<{ classes: string[] }>(page, 'renderAndProbe', 0, 0, 'b')).classes).toEqual(['Shape']);
    await call(page, 'asyncUpdates', 1);
    expect(await call(page, 'itemClasses', 'b')).toEqual(['Raster', 'Shape']);
    const centre = await call<{ x: number; y: number }>(page, 'worldToView', 150, 150);
    const edge = await call<{ x: number; y: number }>(page, 'worldToView', 100, 150);
    expect((await call<number[]>(page, 'pixel', centre.x, centre.y)).slice(0, 3)).toEqual([0, 0, 0]);
    const soft = (await call<number[]>(page, 'pixel', edge.x, edge.y))[0];
    expect(soft).toBeGreaterThan(60);
    expect(soft).toBeLessThan(200);
    await page.context().close();
  });

  // Rasters made at each doubling on the way would cost the gesture's frames and never show:
  // the view shows the buffer scaled until the zoom rests.
  it('keeps the blur rasters of the scale on show while a zoom moves across a doubling, and makes them anew at rest', async () => {
    const page = await openPage(blurred);
    await call(page, 'setZoom', 0.9);
    await call(page, 'render');
    await call(page, 'asyncUpdates', 1);
    expect(await call(page, 'untilDetailed')).toMatchObject({ detailed: true });
    const before = await call<Record<string, number>>(page, 'itemSerials');
    await call(page, 'zoomAt', 1.25, 400, 300);
    await call(page, 'render');
    expect(await call(page, 'state')).toMatchObject({ blurStep: 1 });
    expect((await call<Record<string, number>>(page, 'itemSerials')).b).toBe(before.b);
    expect(await call(page, 'untilDetailed')).toMatchObject({ detailed: true });
    expect(await call(page, 'state')).toMatchObject({ blurStep: 2 });
    expect(await call(page, 'itemClasses', 'b')).toEqual(['Raster', 'Shape']);
    expect(await call(page, 'compareWithWholeRedraw')).toMatchObject({ differing: 0 });
    await page.context().close();
  });

  it('keeps zooming within 0.02 to 64 while fitting may leave it', async () => {
    const page = await openPage(blurred);
    await call(page, 'setZoom', 30);
    expect(await call(page, 'zoomAt', 10, 400, 300)).toBe(64);
    expect(await call(page, 'zoomAt', 1e-6, 400, 300)).toBeCloseTo(0.02, 12);
    await call(page, 'fitTo', 0, 0, 1e6, 1e6);
    expect((await call<{ zoom: number }>(page, 'state')).zoom).toBeCloseTo(0.00054, 9);
    await page.context().close();
  });

  it('draws the placeholder of an image until its picture has decoded, without a document change', async () => {
    const assets = { px: pngAsset(4, 4, () => [0, 128, 0, 255]) };
    const page = await openPage(doc([board('a', ['l'])], [layerNode('l', 'a', ['i']), imageNode('i', 'l', 'px', 0, 0, 200, 200)], { assets }));
    expect((await call<{ pixel: number[] }>(page, 'renderAndProbe', 100, 100, 'i')).pixel).toEqual([235, 235, 235, 255]);
    // The view renders again on the renderer's asynchronous update; the document is the same.
    await call(page, 'asyncUpdates', 1);
    expect(await call<number[]>(page, 'pixel', 100, 100)).toEqual([0, 128, 0, 255]);
    await page.context().close();
  });

  // Many pictures, larger than they are drawn, two of them the same asset and one rotated: the
  // first frame shows placeholders, the pictures load after it and are drawn as they decode.
  it.each([1, 2])('ends with every picture drawn, in the pixels of a scene whose pictures were decoded first (pixel ratio %s)', async (ratio) => {
    const ids = Array.from({ length: 12 }, (_, i) => i);
    const assets = Object.fromEntries(ids.map((i) => [`p${i}`, pngAsset(240, 160, (x, y) => [(x * (i + 1)) % 256, (y * 3 + i * 20) % 256, (x + y + i * 40) % 256, 255])]));
    // The rotated one stays inside its cell: where a region redraw's clip cuts through a rotated
    // picture, the engine may anti-alias its edge a level or two differently.
    const images = ids.map((i) => (i === 5 ? imageNode('i5', 'l', 'p5', 115, 110, 60, 40, { rotation: 25 }) : imageNode(`i${i}`, 'l', `p${i % 11}`, (i % 4) * 95 + 5, Math.floor(i / 4) * 95 + 5, 90, 60)));
    const page = await openPage(doc([board('a', ['l'])], [layerNode('l', 'a', images.map((n) => n.id)), ...images], { assets }), ratio);
    await call(page, 'fitTo', 0, 0, 400, 300);
    expect((await call<{ classes: string[] }>(page, 'renderAndProbe', 0, 0, 'i0')).classes).not.toContain('Raster');
    expect(await call(page, 'untilPicturesDrawn')).toEqual({ drawn: 12, total: 12, detailed: true });
    expect(await call(page, 'compareWithPicturesDecodedFirst')).toMatchObject({ differing: 0, pictures: 11 });
    await page.context().close();
  }, 60_000);

  it('shows a distorted image through the affine approximation, then its warp', async () => {
    const assets = { px: pngAsset(8, 8, (x) => [x * 30, 0, 255 - x * 30, 255]) };
    const corners = [
      { x: 20, y: 10 },
      { x: 180, y: 40 },
      { x: 160, y: 190 },
      { x: 10, y: 150 },
    ];
    const page = await openPage(doc([board('a', ['l'])], [layerNode('l', 'a', ['i']), imageNode('i', 'l', 'px', 0, 0, 200, 200, { corners })], { assets }));
    await call(page, 'render');
    await call(page, 'asyncUpdates', 1);
    expect(await call(page, 'itemClasses', 'i')).toEqual(['Path', 'Raster']);
    const affine = await call<{ x: number; width: number }>(page, 'childBounds', 'i', 1);
    // The warp follows 150 ms after the last change.
    await call(page, 'asyncUpdates', 2);
    const warped = await call<{ x: number; y: number; width: number; height: number }>(page, 'childBounds', 'i', 1);
    expect(warped.x).toBeCloseTo(10, 0);
    expect(warped.y).toBeCloseTo(10, 0);
    expect(warped.width).toBeCloseTo(170, 0);
    expect(affine).not.toEqual(warped);
    await page.context().close();
  });
});

it('renders a whole scene with a selection', async () => {
  const assets = { photo: pngAsset(24, 16, (x, y) => [x * 10, 120 + y * 8, 200 - x * 6, 255]) };
  const star = {
    closed: true,
    anchors: Array.from({ length: 10 }, (_, i) => {
      const r = i % 2 === 0 ? 50 : 22;
      const a = (Math.PI * 2 * i) / 10 - Math.PI / 2;
      return { x: 290 + r * Math.cos(a), y: 80 + r * Math.sin(a) };
    }),
  };
  const scene = doc(
    [
      board('a1', ['l1'], { name: '表紙', status: 'adopted', note: 'メモ', print: { mmPerUnit: 0.5, bleedMm: 3, safeMm: 5 } }),
      board('a2', ['l2'], { name: '参考資料', kind: 'reference', x: 440, width: 220 }),
    ],
    [
      layerNode('l1', 'a1', ['r1', 'e1', 'p1', 'b1', 'g1', 'i1', 't1']),
      layerNode('l2', 'a2', ['i2']),
      rectNode('r1', 'l1', 30, 40, 150, 90, {
        rotation: 12,
        cornerRadius: 14,
        fill: { type: 'linear', angle: 0, stops: [{ offset: 0, color: '#4F86F7', opacity: 1 }, { offset: 1, color: '#7A5AF8', opacity: 0.8 }] },
        stroke: { color: '#1B2B4B', width: 3 },
      }),
      ellipseNode('e1', 'l1', 220, 160, 120, 90, {
        fill: { type: 'radial', cx: 0.5, cy: 0.5, r: 0.5, stops: [{ offset: 0, color: '#FFD166', opacity: 1 }, { offset: 1, color: '#EF476F', opacity: 1 }] },
      }),
      { ...base, id: 'p1', name: 'p1', parentId: 'l1', type: 'path', contours: [star], fill: '#06D6A0', stroke: { color: '#073B4C', width: 2 }, opacity: 0.9 },
      rectNode('b1', 'l1', 40, 180, 80, 60, { blur: 6, fill: '#118AB2' }),
      { ...base, id: 'g1', name: 'g1', parentId: 'l1', type: 'group', children: ['s1', 's2', 'm1'], clipMaskId: 'm1' },
      rectNode('s1', 'g1', 140, 200, 60, 80, { fill: '#EF476F' }),
      rectNode('s2', 'g1', 170, 200, 60, 80, { fill: '#FFD166' }),
      ellipseNode('m1', 'g1', 140, 210, 90, 60),
      imageNode('i1', 'l1', 'photo', 300, 230, 72, 48, { rotation: -8 }),
      {
        ...base, id: 't1', name: 't1', parentId: 'l1', type: 'text', x: 30, y: 140, width: 200, height: 30, rotation: 0, sizing: 'autoWidth',
        content: '見出し Title', fontFamily: 'Noto Sans CJK JP', fontWeight: 700, fontSize: 22, lineHeight: 1.3, letterSpacing: 0, align: 'left', fill: '#1B2B4B', opacity: 1,
      },
      imageNode('i2', 'l2', 'photo', 20, 20, 180, 120, {
        corners: [{ x: 30, y: 30 }, { x: 190, y: 10 }, { x: 200, y: 150 }, { x: 20, y: 120 }],
      }),
    ],
    {
      assets,
      guides: [{ id: 'gd', kind: 'thirds', x: 0, y: 0, width: 400, height: 300, corner: 'topLeft', visible: true, locked: false }],
      sequences: [{ id: 'sq', name: '冊子', items: [{ artboardIds: ['a1'] }] }],
    },
  );
  const page = await openPage(scene, 1, { width: 900, height: 560 });
  await call(page, 'fitTo', -10, -40, 690, 360);
  await call(page, 'render', { selection: ['r1'], showHandles: true, guidesShown: true });
  // The photo, the blur raster and the warp arrive asynchronously.
  await call(page, 'asyncUpdates', 4, 3000);
  // On a busy machine they may come later than that: each is waited for, at most 20 s.
  await expect.poll(() => call(page, 'itemClasses', 'b1'), { timeout: 20_000 }).toEqual(['Raster', 'Shape']);
  await expect.poll(() => call(page, 'itemClasses', 'i1'), { timeout: 20_000 }).toEqual(['Shape', 'Raster']);
  const out = join(here, '../../test-results/canvas-renderer.png');
  mkdirSync(dirname(out), { recursive: true });
  await page.screenshot({ path: out });
  await page.context().close();
});
