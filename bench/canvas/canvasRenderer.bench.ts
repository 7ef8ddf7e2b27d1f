// Frame times of the canvas renderer in headless Chromium on a 10,000-node document (rects,
// ellipses, paths, texts, clip groups and a few blurred shapes on ten artboards): the first full
// render, panning and zooming with every artboard in view and with one artboard filling the view,
// and the redraw after a one-node edit. Beside it, the same items built from nothing and drawn by
// plain paper.js on every frame. Each frame is timed from the scene update to the end of
// rasterising. Prints the figures and writes them to bench/results/canvas.txt; timings never fail it.
// Run through bench/canvas/run.sh (or from ui/: npx vitest bench --run --root .. bench/canvas/canvasRenderer.bench.ts).

import { mkdirSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser } from '../../ui/node_modules/playwright-core';
import { build, type Rollup } from '../../ui/node_modules/vite';
import { afterAll, beforeAll, bench, describe } from '../../ui/node_modules/vitest';

const here = dirname(fileURLToPath(import.meta.url));
const TOTAL = 10_000;
const WIDTH = 1280;
const HEIGHT = 800;
const FRAMES = 240;
const EDITS = 200;
const GESTURES = 8;
const FRAME_TARGET_MS = 16.7;
const EDIT_TARGET_MS = 4;
const DETAIL_TARGET_MS = 300;

interface Figures {
  frames: number;
  medianMs: number;
  p95Ms: number;
  maxMs: number;
}

let browser: Browser | undefined;
let results: Record<string, unknown> = {};

function row(label: string, f: Figures, target?: number, by: 'median' | 'p95' = 'median'): string {
  const judged = by === 'median' ? f.medianMs : f.p95Ms;
  const verdict = target === undefined ? '' : `   target ${by === 'p95' ? 'p95 ' : ''}< ${target} ms: ${judged < target ? 'meets' : 'misses'} (${(judged / target).toFixed(2)} of target)`;
  return `  ${label.padEnd(44)} median ${f.medianMs.toFixed(2).padStart(7)} ms   p95 ${f.p95Ms.toFixed(2).padStart(7)} ms   max ${f.maxMs.toFixed(2).padStart(7)} ms   (${f.frames} frames)${verdict}`;
}

function report(r: Record<string, unknown>): string {
  const f = (key: string) => r[key] as Figures;
  const ratio = (ours: string, theirs: string) => `  ${'ratio retained / from scratch, ' + ours.replace(/_/g, ' ')}: ${(f(ours).medianMs / f(theirs).medianMs).toFixed(3)}`;
  return [
    'Canvas renderer: frame times in headless Chromium (software canvas, --disable-gpu)',
    `Machine: ${cpus()[0]?.model ?? '?'} × ${cpus().length}, load ${loadavg()[0].toFixed(2)}, Node ${process.version}, view ${WIDTH} × ${HEIGHT} px at pixel ratio 1`,
    `Document: ${r.nodes as number} nodes on 10 artboards of 1000 × 1000 (rects, ellipses, paths, texts, clip groups, 20 blurred rects)`,
    '"all": every artboard in view (zoom about 0.1, every item drawn); "board": one artboard fills the view.',
    'The renderer paints from its scene raster: a pan copies it and draws the strips that came into view, an edit',
    'redraws the changed regions, a zoom shows it scaled until the zoom rests (100 ms), then draws it anew over',
    'animation frames (a jump beyond ×4 or out of its coverage draws the view anew at once). The reference runs',
    'after the renderer, with the page already warm, and once more in a fresh page for its first frame.',
    '',
    'Retained renderer (render, which updates the scene and paints, then rasterise)',
    `  first full render (renderer made, all items built and drawn): ${(r.firstRenderMs as number).toFixed(1)} ms`,
    row('pan, all artboards', f('pan_all'), FRAME_TARGET_MS),
    row('zoom, all artboards', f('zoom_all'), FRAME_TARGET_MS),
    row('pan, one artboard', f('pan_board'), FRAME_TARGET_MS),
    row('zoom, one artboard', f('zoom_board'), FRAME_TARGET_MS),
    row('full redraw (zoom jump ×5 and back), all', f('settle_all')),
    row('full redraw (zoom jump ×5 and back), one', f('settle_board')),
    row('one-node edit, one artboard (whole frame)', f('editFrame'), EDIT_TARGET_MS),
    '',
    `Zooms coming to rest, driven by animation frames (${GESTURES} gestures of 16 steps of ×1.03 per view, alternately in and out):`,
    'frame gaps over the gestures and their rests, and the time from the last step to full detail.',
    'Redraw at rest spread over frames (8 ms of drawing per frame) against the same redraw in one go.',
    ...['all', 'board'].flatMap((name) => [
      row(`spread, ${name}: frame gaps`, f(`rest_sliced_${name}_gaps`), FRAME_TARGET_MS, 'p95'),
      row(`spread, ${name}: full detail after rest`, f(`rest_sliced_${name}_detail`), DETAIL_TARGET_MS, 'p95'),
      row(`one go, ${name}: frame gaps`, f(`rest_onego_${name}_gaps`), FRAME_TARGET_MS, 'p95'),
      row(`one go, ${name}: full detail after rest`, f(`rest_onego_${name}_detail`), DETAIL_TARGET_MS, 'p95'),
      `  p95 frame gap spread / one go, ${name}: ${(f(`rest_sliced_${name}_gaps`).p95Ms / f(`rest_onego_${name}_gaps`).p95Ms).toFixed(3)}`,
    ]),
    '',
    'Reference: plain paper.js, every item built from nothing and drawn each frame',
    `  first frame, page warm from the renderer's run: ${(r.referenceFirstMs as number).toFixed(1)} ms`,
    `  first frame in a fresh page (scope set up included, as for the renderer): ${(r.referenceColdFirstMs as number).toFixed(1)} ms`,
    row('pan, all artboards', f('reference_pan_all')),
    row('zoom, all artboards', f('reference_zoom_all')),
    row('pan, one artboard', f('reference_pan_board')),
    row('zoom, one artboard', f('reference_zoom_board')),
    '',
    `  first frame ratio retained / from scratch, both in a fresh page: ${((r.firstRenderMs as number) / (r.referenceColdFirstMs as number)).toFixed(3)}`,
    `  first frame ratio retained / from scratch warm: ${((r.firstRenderMs as number) / (r.referenceFirstMs as number)).toFixed(3)}`,
    ratio('pan_all', 'reference_pan_all'),
    ratio('zoom_all', 'reference_zoom_all'),
    ratio('pan_board', 'reference_pan_board'),
    ratio('zoom_board', 'reference_zoom_board'),
    '',
  ].join('\n');
}

