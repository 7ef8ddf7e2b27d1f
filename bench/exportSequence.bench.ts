// Times the interface's share of exporting a 20-artboard sequence as one PDF: the job model
// (warped images from the cache, then buildExportItems) and the item's JSON text as it crosses
// the bridge, beside the SVG serializer alone on the same 20 artboards (its output kept) as the
// reference.
// With a built harness it also times the whole button-to-file export: the same items sent to the
// core's export_with_dialog through the harness bridge (save-dialog answer queued beforehand),
// beside the PDF writer alone (vd-render --pdf) on the item's pdf record.
// Prints the figures and writes them to bench/results/exportSequence.txt; timings never fail it.
// Run from ui/: npx vitest bench --run --root .. bench/exportSequence.bench.ts
// (VD_BUILD names the build folder holding vantrel-draw-harness and vd-render; build-test by default.)

import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { beforeAll, bench, describe } from '../ui/node_modules/vitest';
import { IdMap } from '../ui/document/idMap';
import type { Artboard, Asset, Document, Node } from '../ui/document/model';
import { encodePng, testPngCodec } from '../ui/document/testPngCodec';
import { prewarpImages, setRasterCodec, warpedImageFor } from '../ui/document/warpedImageCache';
import { buildExportItems } from '../ui/export/exportJobs';
import type { ExportRequest } from '../ui/export/exportTypes';
import { documentToSvg, setWarpedImageLookup } from '../ui/render/documentToSvg';
import { startBareHarness } from '../ui/e2e/harness';

const ARTBOARDS = 20;
const SHAPES_PER_ARTBOARD = 240;
const TEXTS_PER_ARTBOARD = 10;
const RUNS = 30;
const CORE_RUNS = 5;
const BUILD = process.env.VD_BUILD ?? resolve(__dirname, '../build-test');
// The press profile is not installed here; Ghostscript's CMYK profile stands in for timing.
const STAND_IN_PROFILE = '/usr/share/color/icc/ghostscript/default_cmyk.icc';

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

interface CoreFigures {
  buttonToFile: number[];
  building: number[];
  core: number[];
  writerAlone: number[];
  writerFirstPage: number[];
  pdfBytes: number;
  colorMode: string;
}

// The whole export through the harness: items built and sent to export_with_dialog, the save
// dialog answered from the queue, the PDF written; then vd-render --pdf on the same pdf record.
async function coreShare(): Promise<CoreFigures | string> {
  const harnessPath = process.env.VD_HARNESS ?? join(BUILD, 'vantrel-draw-harness');
  const renderer = join(BUILD, 'vd-render');
  if (!existsSync(harnessPath) || !existsSync(renderer)) return `no ${harnessPath} or ${renderer}`;
  const work = mkdtempSync(join(tmpdir(), 'vd-export-bench-'));
  const data = join(work, 'data');
  mkdirSync(join(data, 'icc'), { recursive: true });
  if (existsSync(STAND_IN_PROFILE)) copyFileSync(STAND_IN_PROFILE, join(data, 'icc', 'JapanColor2001Coated.icc'));
  process.env.VD_HARNESS = harnessPath;
  const harness = await startBareHarness({ env: { XDG_DATA_HOME: data } });
  try {
    const origin = new URL(harness.url).origin;
    const post = async (path: string, body: string) => {
      const response = await fetch(`${origin}${path}`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${harness.token}`, 'Content-Type': 'application/json' },
        body,
      });
      return (await response.json()) as { ok?: unknown; err?: string };
    };
    const out = join(work, 'out.pdf');
    const figures: CoreFigures = { buttonToFile: [], building: [], core: [], writerAlone: [], writerFirstPage: [], pdfBytes: 0, colorMode: '' };
    for (let round = 0; round <= CORE_RUNS; round++) {
      rmSync(out, { force: true });
      await post('/__bridge/dialogs', JSON.stringify({ answers: [out] }));
      const start = performance.now();
      const body = JSON.stringify({ cmd: 'export_with_dialog', args: { items: buildExportItems(doc, request) } });
      const built = performance.now();
      const answer = await post('/__bridge/invoke', body);
      const end = performance.now();
      if (answer.err !== undefined || !existsSync(out)) throw new Error(`export_with_dialog failed: ${answer.err ?? 'no file'}`);
      if (round === 0) continue;
      figures.buttonToFile.push(end - start);
      figures.building.push(built - start);
      figures.core.push(end - built);
    }
    figures.pdfBytes = statSync(out).size;

    const [item] = buildExportItems(doc, request);
    if (item.format !== 'pdf') throw new Error('the sequence did not make one PDF item');
    figures.colorMode = item.pdf.colorMode;
    // The first page alone shows what a run costs before the pages: the start, the fonts, the profile.
    const writer = (pdf: unknown, times: number[]) => {
      const spec = join(work, 'spec.json');
      writeFileSync(spec, JSON.stringify(pdf));
      for (let round = 0; round <= CORE_RUNS; round++) {
        const start = performance.now();
        const run = spawnSync(renderer, ['--pdf', spec, join(work, 'alone.pdf')], { env: { ...process.env, XDG_DATA_HOME: data } });
        const end = performance.now();
        if (run.status !== 0) throw new Error(`vd-render --pdf failed: ${run.stderr.toString()}`);
        if (round > 0) times.push(end - start);
      }
    };
    writer(item.pdf, figures.writerAlone);
    writer({ ...item.pdf, pages: item.pdf.pages.slice(0, 1) }, figures.writerFirstPage);
    return figures;
  } finally {
    await harness.close();
    rmSync(work, { recursive: true, force: true });
  }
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

function coreSection(core: CoreFigures | string, fmt: (ms: number) => string, row: (label: string, value: string) => string): string[] {
  if (typeof core === 'string') return [`Button to file: not measured (${core}).`, ''];
  const share = (part: number[]) => `${((median(part) / median(core.buttonToFile)) * 100).toFixed(0)} %`;
  return [
    'Export of the same sequence, button to file (harness bridge, save dialog answered from a queue)',
    `median of ${CORE_RUNS} runs after one warm-up; ${core.colorMode.toUpperCase()} PDF of ${(core.pdfBytes / 1e6).toFixed(2)} MB`,
    row('button to file: items + JSON text + export_with_dialog', fmt(median(core.buttonToFile))),
    row('  serializing: buildExportItems + JSON text', `${fmt(median(core.building))} (${share(core.building)})`),
    row('  core: bridge transfer + render_pdf + write', `${fmt(median(core.core))} (${share(core.core)})`),
    row('PDF writer alone: vd-render --pdf, the same 20 pages', fmt(median(core.writerAlone))),
    row('  the first page only (start, fonts, profile, 1 page)', fmt(median(core.writerFirstPage))),
    row('core / PDF writer alone', (median(core.core) / median(core.writerAlone)).toFixed(2)),
    'The writer\'s figures include starting vd-render and reading its JSON file; the core\'s, the',
    'HTTP bridge of the harness (the desktop program carries the same text over its own bridge).',
    '',
  ];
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
  const core = await coreShare();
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
    ...coreSection(core, fmt, row),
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
