// Pictures on the canvas: decoded image assets, warped rasters of distorted images and the
// rasters of blurred shapes. Everything here loads asynchronously; a finished load asks the
// renderer to rebuild the nodes that were waiting for it. A document of many large pictures must
// show at once: their loads start in tasks after the frame that asked for them (handing the page
// a picture's megabytes costs milliseconds each), they decode off the page's thread, and those
// decoded within one frame are drawn together. (A blob URL is no cheaper: WebKit takes one a
// little faster, Chromium many times slower.)

import paper from 'paper';
import { assetDataUrl } from '../document/assetDataUrl';
import type { Box } from '../document/geometry';
import type { Asset, Document, Id, ImageNode, Node, Point, ShapeNode } from '../document/model';
import { getOwn } from '../document/ownMap';
import { ensureWarpedImage, warpedImageFor } from '../document/warpedImageCache';
import { HIT_FILL, PLACEHOLDER_FILL } from './canvasColors';
import { blurredShapeSvg } from './documentToSvg';
import { newGroup, rectangleItem, shapeHitItem } from './sceneNodes';

/** How many blur rasters stay cached (entries still loading are never dropped). */
export const BLUR_CACHE_SIZE = 64;
/** Quiet time after the last change of a distorted image before its warp is computed, in ms. */
export const WARP_DELAY_MS = 150;

/**
 * Forgets the drawn state of the nodes the predicate picks and asks for a new render. `only`,
 * when given, holds every node object the predicate can pick, so that they can be looked up
 * instead of testing every drawn node.
 */
export type Invalidate = (predicate: (id: Id, node: Node) => boolean, only?: ReadonlySet<Node>) => void;

/** Starts loading an image from a URL; calls back once with the outcome. Null when images cannot be made. */
export type ImageLoader = (src: string, done: (ok: boolean) => void) => HTMLImageElement | null;

/** When deferred work runs: the next task, and the next frame. */
export interface RasterTiming {
  task(run: () => void): void;
  frame(run: () => void): void;
}

/** The page's tasks and animation frames (timers outside a page). */
export const pageTiming: RasterTiming = {
  task: (run) => void setTimeout(run, 0),
  frame: (run) => void (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => run()) : setTimeout(run, 0)),
};

/** Time given to starting image loads (pictures, blur rasters) per task, in ms; at least one starts each task. */
const START_SLICE_MS = 4;

/**
 * Loads through an image element of the page and reports it only once decoded, so that drawing
 * it does not decode it on the page's thread; null outside a page.
 */
export const pageImageLoader: ImageLoader = (src, done) => {
  if (typeof Image === 'undefined') return null;
  const image = new Image();
  image.src = src;
  image.decode().then(
    () => done(true),
    // Loaded but not decoded ahead (some engines refuse for some formats): drawing decodes it.
    () => done(image.complete && image.naturalWidth > 0),
  );
  return image;
};

type LoadState = 'loading' | 'loaded' | 'failed';

interface AssetEntry {
  mime: string;
  data: string;
  image: HTMLImageElement | null;
  state: LoadState;
}

interface BlurEntry {
  image: HTMLImageElement | HTMLCanvasElement | null;
  state: LoadState;
  // Node objects drawn while the entry loaded; each is rebuilt once it is there.
  waiting: Set<Node>;
}

function naturalSize(image: CanvasImageSource): { width: number; height: number } {
  const img = image as Partial<HTMLImageElement> & { width?: number; height?: number };
  return { width: img.naturalWidth ?? img.width ?? 0, height: img.naturalHeight ?? img.height ?? 0 };
}

/** A raster of the image stretched over the box; null for an image without size. */
export function rasterInBox(image: CanvasImageSource, box: Box): paper.Raster | null {
  const { width, height } = naturalSize(image);
  if (!(width > 0) || !(height > 0)) return null;
  const raster = new paper.Raster({ insert: false } as object as paper.Raster);
  raster.image = image as HTMLImageElement;
  raster.matrix = new paper.Matrix(box.width / width, 0, 0, box.height / height, box.x + box.width / 2, box.y + box.height / 2);
  return raster;
}

/**
 * The image drawn through the affine map that sends its top-left, top-right and bottom-left
 * corners onto the first, second and fourth corner; rasters are placed by their centre.
 */
export function affineImageItem(image: CanvasImageSource, corners: readonly Point[]): paper.Raster | null {
  const { width: w, height: h } = naturalSize(image);
  if (!(w > 0) || !(h > 0)) return null;
  const [tl, tr, , bl] = corners;
  const a = (tr.x - tl.x) / w;
  const b = (tr.y - tl.y) / w;
  const c = (bl.x - tl.x) / h;
  const d = (bl.y - tl.y) / h;
  const raster = new paper.Raster({ insert: false } as object as paper.Raster);
  raster.image = image as HTMLImageElement;
  raster.matrix = new paper.Matrix(a, b, c, d, tl.x + (a * w + c * h) / 2, tl.y + (b * w + d * h) / 2);
  return raster;
}

