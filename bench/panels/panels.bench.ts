// The side panels on a 5,000-node document of 50 layers, in headless Chromium with the real store
// and the production build of React, after a warm-up pass: the time to render the layers panel
// (mount to layout), and from a selection change to both panels showing it (the row marked and
// the properties heading naming the node, then layout), across artboards and within one. Twice:
// 50 layers on 5 artboards (10 in the open one) and all 50 on one artboard. The panel draws only
// the rows near its visible part, so the figures also show how many rows it lists and draws.
// Prints the figures and writes them to bench/results/panels.txt; timings never fail it.
// Run through bench/panels/run.sh (or from ui/: npx vitest bench --run --root .. bench/panels/panels.bench.ts).

import { mkdirSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser } from '../../ui/node_modules/playwright-core';
import { build, type Rollup } from '../../ui/node_modules/vite';
import { afterAll, beforeAll, bench, describe } from '../../ui/node_modules/vitest';

const here = dirname(fileURLToPath(import.meta.url));
const ROUNDS = 15;
const SELECTIONS = 40;
const TARGET_MS = 50;

interface Figures {
  runs: number;
  medianMs: number;
  p95Ms: number;
  maxMs: number;
}
interface Run {
  boards: number;
  nodes: number;
  rows: number;
  listed: number;
  mount: Figures;
  across: Figures;
  within: Figures;
}

let browser: Browser | undefined;
let runs: Run[] = [];

function row(label: string, f: Figures): string {
  const verdict = `target < ${TARGET_MS} ms: ${f.medianMs < TARGET_MS ? 'meets' : 'misses'} (${(f.medianMs / TARGET_MS).toFixed(2)} of target)`;
  return `  ${label.padEnd(46)} median ${f.medianMs.toFixed(2).padStart(7)} ms   p95 ${f.p95Ms.toFixed(2).padStart(7)} ms   max ${f.maxMs.toFixed(2).padStart(7)} ms   (${f.runs} runs)   ${verdict}`;
}

function report(list: Run[]): string {
  const lines = [
    'Side panels: layers and properties panels in headless Chromium (production React, the real store)',
    `Machine: ${cpus()[0]?.model ?? '?'} × ${cpus().length}, load ${loadavg()[0].toFixed(2)}, Node ${process.version}`,
    'Document: 5,000 nodes in 50 layers (rects, ellipses, groups of three; some hidden, some locked); groups collapsed, one artboard open.',
    '',
  ];
  for (const r of list) {
    lines.push(`${r.boards === 1 ? 'All 50 layers on one artboard' : `50 layers on ${r.boards} artboards`} (${r.nodes} nodes; the open artboard lists ${r.listed} rows, ${r.rows} drawn)`);
    lines.push(row('render the layers panel (mount to layout)', r.mount));
    lines.push(row(r.boards === 1 ? 'selection change, far apart on the artboard' : 'selection change to another artboard', r.across));
    lines.push(row('selection change within the open artboard', r.within));
    lines.push('');
  }
  return lines.join('\n');
}

beforeAll(async () => {
  const output = (await build({
    configFile: false,
    logLevel: 'silent',
    root: resolve(here, '../../ui'),
    mode: 'production',
    define: { 'process.env.NODE_ENV': '"production"' },
    oxc: { jsx: { runtime: 'automatic', development: false } },
    // The entry lives outside ui/: its bare imports resolve in ui's packages.
    resolve: {
      alias: [
        { find: /^react($|\/)/, replacement: `${resolve(here, '../../ui/node_modules/react')}$1` },
        { find: /^react-dom($|\/)/, replacement: `${resolve(here, '../../ui/node_modules/react-dom')}$1` },
        { find: /^paper$/, replacement: resolve(here, '../../ui/node_modules/paper/dist/paper-core.js') },
      ],
    },
    build: { write: false, minify: true, cssCodeSplit: false, lib: { entry: join(here, 'panelsBenchEntry.tsx'), formats: ['iife'], name: 'vdPanelsBench' } },
  })) as Rollup.RollupOutput[];
  const chunks = output[0].output;
  const code = chunks.find((chunk) => chunk.type === 'chunk')?.code ?? '';
  browser = await chromium.launch({
    executablePath: process.env.VD_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run', '--disable-sync'],
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.setContent('<!doctype html><html data-app="draw" data-theme="dark"><body></body></html>');
  const css = await import('node:fs').then((fs) => fs.readFileSync(resolve(here, '../../ui/styles/app.css'), 'utf8'));
  await page.addStyleTag({ content: css });
  await page.addScriptTag({ content: code });
  runs = await page.evaluate(
    (options) => (globalThis as unknown as { __vdBench: { runBench(o: unknown): Promise<Run[]> } }).__vdBench.runBench(options),
    { rounds: ROUNDS, selections: SELECTIONS },
  );
  const text = report(runs);
  process.stdout.write(`\n${text}\n`);
  const out = resolve(here, '../results');
  mkdirSync(out, { recursive: true });
  writeFileSync(join(out, 'panels.txt'), text);
}, 600_000);

afterAll(async () => {
  await browser?.close();
});

describe('side panels', () => {
  // The figures come from the page run above; this entry only keeps vitest's bench runner happy.
  bench('report written', () => {
    if (runs.length === 0) throw new Error('no figures');
  }, { iterations: 1, time: 0 });
});
