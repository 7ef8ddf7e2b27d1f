import { beforeEach, describe, expect, it } from 'vitest';
import type { Asset, Document, ImageNode, Node } from './model';
import type { RasterCodec } from './rasterCodec';
import { artboard, image, layer, makeDocument } from './testFixtures';
import { decodePng, encodePng, testPngCodec } from './testPngCodec';
import { WARP_CACHE_SIZE, ensureWarpedImage, prewarpImages, setRasterCodec, warpKey, warpedImageFor } from './warpedImageCache';

// A 2 × 1 PNG: opaque red, opaque blue.
const RED_BLUE: Asset = {
  mime: 'image/png',
  data: encodePng({ width: 2, height: 1, data: new Uint8ClampedArray([255, 0, 0, 255, 0, 0, 255, 255]) }).toString('base64'),
  pixelWidth: 2,
  pixelHeight: 1,
};

// Counts decodes and lets a test hold them until it releases them.
function countingCodec(hold = false) {
  const calls: string[] = [];
  const release: (() => void)[] = [];
  let active = 0;
  let peak = 0;
  const codec: RasterCodec = {
    async decode(url) {
      calls.push(url);
      active++;
      peak = Math.max(peak, active);
      if (hold) await new Promise<void>((resolve) => release.push(resolve));
      active--;
      return testPngCodec.decode(url);
    },
    encodePng: testPngCodec.encodePng,
    loadImage: testPngCodec.loadImage,
  };
  return { codec, calls, release, peak: () => peak };
}

function distorted(id: string, assetId: string, shift = 0): ImageNode {
  return {
    ...image(id, 'l1', assetId),
    width: 2,
    height: 1,
    corners: [{ x: shift, y: 0 }, { x: shift + 2, y: 0 }, { x: shift + 2, y: 1 }, { x: shift, y: 1 }],
  };
}

function docWith(nodes: Node[], assets: Record<string, Asset> = { asset1: RED_BLUE }): Document {
  return makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', nodes.map((n) => n.id)), ...nodes], { assets });
}

beforeEach(() => setRasterCodec(testPngCodec));

describe('ensureWarpedImage', () => {
  it('warps through the codec and stores a raster at the corners’ box', async () => {
    const node = distorted('i', 'asset1', 3);
    const doc = docWith([node]);
    expect(warpedImageFor(doc, node)).toBeNull();
    const warped = await ensureWarpedImage(doc, node);
    expect(warped?.bounds).toEqual({ x: 3, y: 0, width: 2, height: 1 });
    const pixels = decodePng(Buffer.from((warped?.href ?? '').split(',')[1], 'base64'));
    expect(Array.from(pixels.data)).toEqual([255, 0, 0, 255, 0, 0, 255, 255]);
    expect(warpedImageFor(doc, node)).toBe(warped);
  });

  it.each<[string, ImageNode, Document]>([
    ['an undistorted image', image('u', 'l1', 'asset1'), docWith([image('u', 'l1', 'asset1')])],
    ['a missing asset', distorted('m', 'gone'), docWith([distorted('m', 'gone')])],
  ])('answers nothing for %s', async (_name, node, doc) => {
    expect(await ensureWarpedImage(doc, node)).toBeNull();
  });

  it('shares one computation between requests for the same key', async () => {
    const fake = countingCodec();
    setRasterCodec(fake.codec);
    const node = distorted('i', 'asset1', 10);
    const doc = docWith([node]);
    const first = ensureWarpedImage(doc, node);
    expect(ensureWarpedImage(doc, { ...node, x: 99, opacity: 0.2 })).toBe(first);
    await first;
    await prewarpImages(doc);
    await prewarpImages(doc);
    expect(fake.calls).toHaveLength(1);
  });

  it('runs at most two warps at once', async () => {
    const fake = countingCodec(true);
    setRasterCodec(fake.codec);
    const nodes = [1, 2, 3, 4].map((k) => distorted(`i${k}`, 'asset1', 20 + k));
    const doc = docWith(nodes);
    const all = prewarpImages(doc);
    for (let round = 0; round < 10 && fake.calls.length < 4; round++) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      fake.release.splice(0).forEach((go) => go());
    }
    await all;
    expect(fake.calls).toHaveLength(4);
    expect(fake.peak()).toBe(2);
  });

  it('evicts the entry stored first when the 33rd is stored, even if it was read recently', async () => {
    const nodes = Array.from({ length: WARP_CACHE_SIZE + 1 }, (_, k) => distorted(`e${k}`, 'asset1', 100 + k));
    const doc = docWith(nodes);
    for (const node of nodes.slice(0, WARP_CACHE_SIZE)) await ensureWarpedImage(doc, node);
    expect(warpedImageFor(doc, nodes[0])).not.toBeNull();
    await ensureWarpedImage(doc, nodes[WARP_CACHE_SIZE]);
    expect(warpedImageFor(doc, nodes[0])).toBeNull();
    expect(warpedImageFor(doc, nodes[1])).not.toBeNull();
  });

  it('does not reuse a raster for another asset content under the same asset id', async () => {
    const node = distorted('i', 'asset1', 200);
    const before = docWith([node]);
    await ensureWarpedImage(before, node);
    const blueRed: Asset = { ...RED_BLUE, data: encodePng({ width: 2, height: 1, data: new Uint8ClampedArray([0, 0, 255, 255, 255, 0, 0, 255]) }).toString('base64') };
    const after = docWith([node], { asset1: blueRed });
    expect(warpKey(node, blueRed)).not.toBe(warpKey(node, RED_BLUE));
    expect(warpedImageFor(after, node)).toBeNull();
  });

  it('caches nothing when the codec fails, and prewarming rejects', async () => {
    setRasterCodec({ ...testPngCodec, encodePng: async () => Promise.reject(new Error('画像を作れません（Canvas が使えません）')) });
    const node = distorted('i', 'asset1', 300);
    const doc = docWith([node, image('u', 'l1', 'asset1')]);
    await expect(prewarpImages(doc)).rejects.toThrow('画像を作れません（Canvas が使えません）');
    expect(warpedImageFor(doc, node)).toBeNull();
    setRasterCodec(testPngCodec);
    expect(await ensureWarpedImage(doc, node)).not.toBeNull();
  });

  it('fails with the canvas message where no canvas exists', async () => {
    const { canvasRasterCodec } = await import('./rasterCodec');
    setRasterCodec(canvasRasterCodec);
    const node = distorted('i', 'asset1', 400);
    await expect(ensureWarpedImage(docWith([node]), node)).rejects.toThrow('画像を読み込めません（Canvas が使えません）');
  });
});

describe('warpKey', () => {
  it('writes the asset id, width and corners in shortest form before the fingerprint', () => {
    const node = { ...distorted('i', 'asset1'), width: 0.1 + 0.2, corners: [{ x: 1, y: 0.5 }, { x: 2, y: 0 }, { x: 2, y: 1 }, { x: -0, y: 1e21 }] };
    expect(warpKey(node, RED_BLUE)).toMatch(/^asset1\|0\.30000000000000004\|1,0\.5;2,0;2,1;0,1e\+21\|[0-9a-z]+\.[0-9a-z]+$/);
  });
});
