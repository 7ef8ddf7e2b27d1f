// The warped-image cache: perspective-distorted images rendered into ordinary
// rasters, shared by the SVG serializer, the canvas and every export. Entries
// are never refreshed on reading; the one stored longest ago goes first.

import { assetDataUrl } from './assetDataUrl';
import type { Box } from './geometry';
import type { Asset, Document, ImageNode } from './model';
import { getOwn } from './ownMap';
import { canvasRasterCodec, type RasterCodec } from './rasterCodec';
import { warpGeometry, warpRaster } from './warpRaster';

/** A warped raster: its PNG data URL, where it is drawn (artboard coordinates) and its decoded image. */
export interface WarpedImage {
  href: string;
  bounds: Box;
  image: CanvasImageSource;
}

/** How many warped rasters the cache keeps. */
export const WARP_CACHE_SIZE = 32;
/** How many warps may run at once; each holds a source and a result raster in memory. */
export const MAX_CONCURRENT_WARPS = 2;

const cache = new Map<string, WarpedImage>();
const pending = new Map<string, Promise<WarpedImage>>();
let codec: RasterCodec = canvasRasterCodec;

/** Replaces the codec later warps decode and encode with (tests use a pure one). */
export function setRasterCodec(next: RasterCodec): void {
  codec = next;
}

// Asset ids can be reused for other content (another document, an asset re-added), so
// the key carries a fingerprint of the bytes. Assets are immutable: hash each record once.
const fingerprints = new WeakMap<Asset, string>();

/** A 53-bit hash of the asset's type and bytes, with their length. */
export function assetFingerprint(asset: Asset): string {
  const known = fingerprints.get(asset);
  if (known !== undefined) return known;
  const text = `${asset.mime};${asset.data}`;
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 2654435761);
    h2 = Math.imul(h2 ^ c, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  const hash = 4294967296 * (2097151 & h2) + (h1 >>> 0);
  const fingerprint = `${hash.toString(36)}.${text.length.toString(36)}`;
  fingerprints.set(asset, fingerprint);
  return fingerprint;
}

/** The cache key: asset id, node width, the corners as "x,y" joined by ";", and the asset's fingerprint. */
export function warpKey(node: ImageNode, asset: Asset): string {
  const corners = (node.corners ?? []).map((p) => `${p.x},${p.y}`).join(';');
  return `${node.assetId}|${node.width}|${corners}|${assetFingerprint(asset)}`;
}

// A slot limiter: at most MAX_CONCURRENT_WARPS computations hold memory at once.
let running = 0;
const waiting: (() => void)[] = [];

async function withWarpSlot<T>(work: () => Promise<T>): Promise<T> {
  if (running >= MAX_CONCURRENT_WARPS) await new Promise<void>((resolve) => waiting.push(resolve));
  running++;
  try {
    return await work();
  } finally {
    running--;
    waiting.shift()?.();
  }
}

function store(key: string, entry: WarpedImage): void {
  cache.delete(key);
  cache.set(key, entry);
  while (cache.size > WARP_CACHE_SIZE) cache.delete(cache.keys().next().value as string);
}

async function computeWarp(node: ImageNode, asset: Asset): Promise<WarpedImage> {
  const source = await codec.decode(assetDataUrl(asset));
  const geometry = warpGeometry(node, source.width);
  const raster = warpRaster(source, geometry.quad, geometry.width, geometry.height);
  const href = await codec.encodePng(raster);
  const image = await codec.loadImage(href);
  return { href, bounds: geometry.bounds, image };
}

function assetOf(doc: Document, node: ImageNode): Asset | undefined {
  return doc.assets ? getOwn(doc.assets, node.assetId) : undefined;
}

/**
 * The warped raster of a distorted image: the cached one, the pending computation for
 * its key, or a new computation. Null for an undistorted image or a missing asset.
 * Rejects when decoding or encoding fails; nothing is cached then.
 */
export function ensureWarpedImage(doc: Document, node: ImageNode): Promise<WarpedImage | null> {
  if (!node.corners) return Promise.resolve(null);
  const asset = assetOf(doc, node);
  if (!asset) return Promise.resolve(null);
  const key = warpKey(node, asset);
  const cached = cache.get(key);
  if (cached) return Promise.resolve(cached);
  const running = pending.get(key);
  if (running) return running;
  const work = withWarpSlot(() => computeWarp(node, asset)).then(
    (entry) => {
      store(key, entry);
      pending.delete(key);
      return entry;
    },
    (error: unknown) => {
      pending.delete(key);
      throw error;
    },
  );
  pending.set(key, work);
  return work;
}

/** The cached warped raster of a distorted image, or null; never starts work. */
export function warpedImageFor(doc: Document, node: ImageNode): WarpedImage | null {
  if (!node.corners) return null;
  const asset = assetOf(doc, node);
  if (!asset) return null;
  return cache.get(warpKey(node, asset)) ?? null;
}

/** Warps every distorted image of the document; rejects when one warp fails. */
export async function prewarpImages(doc: Document): Promise<void> {
  const work: Promise<WarpedImage | null>[] = [];
  for (const node of doc.nodes.values()) {
    if (node.type === 'image') work.push(ensureWarpedImage(doc, node));
  }
  await Promise.all(work);
}
