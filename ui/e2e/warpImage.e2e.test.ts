// Warps a real PNG in Chromium through the web view's canvas codec and compares
// the raster with the same warp computed in Node.

import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { chromium, type Browser } from 'playwright-core';
import { build, type Rollup } from 'vite';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { IdMap } from '../document/idMap';
import type { Document, ImageNode } from '../document/model';
import { decodePng, encodePng } from '../document/testPngCodec';
import { warpGeometry, warpRaster } from '../document/warpRaster';

let browser: Browser;
let pageScript = '';

beforeAll(async () => {
  const output = (await build({
    configFile: false,
    logLevel: 'silent',
    build: {
      write: false,
      minify: false,
      lib: { entry: join(dirname(fileURLToPath(import.meta.url)), 'warpImageEntry.ts'), formats: ['iife'], name: 'vdWarpEntry' },
    },
  })) as Rollup.RollupOutput[];
  pageScript = output[0].output[0].code;
  browser = await chromium.launch({
    executablePath: process.env.VD_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run', '--disable-sync'],
  });
});

afterAll(async () => {
  await browser?.close();
});

it('warps a PNG through the canvas as the Node warp does', async () => {
  const width = 24;
  const height = 16;
  const data = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < width * height; i++) data.set([(i * 37) % 256, (i * 11) % 256, 255 - ((i * 5) % 256), 255], i * 4);
  const png = encodePng({ width, height, data });
  const node: ImageNode = {
    id: 'i', name: 'i', parentId: 'l', visible: true, locked: false, type: 'image', x: 0, y: 0, width: 48, height: 32, rotation: 0, assetId: 'asset1', opacity: 1,
    corners: [{ x: 4, y: 2 }, { x: 44, y: 6 }, { x: 40, y: 30 }, { x: 2, y: 26 }],
  };
  const doc: Document = {
    version: 1, id: 'doc', name: 'doc', artboardOrder: [], artboards: {}, nodes: IdMap.from([['i', node]]),
    assets: { asset1: { mime: 'image/png', data: png.toString('base64'), pixelWidth: width, pixelHeight: height } },
  };

  const page = await browser.newPage();
  await page.setContent('<!doctype html><html><body></body></html>');
  await page.addScriptTag({ content: pageScript });
  const warped = await page.evaluate(async ({ doc, node }) => {
    type Api = {
      ensureWarpedImage: (d: unknown, n: unknown) => Promise<{ href: string; bounds: unknown; image: HTMLImageElement } | null>;
    };
    const api = (globalThis as unknown as { __vdWarp: Api }).__vdWarp;
    const result = await api.ensureWarpedImage(doc, node);
    return result && { href: result.href, bounds: result.bounds, loaded: result.image.naturalWidth };
  }, { doc, node });
  await page.close();

  const geometry = warpGeometry(node, width);
  const expected = warpRaster({ width, height, data }, geometry.quad, geometry.width, geometry.height);
  expect(warped?.bounds).toEqual(geometry.bounds);
  expect(warped?.loaded).toBe(geometry.width);
  const actual = decodePng(Buffer.from((warped?.href ?? '').split(',')[1], 'base64'));
  expect([actual.width, actual.height]).toEqual([expected.width, expected.height]);
  let partialDrift = 0;
  for (let i = 0; i < expected.data.length; i += 4) {
    const alpha = expected.data[i + 3];
    expect(actual.data[i + 3]).toBe(alpha);
    const drift = Math.max(...[0, 1, 2].map((ch) => Math.abs(actual.data[i + ch] - expected.data[i + ch])));
    if (alpha === 255) expect(drift).toBe(0);
    // The canvas keeps partly transparent pixels premultiplied, which can move their colour slightly.
    else if (alpha > 0) partialDrift = Math.max(partialDrift, drift);
  }
  expect(partialDrift).toBeLessThanOrEqual(3);
});
