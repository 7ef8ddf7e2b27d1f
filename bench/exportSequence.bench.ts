// Times the interface's share of exporting a 20-artboard sequence as one PDF: the job model
// (warped images from the cache, then buildExportItems) and the item's JSON text as it crosses
// the bridge, beside the SVG serializer alone on the same 20 artboards (its output kept) as the
// reference.
// Prints the figures and writes them to bench/results/exportSequence.txt; timings never fail it.
// The core's share (export_with_dialog rendering and writing the PDF) is not timed here.
// Run from ui/: npx vitest bench --run --root .. bench/exportSequence.bench.ts

import { mkdirSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { beforeAll, bench, describe } from '../ui/node_modules/vitest';
import { IdMap } from '../ui/document/idMap';
import type { Artboard, Asset, Document, Node } from '../ui/document/model';
import { encodePng, testPngCodec } from '../ui/document/testPngCodec';
import { prewarpImages, setRasterCodec, warpedImageFor } from '../ui/document/warpedImageCache';
import { buildExportItems } from '../ui/export/exportJobs';
import type { ExportRequest } from '../ui/export/exportTypes';
import { documentToSvg, setWarpedImageLookup } from '../ui/render/documentToSvg';

const ARTBOARDS = 20;
const SHAPES_PER_ARTBOARD = 240;
const TEXTS_PER_ARTBOARD = 10;
const RUNS = 30;

// A 128 × 128 photo-like asset, shared by one distorted image per artboard.
function photoAsset(): Asset {
  const size = 128;
  const data = new Uint8ClampedArray(size * size * 4);
  for (let i = 0; i < size * size; i++) {
    data.set([(i * 7) % 256, (i >> 7) * 2, (i * 13) % 256, 255], i * 4);
  }
  const png = encodePng({ width: size, height: size, data });
  return { mime: 'image/png', data: png.toString('base64'), pixelWidth: size, pixelHeight: size };
}

// Twenty A5 pages with print settings and 3 mm bleed, each a layer of rectangles, ellipses and
// paths (a quarter with gradients), a few texts and one distorted image; one sequence of all.
function sequenceDocument(): Document {
  const artboards: Record<string, Artboard> = {};
  const nodes: [string, Node][] = [];
  const order: string[] = [];
  for (let a = 0; a < ARTBOARDS; a++) {
    const artboardId = `page_${a}`;
    const layerId = `layer_${a}`;
    order.push(artboardId);
    artboards[artboardId] = {
      id: artboardId, name: `${a + 1} ページ`, x: a * 700, y: 0, width: 582, height: 817, children: [layerId],
      print: { mmPerUnit: 0.2646, bleedMm: 3, safeMm: 5 },
    };
    const children: string[] = [];
    const base = { parentId: layerId, visible: true, locked: false, stroke: { color: '#222222', width: 1 } };
    for (let i = 0; i < SHAPES_PER_ARTBOARD; i++) {
      const id = `s_${a}_${i}`;
      children.push(id);
      const x = (i % 15) * 38;
      const y = Math.floor(i / 15) * 50;
      const fill =
        i % 4 === 0
          ? { type: 'linear' as const, angle: 30, stops: [{ offset: 0, color: '#FF8800', opacity: 1 }, { offset: 1, color: '#0088FF', opacity: 0.6 }] }
          : '#4A90D9';
      const common = { ...base, id, name: id, fill, opacity: i % 5 === 0 ? 0.7 : 1 };
      if (i % 3 === 0) nodes.push([id, { ...common, type: 'rect', x, y, width: 30, height: 40, rotation: i % 7 === 0 ? 10 : 0, cornerRadius: 4 }]);
      else if (i % 3 === 1) nodes.push([id, { ...common, type: 'ellipse', x, y, width: 30, height: 40, rotation: 0 }]);
      else {
        nodes.push([id, {
          ...common, type: 'path',
          contours: [{ closed: true, anchors: [{ x, y }, { x: x + 30, y, out: { x: 4, y: 8 } }, { x: x + 15, y: y + 40, in: { x: 6, y: 0 } }] }],
        }]);
      }
    }
    for (let t = 0; t < TEXTS_PER_ARTBOARD; t++) {
      const id = `t_${a}_${t}`;
      children.push(id);
      nodes.push([id, {
        ...base, id, name: id, type: 'text', x: 20, y: 620 + t * 18, width: 540, height: 18, rotation: 0, sizing: 'fixed',
        content: `冬の特集 ${a + 1}-${t + 1}：日本語の見出しと本文の組版`, fontFamily: 'Zen Kaku Gothic New', fontWeight: 400,
        fontSize: 14, lineHeight: 1.3, letterSpacing: 0, align: 'left', fill: '#111111', opacity: 1,
      }]);
    }
    const imageId = `img_${a}`;
    children.push(imageId);
    nodes.push([imageId, {
      ...base, id: imageId, name: imageId, type: 'image', x: 300, y: 500, width: 200, height: 200, rotation: 0,
      assetId: 'photo', opacity: 1,
      corners: [{ x: 300, y: 500 + a }, { x: 500, y: 520 }, { x: 480, y: 700 }, { x: 310, y: 690 }],
    }]);
    nodes.push([layerId, { id: layerId, name: layerId, parentId: artboardId, visible: true, locked: false, type: 'layer', children }]);
  }
  return {
    version: 1, id: 'doc_bench', name: '冬号', artboardOrder: order, artboards, nodes: IdMap.from(nodes),
    assets: { photo: photoAsset() },
    sequences: [{ id: 'seq', name: '本編', items: order.map((id) => ({ artboardIds: [id] })) }],
  };
}

setRasterCodec(testPngCodec);
setWarpedImageLookup(warpedImageFor);
const doc = sequenceDocument();
const request: ExportRequest = { format: 'pdf', target: { sequenceId: 'seq' }, baseName: doc.name };

async function jobModel(): Promise<string> {
  await prewarpImages(doc);
  return JSON.stringify({ items: buildExportItems(doc, request) });
}

// The serializer's output, kept as a PDF job must keep it until it is sent.
function serializerAlone(): string[] {
  return doc.artboardOrder.map((id) => documentToSvg(doc, { artboardId: id, background: true }));
}

// The same, each page dropped at once: young strings die cheaply, so this is the floor.
function serializerDiscarded(): number {
  let length = 0;
  for (const id of doc.artboardOrder) length += documentToSvg(doc, { artboardId: id, background: true }).length;
  return length;
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function timed(run: () => unknown): Promise<number[]> {
  await run();
  const times: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    const start = performance.now();
    await run();
    times.push(performance.now() - start);
  }
  return times;
}

beforeAll(async () => {
  const warmStart = performance.now();
  await prewarpImages(doc);
  const firstWarps = performance.now() - warmStart;
  const job = await timed(jobModel);
  const build = await timed(() => buildExportItems(doc, request));
  const alone = await timed(serializerAlone);
  const discarded = await timed(serializerDiscarded);
  const bridgeText = await jobModel();
  const fmt = (ms: number) => `${ms.toFixed(1)} ms`;
  const row = (label: string, value: string) => `  ${label.padEnd(56)} ${value}`;
  const text = [
    'Export of a 20-artboard sequence as one PDF: the interface\'s share',
    `Machine: ${cpus()[0]?.model ?? 'unknown CPU'} × ${cpus().length}, load ${loadavg()[0].toFixed(2)}, Node ${process.version}`,
    `Document: ${ARTBOARDS} pages, ${doc.nodes.size} nodes (${SHAPES_PER_ARTBOARD} shapes, ${TEXTS_PER_ARTBOARD} texts and one distorted image a page)`,
    '',
    `median of ${RUNS} runs after one warm-up`,
    row('job model: cached warps + buildExportItems + JSON text', fmt(median(job))),
    row('buildExportItems alone', fmt(median(build))),
    row('reference: documentToSvg of the 20 artboards, kept', fmt(median(alone))),
    row('buildExportItems / reference', (median(build) / median(alone)).toFixed(2)),
    row('job model / reference', (median(job) / median(alone)).toFixed(2)),
    row('floor: documentToSvg with each page dropped at once', fmt(median(discarded))),
    row('first warps of the 20 distorted images (once per edit)', fmt(firstWarps)),
    row('bridge text of the export_with_dialog arguments', `${(bridgeText.length / 1e6).toFixed(2)} MB`),
    '',
    'Not timed here: the core\'s share (export_with_dialog: the bridge transfer, render_pdf and the',
    'file write) and so the whole button-to-file figure; see bench/README.md.',
    '',
  ].join('\n');
  process.stdout.write(`\n${text}\n`);
  const results = resolve(__dirname, 'results');
  mkdirSync(results, { recursive: true });
  writeFileSync(resolve(results, 'exportSequence.txt'), text);
}, 300_000);

// The same cases once more, timed by vitest for its own summary.
describe('20-page sequence to one PDF item', () => {
  bench('job model (cached warps, items, JSON text)', async () => {
    await jobModel();
  }, { iterations: 10 });
  bench('documentToSvg of the 20 artboards, kept', () => {
    serializerAlone();
  }, { iterations: 10 });
});
