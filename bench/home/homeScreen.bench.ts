// Home screen with 200 stored documents of about 50 nodes each: time from navigation to the grid
// with every thumbnail decoded, on the harness in headless Chromium, with the page's own marks on
// the way; beside it, the floor: a bare page holding the same 200 SVG images and nothing else.
// Timings never fail it. Run through bench/home/run.sh, which passes the harness in VD_HARNESS,
// takes the figures from the file named by VD_HOME_FIGURES and the 200 documents from the folder
// named by VD_HOME_DOCUMENTS for the real program's start. The first round finds no thumbnails
// kept and draws them all; the later ones show what the core kept.

import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium, type Browser } from '../../ui/node_modules/playwright-core';
import { afterAll, beforeAll, bench, describe } from '../../ui/node_modules/vitest';
import { applyCommands, createDocumentWithArtboard } from '../../ui/document/applyCommands';
import '../../ui/document/commands/index';
import { serializeDocument } from '../../ui/document/serializeDocument';
import { documentToSvg } from '../../ui/render/documentToSvg';
import { startBareHarness, type HarnessProcess } from '../../ui/e2e/harness';

const DOCUMENTS = 200;
const SHAPES_PER_DOCUMENT = 48;
const ROUNDS = 7;

function makeDocument(index: number) {
  const base = createDocumentWithArtboard(`doc_bench${String(index).padStart(4, '0')}`, `文書 ${index + 1}`, 1920, 1080);
  const layerId = base.artboards[base.artboardOrder[0]].children[0];
  const commands = Array.from({ length: SHAPES_PER_DOCUMENT }, (_, i) => ({
    type: 'createShape',
    parentId: layerId,
    shape: {
      type: i % 2 ? 'ellipse' : 'rect',
      x: (i * 137 + index * 31) % 1700,
      y: (i * 89 + index * 17) % 900,
      width: 60 + (i % 7) * 20,
      height: 40 + (i % 5) * 25,
      fill: `#${((i * 2654435761 + index) >>> 8).toString(16).padStart(6, '0').slice(0, 6)}`,
    },
  }));
  const result = applyCommands(base, commands);
  if (!result.ok) throw new Error(result.error.message);
  return result.doc;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

let harness: HarnessProcess;
let browser: Browser;
const appTimes: number[] = [];
const floorTimes: number[] = [];
// Per round, from the page: DOMContentLoaded (the entry evaluated), first paint, the kept
// thumbnails' answer in (the largest socket message), the grid in the DOM, list shown.
const pageMarks: { loaded: number; paint: number; answer: number; grid: number; shown: number }[] = [];

// Runs in the page before its own scripts: notes when the largest socket message and the grid arrive.
function watchPage() {
  const marks = { answer: NaN, answerSize: 0, grid: NaN };
  (globalThis as unknown as { __benchMarks: typeof marks }).__benchMarks = marks;
  const Native = WebSocket;
  globalThis.WebSocket = class extends Native {
    constructor(...args: ConstructorParameters<typeof WebSocket>) {
      super(...args);
      this.addEventListener('message', (event) => {
        const size = typeof event.data === 'string' ? event.data.length : 0;
        if (size > marks.answerSize) Object.assign(marks, { answer: performance.now(), answerSize: size });
      });
    }
  };
  const observer = new MutationObserver(() => {
    if (document.querySelector('.doc-grid')) {
      marks.grid = performance.now();
      observer.disconnect();
    }
  });
  observer.observe(document, { childList: true, subtree: true });
}

beforeAll(async () => {
  harness = await startBareHarness();
  mkdirSync(harness.dataDir, { recursive: true });
  const svgs: string[] = [];
  const copies = process.env.VD_HOME_DOCUMENTS;
  for (let i = 0; i < DOCUMENTS; i++) {
    const doc = makeDocument(i);
    writeFileSync(join(harness.dataDir, `文書 ${i + 1}.vdraw.json`), serializeDocument(doc));
    if (copies) writeFileSync(join(copies, `文書 ${i + 1}.vdraw.json`), serializeDocument(doc));
    svgs.push('data:image/svg+xml;charset=utf-8,' + encodeURIComponent(documentToSvg(doc, { background: true })));
  }
  browser = await chromium.launch({
    executablePath: process.env.VD_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--disable-background-networking', '--disable-component-update', '--no-first-run', '--disable-sync'],
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.addInitScript(watchPage);
  const allDecoded = (count: number) =>
    page.waitForFunction((n) => {
      const images = [...document.querySelectorAll('img.doc-thumbnail')] as HTMLImageElement[];
      return images.length === n && images.every((img) => img.complete && img.naturalWidth > 0);
    }, count, { polling: 'raf', timeout: 60_000 });

  for (let round = 0; round < ROUNDS; round++) {
    const start = performance.now();
    await page.goto(harness.url);
    await allDecoded(DOCUMENTS);
    appTimes.push(performance.now() - start);
    pageMarks.push(
      await page.evaluate(() => {
        const at = (name: string) => performance.getEntriesByName(name)[0]?.startTime ?? NaN;
        const navigation = performance.getEntriesByType('navigation')[0] as PerformanceNavigationTiming;
        const marks = (globalThis as unknown as { __benchMarks: { answer: number; grid: number } }).__benchMarks;
        return { loaded: navigation.domContentLoadedEventEnd, paint: at('first-contentful-paint'), answer: marks.answer, grid: marks.grid, shown: at('vd-home-shown') };
      }),
    );
  }
  const floorPage = `<!doctype html><html><body style="display:grid;grid-template-columns:repeat(auto-fill,minmax(200px,1fr))">${svgs
    .map((src) => `<img class="doc-thumbnail" style="width:100%;aspect-ratio:4/3;object-fit:contain" src="${src}">`)
    .join('')}</body></html>`;
  for (let round = 0; round < ROUNDS; round++) {
    const start = performance.now();
    await page.setContent(floorPage);
    await allDecoded(DOCUMENTS);
    floorTimes.push(performance.now() - start);
  }
}, 600_000);

afterAll(async () => {
  await browser?.close();
  await harness?.close();
  const app = median(appTimes);
  const floor = median(floorTimes);
  const all = (values: number[]) => values.map((t) => t.toFixed(0)).join(', ');
  const mark = (key: 'loaded' | 'paint' | 'answer' | 'grid' | 'shown') => pageMarks.map((m) => m[key]);
  const lines = [
    `Home screen, ${DOCUMENTS} documents of ${SHAPES_PER_DOCUMENT + 2} nodes, headless Chromium on the harness (${ROUNDS} rounds, median ms)`,
    `navigation to grid with every thumbnail decoded: ${app.toFixed(0)} ms (target < 1000 ms); all: ${all(appTimes)}`,
    `  the first round draws every thumbnail (${appTimes[0]?.toFixed(0)} ms); later rounds show the ones the core kept, median ${median(appTimes.slice(1)).toFixed(0)} ms`,
    `  on the way, in the page: entry evaluated (DOMContentLoaded) ${median(mark('loaded')).toFixed(0)}, first paint ${median(mark('paint')).toFixed(0)}, thumbnails answered ${median(mark('answer')).toFixed(0)}, grid in the DOM ${median(mark('grid')).toFixed(0)}, list shown with thumbnails loaded ${median(mark('shown')).toFixed(0)}; all shown: ${all(mark('shown'))}`,
    `floor, a bare page with the same 200 SVG images: ${floor.toFixed(0)} ms; all: ${all(floorTimes)}`,
    `ratio app / floor: ${(app / floor).toFixed(2)}`,
  ];
  const text = lines.join('\n') + '\n';
  console.log(text);
  if (process.env.VD_HOME_FIGURES) writeFileSync(process.env.VD_HOME_FIGURES, text);
});

describe('home screen', () => {
  bench('figures are measured in beforeAll', () => {}, { iterations: 1 });
});
