// Frame times of the canvas renderer in headless Chromium on a 10,000-node document (rects,
// ellipses, paths, texts, clip groups and a few blurred shapes on ten artboards): the first full
// render, panning and zooming with every artboard in view and with one artboard filling the view,
// and the redraw after a one-node edit. Beside it, the same items built from nothing and drawn by
// plain paper.js on every frame. Each frame is timed from the scene update to the end of
// rasterising. The same page side runs again in a bare WebKitGTK window (webkitRunner.cpp, under
// Xvfb) when g++, the WebKitGTK 4.1 headers and xvfb-run are there (VD_CANVAS_WEBKIT=0 skips it).
// First frames are measured in fresh pages, the renderer's and the reference's alternately.
// Prints the figures and writes them to bench/results/canvas.txt; timings never fail it.
// Run through bench/canvas/run.sh (or from ui/: npx vitest bench --run --root .. bench/canvas/canvasRenderer.bench.ts).
// VD_CANVAS_REST_ONLY=1 measures only the zooms coming to rest (a quick run, for comparing builds).
// Beside them, the engine's own frame gaps in a page with no scene (what its frames cost without us).

import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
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
/** Fresh pages per side for the first frame. */
const FIRST_FRAME_ROUNDS = 11;
const REST_ONLY = process.env.VD_CANVAS_REST_ONLY === '1';

interface Figures {
  frames: number;
  medianMs: number;
  p95Ms: number;
  maxMs: number;
}

let browser: Browser | undefined;
let results: Record<string, unknown> = {};
let webkitResults: Record<string, unknown> | null = null;
let webkitNote = '';

