// Outlining and tracing in headless Chromium against the real core: the page's store and steps
// call `outline_text`, `trace_image` and `remove_background` of the harness, and the documents
// they leave are checked here.

import { rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type Page } from 'playwright-core';
import { build, type Rollup } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Anchor, Contour } from '../document/model';
import { serializeDocument } from '../document/serializeDocument';
import { artboard, image, layer, makeDocument, text } from '../document/testFixtures';
import { encodePng } from '../document/testPngCodec';
import { type HarnessProcess, startBareHarness, makeFixtureFonts } from './harness';

const here = dirname(fileURLToPath(import.meta.url));
let harness: HarnessProcess | undefined;
let browser: Browser | undefined;
let page: Page;
let fixtures = '';

beforeAll(async () => {
  fixtures = makeFixtureFonts('vd-e2e-convert-');
  const output = (await build({
    configFile: false,
    logLevel: 'silent',
    // As the interface's own build: paper.js without the PaperScript compiler, which the page's policy forbids.
    resolve: { alias: [{ find: /^paper$/, replacement: 'paper/dist/paper-core.js' }] },
    build: { write: false, minify: false, lib: { entry: join(here, 'convertEntry.ts'), formats: ['iife'], name: 'vdConvertEntry' } },
  })) as Rollup.RollupOutput[];
  harness = await startBareHarness({ env: { FONTCONFIG_FILE: join(fixtures, 'fonts.conf') } });
  browser = await chromium.launch({
    executablePath: process.env.VD_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run', '--disable-sync'],
  });
  page = await browser.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(harness.url);
  // Loaded as a same-origin script, as the interface's bundle is: code evaluated through the
  // debugging protocol runs outside the page's policy, and the schema library would then take
  // its string-compiling path, which the policy refuses later.
  const bundleUrl = new URL('/__e2e/convert.js', harness.url).href;
  await page.route(bundleUrl, (route) => route.fulfill({ contentType: 'text/javascript', body: output[0].output[0].code }));
  await page.addScriptTag({ url: bundleUrl });
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await harness?.close();
  if (fixtures) rmSync(fixtures, { recursive: true, force: true });
});

interface StoredNode {
  type: string;
  name: string;
  visible: boolean;
  parentId: string;
  children?: string[];
  fill?: string;
  contours?: Contour[];
}

interface StoredDocument {
  nodes: Record<string, StoredNode>;
}

interface StepRun {
  answer: unknown;
  error?: string;
  file: string;
  undone: boolean;
  undoneFile: string;
}

// Runs one step on a store of the document in the page; answers its result and the files after it and after one undo.
async function runStep(docText: string, step: 'outline' | 'trace' | 'background', id: string): Promise<StepRun> {
  return page.evaluate(
    async ({ docText, step, id }) => {
      const api = (globalThis as unknown as { __vdConvert: unknown }).__vdConvert as {
        createEditorStore(doc: unknown): {
          getState(): { history: { present: unknown } };
          undo(): boolean;
        };
        parseDocument(text: string): unknown;
        serializeDocument(doc: unknown): string;
        outlineSelectedTexts(store: unknown, ids: string[]): Promise<unknown>;
        traceImageNode(store: unknown, id: string, options: object): Promise<unknown>;
        removeImageBackground(store: unknown, id: string): Promise<unknown>;
        backgroundErrorText(error: unknown): string;
        outlineErrorText(error: unknown): string;
        traceErrorText(error: unknown): string;
        ensureFonts(list: Array<{ family: string; weight: number }>): Promise<string[]>;
        setSvgTextMeasurer(measurer: unknown): void;
        canvasMeasurer: unknown;
        TRACE_PRESETS: { bw: { options: object } };
      };
      // As an opened document does: its fonts loaded, text measured on the canvas.
      await api.ensureFonts([{ family: 'Vd Cff', weight: 400 }]);
      api.setSvgTextMeasurer(api.canvasMeasurer);
      const store = api.createEditorStore(api.parseDocument(docText));
      const save = () => api.serializeDocument(store.getState().history.present);
      let answer: unknown = null;
      let error: string | undefined;
      try {
        if (step === 'outline') answer = await api.outlineSelectedTexts(store, [id]);
        else if (step === 'trace') answer = await api.traceImageNode(store, id, { ...api.TRACE_PRESETS.bw.options, filterSpeckle: 0 });
        else answer = await api.removeImageBackground(store, id);
      } catch (e) {
        error = step === 'outline' ? api.outlineErrorText(e) : step === 'trace' ? api.traceErrorText(e) : api.backgroundErrorText(e);
      }
      const file = save();
      const undone = store.undo();
      return { answer, error, file, undone, undoneFile: save() };
    },
    { docText, step, id },
  );
}

function anchorsOf(node: StoredNode): Anchor[] {
  return (node.contours ?? []).flatMap((contour) => contour.anchors);
}

function extent(anchors: Anchor[]): { minX: number; minY: number; maxX: number; maxY: number } {
  const xs = anchors.map((a) => a.x);
  const ys = anchors.map((a) => a.y);
  return { minX: Math.min(...xs), minY: Math.min(...ys), maxX: Math.max(...xs), maxY: Math.max(...ys) };
}