beforeAll(async () => {
  const output = (await build({
    configFile: false,
    logLevel: 'silent',
    root: resolve(here, '../../ui'),
    build: { write: false, minify: false, lib: { entry: join(here, 'canvasBenchEntry.ts'), formats: ['iife'], name: 'vdCanvasBench' } },
  })) as Rollup.RollupOutput[];
  browser = await chromium.launch({
    executablePath: process.env.VD_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run', '--disable-sync'],
  });
  const page = await browser.newPage({ viewport: { width: WIDTH, height: HEIGHT }, deviceScaleFactor: 1 });
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.setContent('<!doctype html><html><body style="margin:0"></body></html>');
  await page.addScriptTag({ content: output[0].output[0].code });
  results = await page.evaluate(
    (options) => (globalThis as unknown as { __vdBench: { runBench(o: unknown): Promise<Record<string, unknown>> } }).__vdBench.runBench(options),
    { total: TOTAL, width: WIDTH, height: HEIGHT, frames: FRAMES, edits: EDITS, gestures: GESTURES },
  );
  // The reference's first frame once more, in a fresh page like the renderer's (scope set up included).
  const cold = await browser.newPage({ viewport: { width: WIDTH, height: HEIGHT }, deviceScaleFactor: 1 });
  await cold.setContent('<!doctype html><html><body style="margin:0"></body></html>');
  await cold.addScriptTag({ content: output[0].output[0].code });
  results.referenceColdFirstMs = await cold.evaluate(
    (options) => (globalThis as unknown as { __vdBench: { referenceFirstFrame(o: unknown): number } }).__vdBench.referenceFirstFrame(options),
    { total: TOTAL, width: WIDTH, height: HEIGHT },
  );
  await cold.close();
  const text = report(results);
  process.stdout.write(`\n${text}\n`);
  const out = resolve(here, '../results');
  mkdirSync(out, { recursive: true });
  writeFileSync(join(out, 'canvas.txt'), text);
}, 600_000);

afterAll(async () => {
  await browser?.close();
});

describe('canvas renderer', () => {
  // The figures come from the page run above; this entry only keeps vitest's bench runner happy.
  bench('report written', () => {
    if (Object.keys(results).length === 0) throw new Error('no figures');
  }, { iterations: 1, time: 0 });
});