function row(label: string, f: Figures, target?: number, by: 'median' | 'p95' = 'median'): string {
  const judged = by === 'median' ? f.medianMs : f.p95Ms;
  const verdict = target === undefined ? '' : `   target ${by === 'p95' ? 'p95 ' : ''}< ${target} ms: ${judged < target ? 'meets' : 'misses'} (${(judged / target).toFixed(2)} of target)`;
  return `  ${label.padEnd(44)} median ${f.medianMs.toFixed(2).padStart(7)} ms   p95 ${f.p95Ms.toFixed(2).padStart(7)} ms   max ${f.maxMs.toFixed(2).padStart(7)} ms   (${f.frames} frames)${verdict}`;
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function list(values: number[]): string {
  return values.map((v) => v.toFixed(0)).join(', ');
}

const SLICE_PARTS = { plan: 'ordering the items', draw: 'drawing', show: 'copying parts into the view', idle: 'drawing in idle time' };

function report(r: Record<string, unknown>, browserName: string, load: string): string {
  const f = (key: string) => r[key] as Figures;
  const ratio = (ours: string, theirs: string) => `  ${'ratio retained / from scratch, ' + ours.replace(/_/g, ' ')}: ${(f(ours).medianMs / f(theirs).medianMs).toFixed(3)}`;
  const fresh = r.freshRenderer as number[];
  const freshReference = r.freshReference as number[];
  const rests = [
    `Zooms coming to rest, driven by animation frames (${GESTURES} gestures of 16 steps of ×1.03 per view, alternately in and out):`,
    'frame gaps over the gestures and their rests, and the times from the last step to full detail where the eye is',
    '(the part of the view at the zoom\'s anchor, here its centre) and to full detail of the whole view.',
    'Redraw at rest spread over frames (8 ms of drawing per frame, and the engine\'s idle time between frames) against the same redraw in one go.',
    ...['all', 'board'].flatMap((name) => [
      row(`spread, ${name}: frame gaps`, f(`rest_sliced_${name}_gaps`), FRAME_TARGET_MS, 'p95'),
      row(`spread, ${name}: frame gaps, gestures only`, f(`rest_sliced_${name}_gesture_gaps`)),
      row(`spread, ${name}: frame gaps, rests only`, f(`rest_sliced_${name}_rest_gaps`)),
      row(`spread, ${name}: detail where the eye is`, f(`rest_sliced_${name}_near`)),
      row(`spread, ${name}: full detail after rest`, f(`rest_sliced_${name}_detail`), DETAIL_TARGET_MS, 'p95'),
      ...(['plan', 'draw', 'show', 'idle'] as const).flatMap((part) => (f(`rest_sliced_${name}_${part}`) ? [row(`spread, ${name}: time in a frame, ${SLICE_PARTS[part]}`, f(`rest_sliced_${name}_${part}`))] : [])),
      row(`one go, ${name}: frame gaps`, f(`rest_onego_${name}_gaps`), FRAME_TARGET_MS, 'p95'),
      row(`one go, ${name}: full detail after rest`, f(`rest_onego_${name}_detail`), DETAIL_TARGET_MS, 'p95'),
      `  p95 frame gap spread / one go, ${name}: ${(f(`rest_sliced_${name}_gaps`).p95Ms / f(`rest_onego_${name}_gaps`).p95Ms).toFixed(3)}`,
    ]),
    '',
  ];
  const floor = r.floor_still
    ? [
        'The engine\'s own frame gaps: a page with no scene, its frames driven and measured as the zooms\' above',
        row('floor: nothing drawn', f('floor_still')),
        row('floor: whole view drawn scaled each frame', f('floor_whole')),
        ...(r.floor_copy ? [row('floor: whole view copied unscaled each frame', f('floor_copy'))] : []),
        row('floor: 8 ms of drawing off view each frame', f('floor_work')),
        ...(r.floor_idle ? [row('floor: that, and idle time to its deadline', f('floor_idle'))] : []),
        '',
      ]
    : [];
  const machine = `Machine: ${cpus()[0]?.model ?? '?'} × ${cpus().length}, load ${load}, Node ${process.version}, view ${WIDTH} × ${HEIGHT} px at pixel ratio 1`;
  if (REST_ONLY) return [`Canvas renderer, zooms coming to rest only: frame times in ${browserName}`, machine, '', ...rests, ...floor].join('\n');
  return [
    `Canvas renderer: frame times in ${browserName}`,
    machine,
    `Document: ${r.nodes as number} nodes on 10 artboards of 1000 × 1000 (rects, ellipses, paths, texts, clip groups, 20 blurred rects)`,
    '"all": every artboard in view (zoom about 0.1, every item drawn); "board": one artboard fills the view.',
    'The renderer paints from its scene raster: a pan copies it and draws the strips that came into view, an edit',
    'redraws the changed regions, a zoom shows it scaled until the zoom rests (100 ms), then draws it anew over',
    'animation frames, what meets the view first and nearest the zoom\'s anchor first (in parts of a quarter of the',
    'view\'s sides), copying into the view the part at the anchor once it is whole, then the rest of the view once that',
    'is, the buffer\'s margins after it (a jump beyond ×4 or out of its coverage draws the view',
    'anew at once). Its first frame is drawn straight into the view, every item without finding bounds, and the',
    'raster after it in idle tasks. Plain shapes are drawn with the canvas calls paper.js makes for them, without',
    'its per-item bookkeeping; a render that would show the pixels on show leaves the view alone.',
    'The reference builds each artboard\'s shadow, background and name as the renderer shows them (paper.js\'s own',
    'rectangles and text), and draws blurred shapes plain. It runs after the renderer, with the page already warm.',
    'First frames: each side in fresh pages, alternately.',
    '',
    `First frame in a fresh page (${fresh.length} pages each, alternately; median, then every page's)`,
    `  retained renderer (renderer made, all items built and drawn): ${median(fresh).toFixed(1)} ms   (${list(fresh)})`,
    `  plain paper.js (scope set up, all items built and drawn):     ${median(freshReference).toFixed(1)} ms   (${list(freshReference)})`,
    `  first frame ratio retained / from scratch, medians: ${(median(fresh) / median(freshReference)).toFixed(3)}`,
    '',
    'Retained renderer (render, which updates the scene and paints, then rasterise)',
    `  first full render, in the page that then runs the rest: ${(r.firstRenderMs as number).toFixed(1)} ms`,
    row('pan, all artboards', f('pan_all'), FRAME_TARGET_MS),
    row('zoom, all artboards', f('zoom_all'), FRAME_TARGET_MS),
    row('pan, one artboard', f('pan_board'), FRAME_TARGET_MS),
    row('zoom, one artboard', f('zoom_board'), FRAME_TARGET_MS),
    row('full redraw (zoom jump ×5 and back), all', f('settle_all')),
    row('full redraw (zoom jump ×5 and back), one', f('settle_board')),
    row('one-node edit, one artboard (whole frame)', f('editFrame'), EDIT_TARGET_MS),
    '',
    ...rests,
    ...floor,
    'Reference: plain paper.js, every item built from nothing and drawn each frame',
    `  first frame, page warm from the renderer's run: ${(r.referenceFirstMs as number).toFixed(1)} ms`,
    row('pan, all artboards', f('reference_pan_all')),
    row('zoom, all artboards', f('reference_zoom_all')),
    row('pan, one artboard', f('reference_pan_board')),
    row('zoom, one artboard', f('reference_zoom_board')),
    '',
    ratio('pan_all', 'reference_pan_all'),
    ratio('zoom_all', 'reference_zoom_all'),
    ratio('pan_board', 'reference_pan_board'),
    ratio('zoom_board', 'reference_zoom_board'),
    '',
  ].join('\n');
}

const RUN_OPTIONS = { total: TOTAL, width: WIDTH, height: HEIGHT, frames: FRAMES, edits: EDITS, gestures: GESTURES, restOnly: REST_ONLY };
const FIRST_OPTIONS = { total: TOTAL, width: WIDTH, height: HEIGHT };
const FLOOR_OPTIONS = { width: WIDTH, height: HEIGHT, frames: FRAMES };
type Call = (name: 'runBench' | 'rendererFirstFrame' | 'referenceFirstFrame' | 'engineFloor', options: object) => Promise<unknown>;

// Everything one browser measures: the run in one page, then the first frames in fresh pages, alternately.
async function measure(call: Call): Promise<Record<string, unknown>> {
  // The engine's floor in a page of its own, after the run.
  const out = { ...((await call('runBench', RUN_OPTIONS)) as Record<string, unknown>), ...((await call('engineFloor', FLOOR_OPTIONS)) as Record<string, unknown>) };
  if (REST_ONLY) return out;
  const fresh: number[] = [];
  const freshReference: number[] = [];
  for (let i = 0; i < FIRST_FRAME_ROUNDS; i++) {
    fresh.push((await call('rendererFirstFrame', FIRST_OPTIONS)) as number);
    freshReference.push((await call('referenceFirstFrame', FIRST_OPTIONS)) as number);
  }
  return { ...out, freshRenderer: fresh, freshReference };
}

// Builds the WebKitGTK runner; null (with the reason) when it cannot be built here.
function webkitRunner(work: string): string | null {
  if (process.env.VD_CANVAS_WEBKIT === '0') {
    webkitNote = 'skipped (VD_CANVAS_WEBKIT=0)';
    return null;
  }
  const binary = join(work, 'webkitRunner');
  try {
    const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'webkit2gtk-4.1'], { encoding: 'utf8' }).trim().split(/\s+/);
    execFileSync('g++', ['-O2', '-std=c++20', join(here, 'webkitRunner.cpp'), ...flags, '-o', binary], { stdio: 'inherit' });
    execFileSync('which', ['xvfb-run'], { stdio: 'ignore' });
  } catch {
    webkitNote = 'not run: the runner needs g++, the WebKitGTK 4.1 headers and xvfb-run';
    return null;
  }
  return binary;
}

