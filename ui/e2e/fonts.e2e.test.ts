// Font loading in headless Chromium against the real core: the harness reads the fixture fonts
// through fontconfig, the browser knows none of them, and the page's loader fetches, registers
// and measures them with real FontFace objects on a real canvas.

import { rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type Page } from 'playwright-core';
import { build, type Rollup } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type HarnessProcess, startBareHarness, makeFixtureFonts } from './harness';

const here = dirname(fileURLToPath(import.meta.url));
let harness: HarnessProcess | undefined;
let browser: Browser | undefined;
let page: Page;
let fixtures = '';

beforeAll(async () => {
  fixtures = makeFixtureFonts('vd-e2e-fonts-');
  const output = (await build({
    configFile: false,
    logLevel: 'silent',
    build: { write: false, minify: false, lib: { entry: join(here, 'fontsEntry.ts'), formats: ['iife'], name: 'vdFontsEntry' } },
  })) as Rollup.RollupOutput[];
  harness = await startBareHarness({ env: { FONTCONFIG_FILE: join(fixtures, 'fonts.conf') } });
  browser = await chromium.launch({
    executablePath: process.env.VD_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run', '--disable-sync'],
  });
  page = await browser.newPage();
  // The harness's own origin and token: the entry's bridge client connects to the real core.
  await page.goto(harness.url);
  // Evaluated rather than added as a script tag: the page's policy allows no inline scripts.
  await page.evaluate(output[0].output[0].code);
  // Records every `fonts_face_data` request the entry sends over its bridge socket.
  await page.evaluate(() => {
    const g = globalThis as unknown as { __faceRequests: unknown[] };
    g.__faceRequests = [];
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (data) {
      if (typeof data === 'string' && data.includes('"fonts_face_data"')) g.__faceRequests.push((JSON.parse(data) as { args: unknown }).args);
      return send.call(this, data);
    };
  });
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await harness?.close();
  if (fixtures) rmSync(fixtures, { recursive: true, force: true });
});

interface FontSpec {
  family: string;
  weight: number;
  size: number;
}

interface FontsApi {
  canvasFontString(spec: FontSpec): string;
  canvasMeasurer: { width(text: string, spec: FontSpec): number; metrics(spec: FontSpec): { ascent: number; descent: number } };
  decodeBase64(text: string): Uint8Array<ArrayBuffer>;
  ensureFonts(list: Array<{ family: string; weight: number }>): Promise<string[]>;
  fontFamilyList(): Promise<Array<{ family: string; weights: number[] }>>;
  invokeCommand<T>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  isFontInstalled(family: string, weight: number): boolean;
}

declare const __vdFonts: FontsApi;
declare const __faceRequests: unknown[];

async function faceRequests(): Promise<unknown[]> {
  return page.evaluate(() => [...__faceRequests]);
}

async function registeredFaces(): Promise<Array<{ family: string; weight: string; status: string }>> {
  return page.evaluate(() => [...document.fonts].map((f) => ({ family: f.family, weight: f.weight, status: f.status })));
}

describe('fonts in the web view', () => {
  it('fetches a face the web view lacks, registers it and measures it again', async () => {
    const result = await page.evaluate(async () => {
      const spec = { family: 'Vd Cff', weight: 400, size: 100 };
      const measure = () => ({
        installed: __vdFonts.isFontInstalled(spec.family, spec.weight),
        width: __vdFonts.canvasMeasurer.width('Hamburg', spec),
        metrics: __vdFonts.canvasMeasurer.metrics(spec),
      });
      const before = measure();
      const notices = await __vdFonts.ensureFonts([{ family: spec.family, weight: spec.weight }]);
      return { before, notices, after: measure() };
    });
    expect(result.before.installed).toBe(false);
    expect(result.notices).toEqual([]);
    expect(result.after.installed).toBe(true);
    expect(Math.abs(result.after.width - result.before.width)).toBeGreaterThan(1);
    // Metrics measured earlier belonged to the fallback font and were dropped.
    expect(result.after.metrics).not.toEqual(result.before.metrics);
    expect(await registeredFaces()).toContainEqual({ family: 'Vd Cff', weight: '400', status: 'loaded' });
    expect(await faceRequests()).toEqual([{ family: 'Vd Cff', weight: 400 }]);
  });

  it('registers the nearest face the core has under the weight asked for, and shares one fetch between callers', async () => {
    const result = await page.evaluate(async () => {
      const asked = [{ family: 'Vd Serif', weight: 700 }];
      const notices = await Promise.all([__vdFonts.ensureFonts(asked), __vdFonts.ensureFonts(asked)]);
      return { notices, installed: __vdFonts.isFontInstalled('Vd Serif', 700) };
    });
    expect(result).toEqual({ notices: [[], []], installed: true });
    expect(await registeredFaces()).toContainEqual({ family: 'Vd Serif', weight: '700', status: 'loaded' });
    expect((await faceRequests()).filter((r) => (r as { family: string }).family === 'Vd Serif')).toEqual([{ family: 'Vd Serif', weight: 700 }]);
  });

  it('answers the core’s error as a notice, again on every request, without fetching again', async () => {
    const notices = await page.evaluate(async () => {
      const asked = [{ family: 'Vd Nowhere', weight: 400 }];
      return [await __vdFonts.ensureFonts(asked), await __vdFonts.ensureFonts(asked)];
    });
    const notice = 'フォント「Vd Nowhere」（400）を読み込めませんでした: フォント「Vd Nowhere」が見つかりません';
    expect(notices).toEqual([[notice], [notice]]);
    expect((await faceRequests()).filter((r) => (r as { family: string }).family === 'Vd Nowhere')).toHaveLength(1);
  });

  it('measures a family whose name holds quotes and backslashes in exactly that family', async () => {
    const result = await page.evaluate(async () => {
      const odd = 'Vd "Odd\\';
      const data = await __vdFonts.invokeCommand<{ data: string }>('fonts_face_data', { family: 'Vd Serif', weight: 400 });
      const face = new FontFace(odd, __vdFonts.decodeBase64(data.data), { weight: '400' });
      await face.load();
      document.fonts.add(face);
      await __vdFonts.ensureFonts([{ family: 'Vd Serif', weight: 400 }]);
      const width = (family: string) => __vdFonts.canvasMeasurer.width('Hamburg', { family, weight: 400, size: 50 });
      const context = document.createElement('canvas').getContext('2d') as CanvasRenderingContext2D;
      context.font = __vdFonts.canvasFontString({ family: odd, weight: 400, size: 50 });
      return { odd: width(odd), serif: width('Vd Serif'), fallback: width('__vantrel_missing_font__'), applied: context.font };
    });
    expect(result.odd).toBeCloseTo(result.serif, 6);
    expect(Math.abs(result.odd - result.fallback)).toBeGreaterThan(1);
    // The canvas took the string (an invalid one would leave its default font).
    expect(result.applied).toContain('Odd');
  });

  it('lists the system font families once', async () => {
    const families = await page.evaluate(async () => (await __vdFonts.fontFamilyList()).map((e) => e.family));
    expect(families).toEqual(expect.arrayContaining(['Vd Cff', 'Vd Sans', 'Vd Serif']));
  });
});
