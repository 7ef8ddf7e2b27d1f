// Times an agent script that emits 10,000 commands (a 100 × 100 grid of rectangles) into a
// document that already holds 2,000 nodes, through run_script: the copy handed to the worker,
// the script with its frozen copy, the copy of the answer, the font scan of the commands and one
// `execute` on the editor store. The worker's messaging is stood in for by structuredClone in
// this thread. When a built harness is found (VD_HARNESS, or build-test/), the same script also
// runs in the real worker bundle in headless Chromium, worker start included. Prints the figures
// and writes them to bench/results/scriptRunner.txt; timings never fail it.
// Run from ui/: npx vitest bench --run --root .. bench/scriptRunner.bench.ts

import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { beforeAll, bench, describe } from '../ui/node_modules/vitest';
import { applyCommands, createDocumentWithArtboard } from '../ui/document/applyCommands';
import { deterministicEnv } from '../ui/document/commandEnv';
import '../ui/document/commands/index';
import type { Document } from '../ui/document/model';
import { serializeDocument } from '../ui/document/serializeDocument';
import { createEditorStore } from '../ui/editor/editorStore';
import { fontsNeededByCommands } from '../ui/render/fonts';
import { storedDocument } from '../ui/agent/runScriptInWorker';
import { runScriptTool } from '../ui/agent/runScriptTool';
import { runScriptInSandbox, type ScriptOutput } from '../ui/agent/scriptSandbox';
import type { StoreToolContext } from '../ui/agent/toolContext';
import type { ProbeRun } from '../ui/agent/scriptProbe';

const EXISTING = 2_000;
const TARGET_MS = 2_000;
const RUNS = 5;

// With `named`, every rectangle gets its name from the script; without, the commands name them
// automatically ("長方形 N"), which scans the document's names once per created node.
function gridScript(named: boolean): string {
  const name = named ? 'name: "cell " + (row * 100 + col), ' : '';
  return `
  const layer = vd.doc.artboards[vd.doc.artboardOrder[0]].children[0];
  for (let row = 0; row < 100; row++)
    for (let col = 0; col < 100; col++)
      vd.emit({ type: "createShape", parentId: layer, id: vd.id("cell"), shape: { type: "rect", ${name}x: col * 10, y: row * 10, width: 8, height: 8 } });
  return vd.find((node) => node.type === "rect").length;`;
}
const GRID_SCRIPT = gridScript(true);

function startDocument(): Document {
  const env = deterministicEnv();
  const doc = createDocumentWithArtboard('doc_bench', 'bench', 1000, 1000, env);
  const layer = doc.artboards[doc.artboardOrder[0]].children[0];
  const commands = Array.from({ length: EXISTING }, (_, i) => ({ type: 'createShape', parentId: layer, shape: { type: 'rect', x: i % 1000, y: 500, width: 4, height: 4 } }));
  const result = applyCommands(doc, commands, env);
  if (!result.ok) throw new Error(result.error.message);
  return result.doc;
}

const start = startDocument();

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

interface Stages {
  toWorker: number;
  script: number;
  toPage: number;
  fonts: number;
  execute: number;
  total: number;
}

async function timedRun(code: string): Promise<Stages> {
  const store = createEditorStore(start);
  const stages = { toWorker: 0, script: 0, toPage: 0, fonts: 0, execute: 0, total: 0 };
  const context = {
    store,
    async runScript(code: string, doc: Document): Promise<ScriptOutput> {
      let t = performance.now();
      const message = structuredClone({ code, doc: storedDocument(doc) });
      stages.toWorker = performance.now() - t;
      t = performance.now();
      const output = runScriptInSandbox(message.code, message.doc);
      stages.script = performance.now() - t;
      t = performance.now();
      const reply = structuredClone(output);
      stages.toPage = performance.now() - t;
      return reply;
    },
    async ensureFonts(): Promise<string[]> {
      return [];
    },
    changeDeadline: Number.POSITIVE_INFINITY,
  } as unknown as StoreToolContext;
  const execute = store.execute;
  store.execute = (commands, options) => {
    let t = performance.now();
    fontsNeededByCommands(store.getState().history.present, commands);
    stages.fonts = performance.now() - t;
    t = performance.now();
    const result = execute(commands, options);
    stages.execute = performance.now() - t;
    return result;
  };
  const began = performance.now();
  const result = await runScriptTool(context, { code, timeoutMs: 30_000 });
  stages.total = performance.now() - began;
  if (result.isError) throw new Error(JSON.stringify(result.content));
  if (store.getState().history.present.nodes.size !== start.nodes.size + 10_000) throw new Error('the grid was not applied');
  return stages;
}