beforeAll(async () => {
  const output = (await build({
    configFile: false,
    logLevel: 'silent',
    root: resolve(here, '../../ui'),
    build: { write: false, minify: false, lib: { entry: join(here, 'canvasBenchEntry.ts'), formats: ['iife'], name: 'vdCanvasBench' } },
  })) as Rollup.RollupOutput[];
  const script = output[0].output[0].code;
  browser = await chromium.launch({
    executablePath: process.env.VD_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run', '--disable-sync'],
  });
  const chromiumCall: Call = async (name, options) => {
    // Every call in a page of its own: the run, and each first frame in a fresh page.
    const page = await browser!.newPage({ viewport: { width: WIDTH, height: HEIGHT }, deviceScaleFactor: 1 });
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.setContent('<!doctype html><html><body style="margin:0"></body></html>');
    await page.addScriptTag({ content: script });
    const value = await page.evaluate(
      ({ name, options }) => (globalThis as unknown as { __vdBench: Record<string, (o: unknown) => unknown> }).__vdBench[name](options),
      { name, options },
    );
    await page.close();
    return value;
  };
  results = await measure(chromiumCall);
  const chromiumLoad = loadavg()[0].toFixed(2);
  await browser.close();
  browser = undefined;

  const work = mkdtempSync(join(tmpdir(), 'vd-canvas-bench-'));
  try {
    const runner = webkitRunner(work);
    if (runner) {
      const scriptFile = join(work, 'bench.js');
      writeFileSync(scriptFile, script);
      // Each call is a new window, so a new page, on a display of its own.
      const webkitCall: Call = async (name, options) => {
        const body = `return JSON.stringify(await __vdBench.${name}(${JSON.stringify(options)}));`;
        const text = execFileSync('xvfb-run', ['-a', '-s', '-screen 0 1600x1200x24', runner, scriptFile, String(WIDTH), String(HEIGHT), body], {
          encoding: 'utf8',
          env: { ...process.env, GSETTINGS_BACKEND: 'memory', NO_AT_BRIDGE: '1' },
          maxBuffer: 64 * 1024 * 1024,
        });
        return JSON.parse(text.trim().split('\n').at(-1) as string);
      };
      webkitResults = await measure(webkitCall);
    }
  } catch (error) {
    webkitNote = `failed: ${(error as Error).message.split('\n')[0]}`;
    webkitResults = null;
  } finally {
    rmSync(work, { recursive: true, force: true });
  }

  const sections = [report(results, 'headless Chromium (software canvas, --disable-gpu)', chromiumLoad)];
  if (webkitResults) {
    sections.push(report(webkitResults, 'WebKitGTK 4.1 under Xvfb (bare window, no hardware acceleration, as the program sets it; its clock counts whole milliseconds)', loadavg()[0].toFixed(2)));
  } else sections.push(`WebKitGTK: ${webkitNote}\n`);
  const text = sections.join('\n');
  process.stdout.write(`\n${text}\n`);
  // A quick run only prints its figures.
  if (REST_ONLY) return;
  const out = resolve(here, '../results');
  mkdirSync(out, { recursive: true });
  writeFileSync(join(out, 'canvas.txt'), text);
}, 1_800_000);

afterAll(async () => {
  await browser?.close();
});

describe('canvas renderer', () => {
  // The figures come from the page run above; this entry only keeps vitest's bench runner happy.
  bench('report written', () => {
    if (Object.keys(results).length === 0) throw new Error('no figures');
  }, { iterations: 1, time: 0 });
});
