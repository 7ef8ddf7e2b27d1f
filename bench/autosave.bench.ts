// Times autosave of a document of about 20 MB of JSON with a storage stub that answers at once:
// the longest stretch it keeps the thread busy (the longest gap of a setImmediate ticker running
// beside it; autosave builds the text in slices) and the time until the write is done, from a
// flush and from an edit with the default one-second delay; beside plain JSON.stringify and
// serializeDocument (the same text in one piece) of the same document in the same run.
// Writes bench/results/autosave.txt; timings never fail it.
// Run from ui/: npx vitest bench --run --root .. bench/autosave.bench.ts

import { mkdirSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { beforeAll, bench, describe } from '../ui/node_modules/vitest';
import { startAutosave, type AutosaveStorage } from '../ui/document/autosave';
import { IdMap } from '../ui/document/idMap';
import type { Artboard, Document, Node } from '../ui/document/model';
import { serializeDocument } from '../ui/document/serializeDocument';

const PATHS = 1_600;
const ANCHORS = 36;
const RUNS = 5;
const DELAYED_RUNS = 3;

// A traced-artwork document: paths of many curved anchors on four artboards.
function bigDocument(): Document {
  const artboards: Record<string, Artboard> = {};
  const nodes: Record<string, Node> = {};
  const order: string[] = [];
  for (let a = 0; a < 4; a++) {
    const artboardId = `artboard_${a}`;
    const layerId = `layer_${a}`;
    order.push(artboardId);
    artboards[artboardId] = { id: artboardId, name: `アートボード ${a + 1}`, x: a * 1100, y: 0, width: 1000, height: 1000, children: [layerId] };
    const children: string[] = [];
    for (let i = 0; i < PATHS / 4; i++) {
      const id = `path_${a}_${i}`;
      children.push(id);
      const anchors = Array.from({ length: ANCHORS }, (_, k) => {
        const t = (k / ANCHORS) * Math.PI * 2;
        return {
          x: 500 + Math.cos(t) * (100 + i * 0.731),
          y: 500 + Math.sin(t) * (80 + i * 0.417),
          in: { x: -Math.sin(t) * 3.123, y: Math.cos(t) * 2.877 },
          out: { x: Math.sin(t) * 3.123, y: -Math.cos(t) * 2.877 },
        };
      });
      nodes[id] = {
        id, name: `パス ${i + 1}`, parentId: layerId, visible: true, locked: false, type: 'path',
        fill: '#4A90D9', stroke: { color: '#000000', width: 1 }, opacity: 1, contours: [{ closed: true, anchors }],
      };
    }
    nodes[layerId] = { id: layerId, name: 'レイヤー 1', parentId: artboardId, visible: true, locked: false, type: 'layer', children };
  }
  return { version: 1, id: 'doc_bench', name: 'bench', artboardOrder: order, artboards, nodes: IdMap.fromRecord(nodes) };
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// The longest time between two turns of the event loop while `work` runs.
async function longestTask<T>(work: () => Promise<T>): Promise<{ longest: number; value: T }> {
  let longest = 0;
  let last = performance.now();
  let running = true;
  const tick = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (running) setImmediate(tick);
  };
  setImmediate(tick);
  const value = await work();
  running = false;
  await new Promise((done) => setImmediate(done));
  return { longest, value };
}

function fakeStore(doc: Document) {
  let state = { history: { present: doc } };
  const listeners = new Set<() => void>();
  return {
    getState: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    edit(note: string) {
      state = { history: { present: { ...state.history.present, note } } };
      for (const listener of listeners) listener();
    },
  };
}

interface Figures {
  bytes: number;
  stringify: number[];
  stringifyIndented: number[];
  serialize: number[];
  flushTask: number[];
  flushDone: number[];
  delayedTask: number[];
  delayedDone: number[];
}

async function measure(): Promise<Figures> {
  const doc = bigDocument();
  const figures: Figures = { bytes: 0, stringify: [], stringifyIndented: [], serialize: [], flushTask: [], flushDone: [], delayedTask: [], delayedDone: [] };
  let written: (() => void) | null = null;
  let lastContent = '';
  const storage: AutosaveStorage = {
    // Keeps the text without reading it: the stub itself adds no work to the timed task.
    write: async (_fileName, content) => {
      lastContent = content;
      written?.();
      return null;
    },
    rename: async (fileName) => fileName,
  };
  const store = fakeStore(doc);
  const autosave = startAutosave(store, 'bench.vdraw.json', storage);

  for (let run = 0; run <= RUNS; run++) {
    let start = performance.now();
    JSON.stringify(doc);
    const plain = performance.now() - start;
    start = performance.now();
    JSON.stringify(doc, null, 2);
    const indented = performance.now() - start;
    start = performance.now();
    serializeDocument(doc);
    const serialized = performance.now() - start;
    store.edit(`flush ${run}`);
    start = performance.now();
    const { longest } = await longestTask(() => autosave.flush());
    const done = performance.now() - start;
    if (run === 0) continue;
    figures.stringify.push(plain);
    figures.stringifyIndented.push(indented);
    figures.serialize.push(serialized);
    figures.flushTask.push(longest);
    figures.flushDone.push(done);
  }

  for (let run = 0; run < DELAYED_RUNS; run++) {
    const start = performance.now();
    const { longest } = await longestTask(
      () =>
        new Promise<void>((done) => {
          written = done;
          store.edit(`delayed ${run}`);
        }),
    );
    written = null;
    figures.delayedTask.push(longest);
    figures.delayedDone.push(performance.now() - start);
  }
  autosave.dispose();
  // The stub got exactly the file text serializeDocument writes.
  if (lastContent !== serializeDocument(store.getState().history.present)) throw new Error('autosave wrote another text');
  figures.bytes = Buffer.byteLength(lastContent);
  return figures;
}

function report(f: Figures): string {
  const fmt = (values: number[]) => `median ${median(values).toFixed(1)} ms   max ${Math.max(...values).toFixed(1)} ms`;
  return [
    'Autosave of a large document (storage stub answering at once)',
    `Machine: ${cpus()[0]?.model ?? 'unknown CPU'} × ${cpus().length}, load ${loadavg()[0].toFixed(2)}, Node ${process.version}`,
    `Document: ${PATHS} paths of ${ANCHORS} curved anchors, ${(f.bytes / 1e6).toFixed(1)} MB as written`,
    '',
    `Flush (${RUNS} runs after 1 warm-up)`,
    `  longest synchronous task   ${fmt(f.flushTask)}`,
    `  flush until write done     ${fmt(f.flushDone)}`,
    `Edit with the default 1000 ms delay (${DELAYED_RUNS} runs)`,
    `  longest synchronous task   ${fmt(f.delayedTask)}`,
    `  edit until write done      ${fmt(f.delayedDone)}`,
    'For comparison, in the same run',
    `  JSON.stringify(doc)            ${fmt(f.stringify)}`,
    `  JSON.stringify(doc, null, 2)   ${fmt(f.stringifyIndented)}`,
    `  serializeDocument(doc)         ${fmt(f.serialize)}   (finite check, indented JSON)`,
    `  longest task / plain stringify: ${(median(f.flushTask) / median(f.stringify)).toFixed(2)}`,
    '',
  ].join('\n');
}

beforeAll(async () => {
  const text = report(await measure());
  process.stdout.write(`\n${text}\n`);
  const results = resolve(__dirname, 'results');
  mkdirSync(results, { recursive: true });
  writeFileSync(resolve(results, 'autosave.txt'), text);
}, 300_000);

describe('autosave of a large document', () => {
  const doc = bigDocument();
  bench('serializeDocument', () => {
    serializeDocument(doc);
  }, { iterations: 3 });
});