// Median page-side times of a run in the real worker: the grid, and an empty script on the same
// document (worker start and the copies alone).
async function browserTimes(): Promise<{ grid: number; empty: number } | string> {
  const harness = process.env.VD_HARNESS ?? resolve(__dirname, '../build-test/vantrel-draw-harness');
  if (!existsSync(harness)) return 'no built harness';
  process.env.VD_HARNESS = harness;
  const { openSession } = await import('../ui/e2e/harness');
  const session = await openSession();
  try {
    await session.page.evaluate((text) => {
      (globalThis as unknown as { __benchDoc: string }).__benchDoc = text;
    }, serializeDocument(start));
    const timed = async (code: string, commands: number): Promise<number> => {
      const times: number[] = [];
      for (let k = 0; k < RUNS + 1; k++) {
        const answer = await session.page.evaluate(async (script) => {
          const g = globalThis as unknown as { __benchDoc: string; __vdTest: { runScript(c: string, d: string, t: number): Promise<ProbeRun> } };
          // Date, not performance: this module's own import of that name would be rewritten in here.
          const began = Date.now();
          const run = await g.__vdTest.runScript(script, g.__benchDoc, 30_000);
          return { run, elapsed: Date.now() - began };
        }, code);
        if (!answer.run.ok || answer.run.commandCount !== commands) throw new Error(JSON.stringify(answer.run));
        if (k > 0) times.push(answer.elapsed);
      }
      return median(times);
    };
    return { grid: await timed(GRID_SCRIPT, 10_000), empty: await timed('return 1', 0) };
  } finally {
    await session.close();
  }
}

async function report(): Promise<string> {
  const runs: Stages[] = [];
  for (let k = 0; k < RUNS + 1; k++) {
    const stages = await timedRun(GRID_SCRIPT);
    if (k > 0) runs.push(stages);
  }
  const m = (key: keyof Stages) => median(runs.map((run) => run[key]));
  const fmt = (ms: number) => `${ms.toFixed(1)} ms`;
  const total = m('total');
  const unnamed = await timedRun(gridScript(false));
  const browser = await browserTimes();
  const browserLine =
    typeof browser === 'string'
      ? `  not measured (${browser})`
      : `  the grid ${fmt(browser.grid)}; an empty script on the same document (worker start and copies) ${fmt(browser.empty)}`;
  return [
    'Script runner: run_script emitting 10,000 createShape commands into a document of 2,000 nodes',
    `Machine: ${cpus()[0]?.model ?? 'unknown CPU'} × ${cpus().length}, load ${loadavg()[0].toFixed(2)}, Node ${process.version}`,
    '',
    `Named rectangles, in this thread (median of ${RUNS} after one warm-up; messaging stood in for by structuredClone)`,
    `  copy to the worker ${fmt(m('toWorker'))}   script (frozen copy, vd API, 10,000 emits) ${fmt(m('script'))}   copy of the answer ${fmt(m('toPage'))}`,
    `  font scan of the commands ${fmt(m('fonts'))}   execute on the editor store (one undo step) ${fmt(m('execute'))}`,
    `  total ${fmt(total)}; target < ${TARGET_MS} ms: ${total < TARGET_MS ? 'meets target' : 'MISSES target'} (${(total / TARGET_MS).toFixed(3)} of target)`,
    '  (a profile of the execute puts most of it in the apply pipeline: each createShape copies the layer\'s',
    '  children list to insert one id, and the finiteness check walks the whole layer record again)',
    '',
    'Automatically named rectangles ("長方形 N"), one run',
    `  script ${fmt(unnamed.script)}   execute ${fmt(unnamed.execute)}   total ${fmt(unnamed.total)}; target: ${unnamed.total < TARGET_MS ? 'meets target' : 'MISSES target'} (${(unnamed.total / TARGET_MS).toFixed(3)} of target)`,
    '  each automatic name scans every node and artboard name, so a batch of n creations costs n × document size',
    '',
    `Real worker bundle in headless Chromium, page side, median of ${RUNS} after one warm-up (parse of the document text, worker start, copies, script, answer; no apply)`,
    browserLine,
    '',
  ].join('\n');
}

beforeAll(async () => {
  const text = await report();
  process.stdout.write(`\n${text}\n`);
  const results = resolve(__dirname, 'results');
  mkdirSync(results, { recursive: true });
  writeFileSync(resolve(results, 'scriptRunner.txt'), text);
}, 600_000);

// The script alone once more, timed by vitest for its own summary.
describe('the script in the sandbox', () => {
  const message = storedDocument(start);
  bench('10,000 emits on a frozen copy of 2,000 nodes', () => {
    runScriptInSandbox(GRID_SCRIPT, message);
  }, { time: 2_000, warmupTime: 200 });
});