describe('outlining and tracing against the core', () => {
  it('outlines a Japanese text into one path per character, grouped in its place', async () => {
    const doc = makeDocument(
      [artboard('a1', ['l1'], { width: 400, height: 200 })],
      [layer('l1', 'a1', ['t1']), text('t1', 'l1', { content: '日本 あい', fontFamily: 'Vd Cff', fontSize: 48, x: 20, y: 30, fill: '#112233' })],
    );
    const before = serializeDocument(doc);
    const run = await runStep(before, 'outline', 't1');
    expect(run.error).toBeUndefined();
    const [root] = run.answer as string[];
    const stored = JSON.parse(run.file) as StoredDocument;

    expect(stored.nodes.t1).toBeUndefined();
    expect(stored.nodes.l1.children).toEqual([root]);
    const group = stored.nodes[root];
    expect(group).toMatchObject({ type: 'group', name: '日本 あい' });
    const glyphs = (group.children ?? []).map((id) => stored.nodes[id]);
    expect(glyphs.map((g) => g.name)).toEqual(['日', '本', 'あ', 'い']);
    for (const glyph of glyphs) expect(glyph).toMatchObject({ type: 'path', fill: '#112233', visible: true });
    // 日 keeps its two counters as holes.
    expect(glyphs[0].contours?.length).toBeGreaterThanOrEqual(3);
    const boxes = glyphs.map((g) => extent(anchorsOf(g)));
    for (const box of boxes) {
      expect(box.minX).toBeGreaterThanOrEqual(20);
      expect(box.maxX).toBeLessThanOrEqual(20 + 5 * 48);
      expect(box.minY).toBeGreaterThanOrEqual(30);
      expect(box.maxY).toBeLessThanOrEqual(30 + 48 * 1.5);
      expect(box.maxX - box.minX).toBeGreaterThan(20);
    }
    // Left to right, with the blank's advance between 本 and あ.
    for (let i = 1; i < boxes.length; i++) expect(boxes[i].minX).toBeGreaterThan(boxes[i - 1].maxX);
    expect(run.undone).toBe(true);
    expect(run.undoneFile).toBe(before);
  });

  it('traces a small image into paths over it and hides it', async () => {
    // 16 × 16: white, with a black 8 × 8 square at (4, 4).
    const data = new Uint8ClampedArray(16 * 16 * 4).fill(255);
    for (let y = 4; y < 12; y++) for (let x = 4; x < 12; x++) data.set([0, 0, 0, 255], (y * 16 + x) * 4);
    const png = encodePng({ width: 16, height: 16, data }).toString('base64');
    const doc = makeDocument(
      [artboard('a1', ['l1'], { width: 400, height: 200 })],
      [layer('l1', 'a1', ['im1']), { ...image('im1', 'l1', 'as1'), x: 100, y: 50, width: 32, height: 32 }],
      { assets: { as1: { mime: 'image/png', data: png, pixelWidth: 16, pixelHeight: 16 } } },
    );
    const before = serializeDocument(doc);
    const run = await runStep(before, 'trace', 'im1');
    expect(run.error).toBeUndefined();
    const outcome = run.answer as { groupId: string; pathCount: number; colors: string[] };
    const stored = JSON.parse(run.file) as StoredDocument;

    expect(stored.nodes.im1).toMatchObject({ type: 'image', visible: false });
    expect(stored.nodes.l1.children).toEqual(['im1', outcome.groupId]);
    const paths = (stored.nodes[outcome.groupId].children ?? []).map((id) => stored.nodes[id]);
    expect(paths).toHaveLength(outcome.pathCount);
    const dark = paths.filter((p) => p.fill === '#000000');
    expect(dark).toHaveLength(1);
    expect(dark[0].name).toBe('トレース #000000');
    // The square's pixels (4…12) land at twice the scale on the image at (100, 50).
    const box = extent(anchorsOf(dark[0]));
    expect(box.minX).toBeCloseTo(108, 0);
    expect(box.minY).toBeCloseTo(58, 0);
    expect(box.maxX).toBeCloseTo(124, 0);
    expect(box.maxY).toBeCloseTo(74, 0);
    expect(run.undoneFile).toBe(before);
  });

  it('answers background removal with the core’s refusal and changes nothing', async () => {
    const png = encodePng({ width: 2, height: 2, data: new Uint8ClampedArray(16).fill(255) }).toString('base64');
    const doc = makeDocument(
      [artboard('a1', ['l1'])],
      [layer('l1', 'a1', ['im1']), image('im1', 'l1', 'as1')],
      { assets: { as1: { mime: 'image/png', data: png, pixelWidth: 2, pixelHeight: 2 } } },
    );
    const before = serializeDocument(doc);
    const run = await runStep(before, 'background', 'im1');
    expect(run.error).toBe('背景を消せませんでした: 背景の除去は macOS でだけ使えます');
    expect(run.file).toBe(before);
    expect(run.undone).toBe(false);
  });
});
