// Times the editor store's `execute` on a large document: one updateNode at a time on 5,000
// nodes, each on the state the one before left, including the history step, the automatic
// re-parenting check, the state re-validation and one listener notification. For comparison it
// also times the re-parenting check done as a full scan of every layer child, which the store
// avoids by deriving each document's off-artboard candidates from the one before. Prints the
// figures and writes them to bench/results/editorStore.txt; timings never fail it.
// Run from ui/: npx vitest bench --run --root .. bench/editorStore.bench.ts

import { mkdirSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { beforeAll, bench, describe } from '../ui/node_modules/vitest';
import { IdMap } from '../ui/document/idMap';
import type { Artboard, Document, Node } from '../ui/document/model';
import { autoReparentCommands } from '../ui/editor/autoReparent';
import { createEditorStore, type EditorStore } from '../ui/editor/editorStore';
import { offArtboardCandidates } from '../ui/editor/offArtboardIndex';

const NODES = 5_000;
const WARMUP = 500;
const SAMPLES = 2_000;
const TARGET_MS = 1;
const SCAN_SAMPLES = 50;

// Ten artboards of one layer each: rectangles and paths, with a clip group and a text every
// fiftieth node. Only rectangles and paths are updated.
function documentOf(total: number): { doc: Document; leaves: string[] } {
  const artboards: Record<string, Artboard> = {};
  const nodes: Record<string, Node> = {};
  const order: string[] = [];
  const leaves: string[] = [];
  const perBoard = total / 10;
  for (let a = 0; a < 10; a++) {
    const artboardId = `artboard_${a}`;
    const layerId = `layer_${a}`;
    order.push(artboardId);
    const children: string[] = [];
    artboards[artboardId] = { id: artboardId, name: artboardId, x: a * 1100, y: 0, width: 1000, height: 1000, children: [layerId] };
    for (let i = 0, count = 1; count < perBoard; i++) {
      const id = `n_${a}_${i}`;
      const common = { id, name: id, parentId: layerId, visible: true, locked: false };
      const style = { fill: '#4A90D9', stroke: { color: '#000000', width: 1 }, opacity: 1 };
      const x = (i % 25) * 40;
      const y = Math.floor(i / 25) * 40;
      if (i % 50 === 49) {
        nodes[id] = { ...common, type: 'text', x, y, width: 32, height: 24, rotation: 0, sizing: 'autoWidth', content: 'ab', fontFamily: 'Zen Kaku Gothic New', fontWeight: 400, fontSize: 16, lineHeight: 1.5, letterSpacing: 0, align: 'left', fill: '#000000', opacity: 1 };
      } else if (i % 50 === 48 && count + 2 <= perBoard) {
        const maskId = `${id}_mask`;
        nodes[id] = { ...common, type: 'group', children: [maskId], clipMaskId: maskId };
        nodes[maskId] = { ...common, ...style, id: maskId, name: maskId, parentId: id, type: 'rect', x, y, width: 30, height: 30, rotation: 0, cornerRadius: 0 };
        count++;
      } else if (i % 2 === 0) {
        nodes[id] = { ...common, ...style, type: 'rect', x, y, width: 30, height: 20, rotation: 0, cornerRadius: 0 };
        leaves.push(id);
      } else {
        nodes[id] = { ...common, ...style, type: 'path', contours: [{ closed: true, anchors: [{ x, y }, { x: x + 30, y, out: { x: 5, y: 5 } }, { x: x + 15, y: y + 30, in: { x: 5, y: 0 } }] }] };
        leaves.push(id);
      }
      children.push(id);
      count++;
    }
    nodes[layerId] = { id: layerId, name: layerId, parentId: artboardId, visible: true, locked: false, type: 'layer', children };
  }
  return { doc: { version: 1, id: 'doc_bench', name: 'bench', artboardOrder: order, artboards, nodes: IdMap.fromRecord(nodes) }, leaves };
}

function update(id: string, k: number): unknown {
  return k % 2 === 0 ? { type: 'updateNode', id, props: { opacity: (k % 100) / 100 } } : { type: 'updateNode', id, props: { name: `名前 ${k}`, visible: true } };
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}

const large = documentOf(NODES);

function storeWithListener(): { store: EditorStore; notified: () => number } {
  const store = createEditorStore(large.doc);
  let notifications = 0;
  store.subscribe(() => {
    if (store.getState().history.present) notifications++;
  });
  return { store, notified: () => notifications };
}

function executed(store: EditorStore, k: number): void {
  const result = store.execute([update(large.leaves[(k * 13) % large.leaves.length], k)]);
  if (!result.ok) throw new Error(`batch failed: ${JSON.stringify(result.error)}`);
}

// The first execute builds the off-artboard candidates of the opened document; later ones derive them.
function executeTimes(): { first: number; times: number[]; notifications: number } {
  const { store, notified } = storeWithListener();
  const times: number[] = [];
  let first = 0;
  for (let k = 0; k < WARMUP + SAMPLES; k++) {
    const start = performance.now();
    executed(store, k);
    const elapsed = performance.now() - start;
    if (k === 0) first = elapsed;
    if (k >= WARMUP) times.push(elapsed);
  }
  if (store.getState().history.past.length !== 200) throw new Error('history not capped at 200');
  return { first, times, notifications: notified() };
}

function fullScanTimes(): number[] {
  const times: number[] = [];
  for (let k = 0; k < SCAN_SAMPLES; k++) {
    const start = performance.now();
    autoReparentCommands(large.doc, null);
    times.push(performance.now() - start);
  }
  return times.slice(5);
}

// Building the candidates of a document from nothing, as the first execute after opening does
// (warm: each copy is a new document object sharing the same records).
function candidateBuildTimes(): number[] {
  const times: number[] = [];
  for (let k = 0; k < SCAN_SAMPLES; k++) {
    const copy: Document = { ...large.doc };
    const start = performance.now();
    offArtboardCandidates(copy);
    times.push(performance.now() - start);
  }
  return times.slice(5);
}

function report(run: { first: number; times: number[]; notifications: number }, build: number[], scan: number[]): string {
  const m = median(run.times);
  const fmt = (ms: number) => `${ms.toFixed(3)} ms`;
  return [
    'Editor store: execute of one updateNode (history, re-parenting check, re-validation, one listener)',
    `Machine: ${cpus()[0]?.model ?? 'unknown CPU'} × ${cpus().length}, load ${loadavg()[0].toFixed(2)}, Node ${process.version}`,
    '',
    `One updateNode on ${large.doc.nodes.size} nodes (${SAMPLES} executes after ${WARMUP} warm-up, chained; ${run.notifications} notifications)`,
    `  median ${fmt(m)}   p95 ${fmt(percentile(run.times, 0.95))}   p99 ${fmt(percentile(run.times, 0.99))}`,
    `  target < ${TARGET_MS} ms per execute: ${m < TARGET_MS ? 'meets target' : 'MISSES target'} (${(m / TARGET_MS).toFixed(3)} of target)`,
    `  first execute on the opened document (cold, builds the off-artboard candidates): ${fmt(run.first)}`,
    `  building the off-artboard candidates of a document from nothing (warm): median ${fmt(median(build))}`,
    `  for comparison, the re-parenting check as a full scan of every layer child: median ${fmt(median(scan))}`,
    '',
  ].join('\n');
}

beforeAll(() => {
  const text = report(executeTimes(), candidateBuildTimes(), fullScanTimes());
  process.stdout.write(`\n${text}\n`);
  const results = resolve(__dirname, 'results');
  mkdirSync(results, { recursive: true });
  writeFileSync(resolve(results, 'editorStore.txt'), text);
}, 300_000);

// The same case once more, timed by vitest for its own summary.
describe('execute through the editor store', () => {
  const { store } = storeWithListener();
  let k = 0;
  bench(`one updateNode on ${NODES} nodes`, () => {
    executed(store, k++);
  }, { time: 1_000, warmupTime: 200 });
});
