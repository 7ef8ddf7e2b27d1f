// Long texts in headless Chromium with the real canvas measurer: a 64 KiB, 256 KiB and 1 MiB
// Japanese text in a 1,000-unit wrapping box, created (laid out by the apply pipeline), laid
// out again alone and drawn by the canvas renderer. Prints the medians, the time per KiB of
// each size against the 64 KiB one (1.0 everywhere means linear) and each beside one canvas
// measurement of the whole text, and writes them to bench/results/longText.txt. Timings never fail it.
// Run through bench/longText/run.sh (or from ui/: npx vitest bench --run --root .. bench/longText/longText.bench.ts).

import { mkdirSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser } from '../../ui/node_modules/playwright-core';
import { build, type Rollup } from '../../ui/node_modules/vite';
import { afterAll, beforeAll, bench, describe } from '../../ui/node_modules/vitest';

const here = dirname(fileURLToPath(import.meta.url));
const SIZES = [64 * 1024, 256 * 1024, 1024 * 1024];
const ROUNDS = 5;
const TARGET_MS = 1000;

interface Row {
  bytes: number;
  chars: number;
  lines: number;
  createMs: number;
  layoutMs: number;
  drawMs: number;
  wholeMeasureMs: number;
}

let browser: Browser | undefined;
let rows: Row[] = [];

function report(all: Row[], load: number): string {
  const base = all[0];
  const perKiB = (row: Row, key: 'createMs' | 'layoutMs' | 'drawMs') => row[key] / (row.bytes / 1024);
  const ratio = (row: Row, key: 'createMs' | 'layoutMs' | 'drawMs') => (perKiB(row, key) / perKiB(base, key)).toFixed(2);
  const lines = all.map((row) => {
    const total = row.createMs + row.drawMs;
    return [
      `  ${(row.bytes / 1024).toFixed(0).padStart(5)} KiB (${row.chars} characters, ${row.lines} lines)`,
      `    create ${row.createMs.toFixed(1)} ms   lay out again ${row.layoutMs.toFixed(1)} ms   draw ${row.drawMs.toFixed(1)} ms   one measurement of the whole text ${row.wholeMeasureMs.toFixed(1)} ms`,
      `    time per KiB against 64 KiB: create ${ratio(row, 'createMs')}   lay out ${ratio(row, 'layoutMs')}   draw ${ratio(row, 'drawMs')}`,
      `    lay out / one whole measurement: ${(row.layoutMs / row.wholeMeasureMs).toFixed(2)}`,
      `    create + draw ${total.toFixed(1)} ms, target < ${TARGET_MS} ms: ${total < TARGET_MS ? 'meets' : 'misses'} (${(total / TARGET_MS).toFixed(2)} of target)`,
    ].join('\n');
  });
  return [
    'Long texts: create, lay out and draw in headless Chromium (software canvas, --disable-gpu), canvas measurer',
    `Machine: ${cpus()[0]?.model ?? '?'} × ${cpus().length}, load ${load.toFixed(2)}, Node ${process.version}; medians of ${ROUNDS} rounds`,
    'Japanese prose with kinsoku marks and a little Latin, 16-unit Zen Kaku Gothic New, box 1,000 units wide (autoHeight).',
    'Each step also has a fixed cost (a renderer made, the whole view painted), which weighs most at 64 KiB:',
    'a ratio below 1.0 shows that cost spread thinner, a ratio above 1.0 would show work growing faster than the text.',
    '',
    ...lines,
    '',
  ].join('\n');
}

beforeAll(async () => {
  const output = (await build({
    configFile: false,
    logLevel: 'silent',
    root: resolve(here, '../../ui'),
    build: { write: false, minify: false, lib: { entry: join(here, 'longTextBenchEntry.ts'), formats: ['iife'], name: 'vdLongTextBench' } },
  })) as Rollup.RollupOutput[];
  browser = await chromium.launch({
    executablePath: process.env.VD_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run', '--disable-sync'],
  });
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 }, deviceScaleFactor: 1 });
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.setContent('<!doctype html><html><body style="margin:0"></body></html>');
  await page.addScriptTag({ content: output[0].output[0].code });
  const load = loadavg()[0];
  rows = await page.evaluate(
    (options) => (globalThis as unknown as { __vdBench: { runBench(o: unknown): Promise<Row[]> } }).__vdBench.runBench(options),
    { sizes: SIZES, rounds: ROUNDS },
  );
  const text = report(rows, load);
  process.stdout.write(`\n${text}\n`);
  const out = resolve(here, '../results');
  mkdirSync(out, { recursive: true });
  writeFileSync(join(out, 'longText.txt'), text);
}, 900_000);

afterAll(async () => {
  await browser?.close();
});

describe('long texts', () => {
  // The figures come from the page run above; this entry only keeps vitest's bench runner happy.
  bench('report written', () => {
    if (rows.length === 0) throw new Error('no figures');
  }, { iterations: 1, time: 0 });
});