/**
 * The loaded SVG image as a bitmap of its own size. Drawn as it is, the image is rasterised anew,
 * blur included, whenever it is drawn at another size: every redraw at a new zoom paid for it,
 * tens of milliseconds a shape. The SVG is made at the raster step, so its own size is the one meant.
 */
function bitmapOf(image: HTMLImageElement | HTMLCanvasElement): HTMLImageElement | HTMLCanvasElement {
  if (typeof document === 'undefined' || typeof HTMLImageElement === 'undefined' || !(image instanceof HTMLImageElement)) return image;
  const width = image.naturalWidth;
  const height = image.naturalHeight;
  if (!(width > 0) || !(height > 0)) return image;
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d');
  if (!ctx) return image;
  ctx.drawImage(image, 0, 0);
  return canvas;
}

function quadItem(corners: readonly Point[]): paper.Path {
  const path = new paper.Path({ segments: corners.map((p) => [p.x, p.y]), closed: true, insert: false, applyMatrix: false });
  path.fillColor = new paper.Color(HIT_FILL);
  return path;
}

/** The renderer's store of decoded images, warps in waiting and blur rasters. */
export class RasterCache {
  readonly #invalidate: Invalidate;
  readonly #load: ImageLoader;
  readonly #assets = new Map<Id, AssetEntry>();
  readonly #blurs = new Map<string, BlurEntry>();
  readonly #warpTimers = new Map<Id, ReturnType<typeof setTimeout>>();
  readonly #timing: RasterTiming;
  // Image loads (pictures and blur rasters) asked for and not yet started, in the order asked:
  // starting one costs about half a millisecond, which the frame that asked for it never waits for.
  #toStart: (() => void)[] = [];
  // Pictures decoded since the last frame drew them.
  #decoded = new Set<Id>();
  #disposed = false;

  constructor(invalidate: Invalidate, load: ImageLoader = pageImageLoader, timing: RasterTiming = pageTiming) {
    this.#invalidate = invalidate;
    this.#load = load;
    this.#timing = timing;
  }

  /** The decoded image of an asset, or null while it loads, when it failed or when the asset is missing. */
  loadedImage(doc: Document, assetId: Id): HTMLImageElement | null {
    const asset = doc.assets ? getOwn(doc.assets, assetId) : undefined;
    if (!asset) return null;
    const entry = this.#assets.get(assetId);
    // An id that now names other bytes is loaded anew.
    if (entry && entry.mime === asset.mime && entry.data === asset.data) {
      return entry.state === 'loaded' && entry.image && entry.image.naturalWidth > 0 ? entry.image : null;
    }
    this.#startAssetLoad(assetId, asset);
    return null;
  }

