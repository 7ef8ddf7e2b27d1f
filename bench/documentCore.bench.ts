// Times the apply pipeline on large documents: one updateNode at a time on 5,000 nodes (the
// editor's case, each document chained from the one before) and one batch of 10,000
// updateNode commands on 2,000 nodes (a script's case). Prints the figures against the targets
// and writes them to bench/results/documentCore.txt; timings never fail it.
// Run from ui/: npx vitest bench --run --root .. bench/documentCore.bench.ts

import { mkdirSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { beforeAll, bench, describe } from '../ui/node_modules/vitest';
import { applyCommands } from '../ui/document/applyCommands';
import { IdMap } from '../ui/document/idMap';
import { deterministicEnv } from '../ui/document/commandEnv';
import type { Artboard, Document, Node } from '../ui/document/model';
import '../ui/document/commands/index';

const SINGLE_NODES = 5_000;
const SINGLE_WARMUP = 500;
const SINGLE_SAMPLES = 2_000;
const SINGLE_TARGET_MS = 0.5;
const BATCH_NODES = 2_000;
const BATCH_COMMANDS = 10_000;
const BATCH_RUNS = 7;
const BATCH_TARGET_MS = 1_000;

// Ten artboards of one layer each, `total` nodes in all: rectangles and paths, with a clip
// group and a text every fiftieth node so that the pipeline's text and clip checks have work.
// Only rectangles and paths are updated.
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
    // The layer counts as one node; a clip group as two.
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

function applied(doc: Document, commands: unknown[]): Document {
  const result = applyCommands(doc, commands, deterministicEnv());
  if (!result.ok) throw new Error(`batch failed: ${JSON.stringify(result.error)}`);
  return result.doc;
}

const single = documentOf(SINGLE_NODES);
const batch = documentOf(BATCH_NODES);
const batchCommands = Array.from({ length: BATCH_COMMANDS }, (_, k) => update(batch.leaves[(k * 7) % batch.leaves.length], k));

// One command per call, each applied to the document the one before answered.
function singleCommandTimes(): number[] {
  let doc = single.doc;
  const times: number[] = [];
  for (let k = 0; k < SINGLE_WARMUP + SINGLE_SAMPLES; k++) {
    const command = update(single.leaves[(k * 13) % single.leaves.length], k);
    const start = performance.now();
    doc = applied(doc, [command]);
    const elapsed = performance.now() - start;
    if (k >= SINGLE_WARMUP) times.push(elapsed);
  }
  return times;
}

// For comparison: what copying a plain object of as many entries costs, the floor of a change
// that rebuilds a flat map instead of sharing its parts.
function mapCopyTimes(): number[] {
  const record = single.doc.nodes.toRecord();
  const times: number[] = [];
  for (let k = 0; k < 300; k++) {
    const start = performance.now();
    const copy = { ...record };
    times.push(performance.now() - start);
    if (Object.keys(copy).length === 0) throw new Error('empty copy');
  }
  return times.slice(50);
}

function batchTimes(): number[] {
  applied(batch.doc, batchCommands);
  const times: number[] = [];
  for (let run = 0; run < BATCH_RUNS; run++) {
    const start = performance.now();
    applied(batch.doc, batchCommands);
    times.push(performance.now() - start);
  }
  return times;
}

function verdict(value: number, target: number): string {
  return value < target ? 'meets target' : 'MISSES target';
}

function report(singleTimes: number[], copyTimes: number[], batchRuns: number[]): string {
  const singleMedian = median(singleTimes);
  const batchMedian = median(batchRuns);
  const fmt = (ms: number, digits = 3) => `${ms.toFixed(digits)} ms`;
  return [
    'Document core: updateNode through applyCommands (deterministicEnv)',
    `Machine: ${cpus()[0]?.model ?? 'unknown CPU'} × ${cpus().length}, load ${loadavg()[0].toFixed(2)}, Node ${process.version}`,
    '',
    `One updateNode on ${single.doc.nodes.size} nodes (${SINGLE_SAMPLES} commands after ${SINGLE_WARMUP} warm-up, chained)`,
    `  median ${fmt(singleMedian)}   p95 ${fmt(percentile(singleTimes, 0.95))}   p99 ${fmt(percentile(singleTimes, 0.99))}`,
    `  target < ${SINGLE_TARGET_MS} ms per command: ${verdict(singleMedian, SINGLE_TARGET_MS)} (${(singleMedian / SINGLE_TARGET_MS).toFixed(3)} of target)`,
    `  for comparison, one copy of a plain object of ${single.doc.nodes.size} entries: median ${fmt(median(copyTimes))}`,
    '',
    `One batch of ${BATCH_COMMANDS} updateNode commands on ${batch.doc.nodes.size} nodes (${BATCH_RUNS} runs after 1 warm-up)`,
    `  median ${fmt(batchMedian, 1)}   min ${fmt(Math.min(...batchRuns), 1)}   max ${fmt(Math.max(...batchRuns), 1)}   (${fmt(batchMedian / BATCH_COMMANDS)} per command)`,
    `  target < ${BATCH_TARGET_MS} ms per batch: ${verdict(batchMedian, BATCH_TARGET_MS)} (${(batchMedian / BATCH_TARGET_MS).toFixed(3)} of target)`,
    '',
  ].join('\n');
}

beforeAll(() => {
  const text = report(singleCommandTimes(), mapCopyTimes(), batchTimes());
  process.stdout.write(`\n${text}\n`);
  const results = resolve(__dirname, 'results');
  mkdirSync(results, { recursive: true });
  writeFileSync(resolve(results, 'documentCore.txt'), text);
}, 300_000);

// The same two cases once more, timed by vitest for its own summary.
describe('updateNode through applyCommands', () => {
  let doc = single.doc;
  let k = 0;
  bench(`one command on ${SINGLE_NODES} nodes`, () => {
    doc = applied(doc, [update(single.leaves[(k * 13) % single.leaves.length], k)]);
    k++;
  }, { time: 1_000, warmupTime: 200 });
  bench(`${BATCH_COMMANDS} commands on ${BATCH_NODES} nodes`, () => {
    applied(batch.doc, batchCommands);
  }, { iterations: 5 });
});