  #startAssetLoad(assetId: Id, asset: Asset): void {
    const entry: AssetEntry = { mime: asset.mime, data: asset.data, image: null, state: 'loading' };
    this.#assets.set(assetId, entry);
    this.#queueStart(() => {
      // A load asked for bytes the id no longer names is not started.
      if (this.#assets.get(assetId) !== entry) return;
      entry.image = this.#load(assetDataUrl(entry), (ok) => {
        entry.state = ok ? 'loaded' : 'failed';
        if (ok && !this.#disposed && this.#assets.get(assetId) === entry) this.#drawWhenDecoded(assetId);
      });
      if (!entry.image) entry.state = 'failed';
    });
  }

  #queueStart(start: () => void): void {
    this.#toStart.push(start);
    if (this.#toStart.length === 1) this.#timing.task(() => this.#startLoads());
  }

  // Starts the loads asked for, a few milliseconds' worth per task.
  #startLoads(): void {
    const started = performance.now();
    while (this.#toStart.length > 0 && !this.#disposed) {
      this.#toStart.shift()!();
      if (performance.now() - started >= START_SLICE_MS) break;
    }
    if (this.#toStart.length > 0 && !this.#disposed) this.#timing.task(() => this.#startLoads());
  }

  // The pictures decoded within one frame are drawn by one render.
  #drawWhenDecoded(assetId: Id): void {
    this.#decoded.add(assetId);
    if (this.#decoded.size > 1) return;
    this.#timing.frame(() => {
      const decoded = this.#decoded;
      this.#decoded = new Set();
      if (this.#disposed) return;
      this.#invalidate((_id, node) => node.type === 'image' && decoded.has(node.assetId));
    });
  }

  /** An image node's item: its box (placeholder until the picture is there) and the picture, or the distorted form. */
  imageItem(doc: Document, node: ImageNode): paper.Item {
    if (node.corners) return this.distortedImageItem(doc, node, node.corners);
    const image = this.loadedImage(doc, node.assetId);
    const box = rectangleItem(node.x, node.y, node.width, node.height);
    box.fillColor = new paper.Color(image ? HIT_FILL : PLACEHOLDER_FILL);
    const children: paper.Item[] = [box];
    const raster = image && rasterInBox(image, node);
    if (raster) children.push(raster);
    const group = newGroup(children);
    if (node.rotation !== 0) {
      group.rotate(node.rotation, new paper.Point(node.x + node.width / 2, node.y + node.height / 2));
    }
    group.opacity = node.opacity;
    return group;
  }

  /** A distorted image: its quad, and the cached warp or, until one is computed, the affine approximation. */
  distortedImageItem(doc: Document, node: ImageNode, corners: readonly Point[]): paper.Item {
    const children: paper.Item[] = [quadItem(corners)];
    const warped = warpedImageFor(doc, node);
    if (warped) {
      const raster = rasterInBox(warped.image, warped.bounds);
      if (raster) children.push(raster);
    } else {
      const image = this.loadedImage(doc, node.assetId);
      if (image) {
        const raster = affineImageItem(image, corners);
        if (raster) children.push(raster);
        this.scheduleWarp(doc, node);
      }
    }
    const group = newGroup(children);
    group.opacity = node.opacity;
    return group;
  }

  /** Computes the warp of a distorted image after 150 ms without a newer request for the same node. */
  scheduleWarp(doc: Document, node: ImageNode): void {
    if (this.#disposed) return;
    const pending = this.#warpTimers.get(node.id);
    if (pending !== undefined) clearTimeout(pending);
    const timer = setTimeout(() => {
      this.#warpTimers.delete(node.id);
      if (this.#disposed) return;
      ensureWarpedImage(doc, node).then(
        (warped) => {
          if (warped) this.redraw(node);
        },
        // The affine approximation stays.
        () => {},
      );
    }, WARP_DELAY_MS);
    this.#warpTimers.set(node.id, timer);
  }

  /** Rebuilds the node when the drawn object is still this one. */
  redraw(node: Node): void {
    if (this.#disposed) return;
    this.#invalidate((_id, drawn) => drawn === node);
  }

  /**
   * A blurred shape: its invisible outline for hits over the blur raster made at `step` pixels
   * per unit. Until the raster has loaded only the outline is there; without a blur region, or
   * when the SVG cannot be made, only the outline is drawn.
   */
  blurredShapeItem(node: ShapeNode, step: number): paper.Item {
    const hit = shapeHitItem(node);
    let made: ReturnType<typeof blurredShapeSvg> = null;
    try {
      made = blurredShapeSvg(node, step);
    } catch {
      made = null;
    }
    if (!made) return newGroup([hit]);
    const key = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(made.svg)}`;
    const entry = this.#blurs.get(key);
    if (!entry) this.#startBlurLoad(key, node);
    else if (entry.state === 'loading') entry.waiting.add(node);
    const raster = entry?.state === 'loaded' && entry.image ? rasterInBox(entry.image, made.bounds) : null;
    return newGroup(raster ? [raster, hit] : [hit]);
  }

  #startBlurLoad(key: string, node: Node): void {
    const entry: BlurEntry = { image: null, state: 'loading', waiting: new Set([node]) };
    this.#blurs.set(key, entry);
    this.#trimBlurs();
    this.#queueStart(() => {
      entry.image = this.#load(key, (ok) => {
        entry.state = ok ? 'loaded' : 'failed';
        if (ok && entry.image) entry.image = bitmapOf(entry.image);
        const waiting = entry.waiting;
        entry.waiting = new Set();
        if (!ok || this.#disposed) return;
        this.#invalidate((_id, drawn) => waiting.has(drawn), waiting);
      });
      if (!entry.image) entry.state = 'failed';
    });
  }

  // Drops the oldest finished entries beyond the limit. Entries still loading stay, or more
  // blurred shapes than the limit would keep evicting each other's rasters before they arrive.
  #trimBlurs(): void {
    let excess = this.#blurs.size - BLUR_CACHE_SIZE;
    if (excess <= 0) return;
    for (const [key, entry] of this.#blurs) {
      if (excess <= 0) break;
      if (entry.state === 'loading') continue;
      this.#blurs.delete(key);
      excess--;
    }
  }

  /** How many blur rasters are cached, loading ones included. */
  get blurCacheSize(): number {
    return this.#blurs.size;
  }

  /** Stops pending warps; later loads and requests do nothing. */
  dispose(): void {
    this.#disposed = true;
    for (const timer of this.#warpTimers.values()) clearTimeout(timer);
    this.#warpTimers.clear();
    this.#toStart = [];
    this.#decoded.clear();
    this.#assets.clear();
    this.#blurs.clear();
  }
}
