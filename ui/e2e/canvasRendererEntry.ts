// The page side of the canvas renderer browser test: the real renderer on a page canvas, the
// real command pipeline, and small probes of what was drawn.

import paper from 'paper';
import { applyCommands } from '../document/applyCommands';
import { assetDataUrl } from '../document/assetDataUrl';
import { deterministicEnv } from '../document/commandEnv';
import '../document/commands/index';
import type { Document, Id } from '../document/model';
import { parseDocument } from '../document/parseDocument';
import { anchorOverlay } from '../render/anchorOverlay';
import { CanvasRenderer, EMPTY_OVERLAY, type OverlayState } from '../render/canvasRenderer';
import { type LiveTransform, rotateLive, translateLive } from '../render/liveTransform';
import { drawItem } from '../render/leafDrawing';
import { drawLayers } from '../render/sceneRaster';

const env = deterministicEnv();
const serials = new WeakMap<paper.Item, number>();
let nextSerial = 1;
let renderer: CanvasRenderer;
let canvas: HTMLCanvasElement;
let doc: Document;
let asyncUpdates = 0;
let waiters: (() => void)[] = [];
// What the last render drew, drawn again on every asynchronous update as the canvas view does.
let lastOverlay: OverlayState = EMPTY_OVERLAY;
let lastLive: LiveTransform | null = null;
// The canvas's pixels kept at a moment of interest.
let snapshot: Uint8ClampedArray | null = null;

function serialOf(item: paper.Item): number {
  let serial = serials.get(item);
  if (serial === undefined) {
    serial = nextSerial++;
    serials.set(item, serial);
  }
  return serial;
}

// A canvas beside the page's, of its size, for a second renderer.
function secondCanvas(): HTMLCanvasElement {
  const other = document.createElement('canvas');
  other.style.width = canvas.style.width;
  other.style.height = canvas.style.height;
  other.width = canvas.width;
  other.height = canvas.height;
  document.body.append(other);
  return other;
}

// The pixels where two RGBA rasters of one size differ at all, and those `b` paints.
function pixelDifference(a: Uint8ClampedArray, b: Uint8ClampedArray): { differing: number; painted: number; largest: number } {
  let differing = 0;
  let painted = 0;
  // The largest difference of one channel: a stale or missing shape differs by far more than anti-aliasing does.
  let largest = 0;
  for (let i = 0; i < a.length; i += 4) {
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2] || a[i + 3] !== b[i + 3]) {
      differing++;
      largest = Math.max(largest, Math.abs(a[i] - b[i]), Math.abs(a[i + 1] - b[i + 1]), Math.abs(a[i + 2] - b[i + 2]), Math.abs(a[i + 3] - b[i + 3]));
    }
    if (b[i + 3] !== 0) painted++;
  }
  return { differing, painted, largest };
}

// Resolves at the first frame where the renderer has no buffer under way (or after the timeout).
function untilSettled(subject: CanvasRenderer, timeoutMs: number): Promise<boolean> {
  const start = performance.now();
  return new Promise((resolve) => {
    const check = () => {
      if (subject.settled || performance.now() - start > timeoutMs) resolve(subject.settled);
      else requestAnimationFrame(check);
    };
    check();
  });
}

// Has `fresh` draw the view anew by a jump far out and back, then counts the pixels where its
// canvas differs at all from the page's; `fresh` and its canvas are gone after.
function drawAnewAndCompare(
  fresh: CanvasRenderer,
  other: HTMLCanvasElement,
  zoom: number,
  center: paper.Point,
  kept: Uint8ClampedArray | null = null,
  rect?: { x: number; y: number; width: number; height: number },
): { differing: number; total: number; largest?: number } {
  fresh.view.zoom = zoom * 8;
  fresh.render(doc, lastOverlay, lastLive);
  fresh.view.zoom = zoom;
  fresh.view.center = center;
  fresh.render(doc, lastOverlay, lastLive);
  const a = kept ?? canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
  const b = other.getContext('2d')!.getImageData(0, 0, other.width, other.height).data;
  fresh.dispose();
  other.remove();
  if (!rect) {
    const { differing, largest } = pixelDifference(a, b);
    return { differing, total: a.length / 4, largest };
  }
  // Only the rectangle's rows and columns (view pixels, scaled to the canvas's).
  const ratio = canvas.width / canvas.clientWidth;
  const x0 = Math.floor(rect.x * ratio);
  const x1 = Math.ceil((rect.x + rect.width) * ratio);
  const pick = (data: Uint8ClampedArray) => {
    const rows: number[] = [];
    for (let y = Math.floor(rect.y * ratio); y < Math.ceil((rect.y + rect.height) * ratio); y++) {
      rows.push(...data.subarray((y * canvas.width + x0) * 4, (y * canvas.width + x1) * 4));
    }
    return Uint8ClampedArray.from(rows);
  };
  const picked = pick(a);
  return { differing: pixelDifference(picked, pick(b)).differing, total: picked.length / 4 };
}

const api = {
  // `idleSteps`: the redraw after a zoom also gets idle periods between frames, each long enough for that many of its steps.
  mount(width: number, height: number, sliceBudgetMs?: number, idleSteps?: number): void {
    canvas = document.createElement('canvas');
    canvas.style.width = `${width}px`;
    canvas.style.height = `${height}px`;
    canvas.width = width;
    canvas.height = height;
    document.body.append(canvas);
    renderer = new CanvasRenderer(canvas, () => {
      asyncUpdates++;
      renderer.render(doc, lastOverlay, lastLive);
      const ready = waiters;
      waiters = [];
      for (const wake of ready) wake();
    }, {
      // The scene is built whole at each render here: the tests and benchmarks look at it right after.
      syncSliceMs: 0,
      sliceBudgetMs,
      requestIdlePeriod:
        idleSteps === undefined
          ? undefined
          : (run) => {
              const timer = setTimeout(() => {
                let left = idleSteps;
                run(() => (left-- > 0 ? 50 : 0));
              }, 0);
              return () => clearTimeout(timer);
            },
    });
    renderer.resize(width, height);
  },
  load(text: string): void {
    doc = parseDocument(text);
  },
  apply(commands: unknown[]): void {
    const result = applyCommands(doc, commands, env);
    if (!result.ok) throw new Error(JSON.stringify(result.error));
    doc = result.doc;
  },
  render(overlay: Partial<OverlayState> = {}, live: LiveTransform | null = null): void {
    lastOverlay = { ...EMPTY_OVERLAY, ...overlay };
    lastLive = live;
    renderer.render(doc, lastOverlay, lastLive);
  },
  /** Counts the copies drawn into the view from now on; the count so far. */
  viewCopies(): number {
    const ctx = canvas.getContext('2d')! as CanvasRenderingContext2D & { copies?: number };
    if (ctx.copies === undefined) {
      ctx.copies = 0;
      const drawImage = ctx.drawImage.bind(ctx) as (...args: unknown[]) => void;
      (ctx as unknown as { drawImage: (...args: unknown[]) => void }).drawImage = (...args: unknown[]) => {
        ctx.copies = (ctx.copies ?? 0) + 1;
        drawImage(...args);
      };
    }
    return ctx.copies;
  },
  resize(width: number, height: number): void {
    renderer.resize(width, height);
  },
  /** Renders, then reads a pixel and a node's item classes before anything asynchronous can run. */
  renderAndProbe(x: number, y: number, id: Id): { pixel: number[]; classes: string[] } {
    api.render();
    return { pixel: api.pixel(x, y), classes: api.itemClasses(id) };
  },
  renderEditing(nodeId: Id): void {
    const edit = anchorOverlay(doc, { nodeId, anchors: [{ contour: 0, index: 1 }] }, renderer.zoom);
    api.render({ edit });
  },
  /** A number per node naming its item, the same number for the same item across renders. */
  itemSerials(): Record<Id, number> {
    const out: Record<Id, number> = {};
    for (const [id, item] of renderer.items) out[id] = serialOf(item);
    return out;
  },
  childOrder(id: Id): Id[] {
    const byItem = new Map([...renderer.items].map(([nodeId, item]) => [item, nodeId]));
    const container = renderer.items.get(id) ?? renderer.artboardGroups.get(id);
    return (container?.children ?? []).map((child) => byItem.get(child) ?? '?');
  },
  itemClasses(id: Id): string[] {
    return (renderer.items.get(id)?.children ?? []).map((child) => child.className);
  },
  childBounds(id: Id, index: number): { x: number; y: number; width: number; height: number } | null {
    const child = renderer.items.get(id)?.children[index];
    if (!child) return null;
    const b = child.bounds;
    return { x: b.x, y: b.y, width: b.width, height: b.height };
  },
  /** The RGBA of the canvas pixel under a view position. */
  pixel(x: number, y: number): number[] {
    const ratio = canvas.width / canvas.clientWidth;
    const data = canvas.getContext('2d')!.getImageData(Math.floor(x * ratio), Math.floor(y * ratio), 1, 1).data;
    return [...data];
  },
  /** Resolves once the renderer reported `count` asynchronous updates in all (or after the timeout). */
  asyncUpdates(count: number, timeoutMs = 5000): Promise<number> {
    return new Promise((resolve) => {
      const check = () => {
        if (asyncUpdates >= count) resolve(asyncUpdates);
        else waiters.push(check);
      };
      setTimeout(() => resolve(asyncUpdates), timeoutMs);
      check();
    });
  },
  hitTest(x: number, y: number): Id | null {
    return renderer.hitTest({ x, y });
  },
  zoomAt(factor: number, x: number, y: number): number {
    renderer.zoomAt(factor, x, y);
    return renderer.zoom;
  },
  setZoom(zoom: number): void {
    renderer.view.zoom = zoom;
  },
  fitTo(x: number, y: number, width: number, height: number): void {
    renderer.fitTo({ x, y, width, height });
  },
  worldToView(x: number, y: number) {
    return renderer.worldToView(x, y);
  },
  /**
   * Compares the painted canvas with the same layers drawn by paper.js straight onto a fresh
   * canvas: the count of pixels whose channels differ by more than `tolerance`.
   */
  compareWithDirectDraw(tolerance: number): { differing: number; total: number } {
    const reference = document.createElement('canvas');
    reference.width = canvas.width;
    reference.height = canvas.height;
    const ctx = reference.getContext('2d')!;
    const ratio = canvas.width / canvas.clientWidth;
    ctx.scale(ratio, ratio);
    drawLayers(ctx, [renderer.artboardLayer, renderer.contentLayer, renderer.guideLayer, renderer.overlayLayer], renderer.view.matrix, ratio);
    const a = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
    const b = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
    let differing = 0;
    for (let i = 0; i < a.length; i += 4) {
      if (Math.max(Math.abs(a[i] - b[i]), Math.abs(a[i + 1] - b[i + 1]), Math.abs(a[i + 2] - b[i + 2]), Math.abs(a[i + 3] - b[i + 3])) > tolerance) differing++;
    }
    return { differing, total: a.length / 4 };
  },
  /**
   * Draws each node's item from the renderer's scene alone on two canvases, by the scene's own
   * item drawing and by paper.js, at a scale and offset off the pixel grid; per node, the pixels
   * that differ at all and those painted.
   */
  compareItemDrawing(ids: Id[]): Record<Id, { differing: number; painted: number }> {
    const out: Record<Id, { differing: number; painted: number }> = {};
    const matrix = new paper.Matrix(1.7, 0, 0, 1.7, 13.25, 7.5);
    const Base = (paper as unknown as { Base: new (values: object) => object }).Base;
    const param = () => new Base({ offset: new paper.Point(0, 0), pixelRatio: 1, viewMatrix: matrix, matrices: [new paper.Matrix()], updateMatrix: false });
    for (const id of ids) {
      const item = renderer.items.get(id)!;
      const pixels = (draw: (ctx: CanvasRenderingContext2D) => void) => {
        const other = document.createElement('canvas');
        other.width = 600;
        other.height = 400;
        const ctx = other.getContext('2d')!;
        ctx.save();
        matrix.applyToContext(ctx);
        draw(ctx);
        ctx.restore();
        return ctx.getImageData(0, 0, other.width, other.height).data;
      };
      const ours = pixels((ctx) => drawItem(ctx, item, param()));
      const theirs = pixels((ctx) => (item as unknown as { draw(c: CanvasRenderingContext2D, p: object): void }).draw(ctx, param()));
      out[id] = pixelDifference(ours, theirs);
    }
    return out;
  },
  /** Resolves once no buffer is being drawn or waiting to be (or after the timeout): the view shows what it will keep. */
  async untilSettled(timeoutMs = 10_000): Promise<{ settled: boolean }> {
    return { settled: await untilSettled(renderer, timeoutMs) };
  },
  /**
   * At every frame applies the next of the batches (in turn) and renders, as edits that come with
   * every frame do (a slider dragged, an agent's stream of calls), until the view shows full
   * detail or the frames run out; how many frames that took.
   */
  editEveryFrame(batches: unknown[][], frames: number): Promise<{ detailed: boolean; frames: number }> {
    return new Promise((resolve) => {
      let done = 0;
      const step = () => {
        api.apply(batches[done % batches.length]);
        renderer.render(doc, lastOverlay, lastLive);
        done++;
        if (renderer.detailed || done >= frames) resolve({ detailed: renderer.detailed, frames: done });
        else requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    });
  },
  /** Resolves once a paint showed the scene in full detail, with the count of asynchronous updates it took (or after the timeout). */
  untilDetailed(timeoutMs = 10_000): Promise<{ detailed: boolean; updates: number }> {
    const from = asyncUpdates;
    const start = performance.now();
    return new Promise((resolve) => {
      const check = () => {
        if (renderer.detailed || performance.now() - start > timeoutMs) resolve({ detailed: renderer.detailed, updates: asyncUpdates - from });
        else requestAnimationFrame(check);
      };
      check();
    });
  },
  /**
   * Resolves at the first frame whose view shows full detail where the eye is, keeping the
   * canvas's pixels then for `compareWithWholeRedraw` (or after the timeout).
   */
  untilNearDetailed(timeoutMs = 10_000): Promise<{ near: boolean; detailed: boolean }> {
    const start = performance.now();
    return new Promise((resolve) => {
      const check = () => {
        if (renderer.nearDetailed || performance.now() - start > timeoutMs) {
          snapshot = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
          resolve({ near: renderer.nearDetailed, detailed: renderer.detailed });
        } else requestAnimationFrame(check);
      };
      check();
    });
  },
  /**
   * Compares the painted canvas (or the pixels kept by `untilNearDetailed`, with `kept`) with what
   * a second renderer paints at the same view after drawing its whole buffer at once: the count
   * of pixels that differ at all, within a rectangle of the view's pixels when one is given. The
   * second renderer waits for its blur rasters, then draws the view anew by a jump far out and back.
   */
  async compareWithWholeRedraw(kept = false, rect?: { x: number; y: number; width: number; height: number }): Promise<{ differing: number; total: number; largest?: number }> {
    const other = secondCanvas();
    const fresh: CanvasRenderer = new CanvasRenderer(other, () => fresh.render(doc, lastOverlay, lastLive), { syncSliceMs: 0 });
    fresh.resize(canvas.clientWidth, canvas.clientHeight);
    const zoom = renderer.zoom;
    const center = renderer.view.center.clone();
    fresh.view.zoom = zoom;
    fresh.view.center = center;
    fresh.render(doc, lastOverlay, lastLive);
    // Its items built like the page's: each blur raster and picture the page shows has arrived
    // (at most 10 s; the comparison then tells what is missing).
    const kinds = (item: paper.Item | undefined) => (item?.children ?? []).map((child) => child.className).join();
    const caughtUp = () => fresh.pendingNodes === 0 && [...renderer.items].every(([id, item]) => kinds(fresh.items.get(id)) === kinds(item));
    await new Promise<void>((resolve) => {
      const start = performance.now();
      const check = () => {
        if (caughtUp() || performance.now() - start > 10_000) resolve();
        else requestAnimationFrame(check);
      };
      check();
    });
    // Its first buffer whole, so that the jump out and back shows that buffer, not another first frame.
    await untilSettled(fresh, 10_000);
    return drawAnewAndCompare(fresh, other, zoom, center, kept ? snapshot : null, rect);
  },
  /** Resolves once every image node shows its picture and a paint showed the scene in full detail (or after the timeout). */
  untilPicturesDrawn(timeoutMs = 20_000): Promise<{ drawn: number; total: number; detailed: boolean }> {
    const start = performance.now();
    const images = [...doc.nodes.values()].filter((node) => node.type === 'image').map((node) => node.id);
    const drawn = () => images.filter((id) => api.itemClasses(id).includes('Raster')).length;
    return new Promise((resolve) => {
      const check = () => {
        const count = drawn();
        if ((count === images.length && renderer.detailed) || performance.now() - start > timeoutMs) resolve({ drawn: count, total: images.length, detailed: renderer.detailed });
        else requestAnimationFrame(check);
      };
      check();
    });
  },
  /**
   * Compares the painted canvas with what a second renderer paints at the same view when every
   * picture was decoded before it began: its loader hands each picture over at once, and once
   * all are in its scene it draws the view anew by a jump far out and back. The count of pixels
   * that differ at all.
   */
  async compareWithPicturesDecodedFirst(): Promise<{ differing: number; total: number; pictures: number }> {
    const decoded = new Map<string, HTMLImageElement>();
    for (const asset of Object.values(doc.assets ?? {})) {
      const src = assetDataUrl(asset);
      const image = new Image();
      image.src = src;
      await image.decode();
      decoded.set(src, image);
    }
    const other = secondCanvas();
    let handed = 0;
    const fresh: CanvasRenderer = new CanvasRenderer(other, () => fresh.render(doc, lastOverlay, lastLive), {
      syncSliceMs: 0,
      loadImage: (src, done) => {
        const image = decoded.get(src) ?? null;
        if (image) handed++;
        done(image !== null);
        return image;
      },
    });
    fresh.resize(canvas.clientWidth, canvas.clientHeight);
    const zoom = renderer.zoom;
    const center = renderer.view.center.clone();
    fresh.view.zoom = zoom;
    fresh.view.center = center;
    fresh.render(doc, lastOverlay, lastLive);
    const images = [...doc.nodes.values()].filter((node) => node.type === 'image');
    const start = performance.now();
    while (!images.every((node) => fresh.items.get(node.id)?.children.some((child) => child.className === 'Raster')) && performance.now() - start < 10_000) {
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
    return { ...drawAnewAndCompare(fresh, other, zoom, center), pictures: handed };
  },
  /**
   * Draws the document on a second canvas with a renderer that builds and paints a large scene in
   * slices, as the canvas view's does, applying `edit` (to the page's document too) once its paint
   * is under way; once it shows the scene whole and the page's renderer is settled, the pixels
   * where the two views differ at all. Also: whether the view was still being drawn right after
   * the first render, how many tasks its drawing took, and whether it was ever shown part-drawn.
   */
  async slicedPaint(edit: unknown[] | null, panBy: number | null = null, timeoutMs = 30_000) {
    const other = secondCanvas();
    let current = doc;
    let tasks = 0;
    // Slices shorter than the view's own, so that this scene's build spans tasks on a fast machine too.
    const sliced: CanvasRenderer = new CanvasRenderer(
      other,
      () => {
        tasks++;
        sliced.render(current, EMPTY_OVERLAY, null);
      },
      { syncSliceMs: 16 },
    );
    sliced.resize(canvas.clientWidth, canvas.clientHeight);
    sliced.view.zoom = renderer.zoom;
    sliced.view.center = renderer.view.center.clone();
    sliced.render(current, EMPTY_OVERLAY, null);
    const drawingAtFirst = other.dataset.scene === 'drawing';
    const start = performance.now();
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    let partShown = false;
    const blank = (data: Uint8ClampedArray) => data.every((value) => value === 0);
    while (sliced.pendingNodes > 0 && performance.now() - start < timeoutMs) await frame();
    const drawingAtEdit = other.dataset.scene === 'drawing';
    if (edit) {
      api.apply(edit);
      current = doc;
      sliced.render(current, EMPTY_OVERLAY, null);
      api.render(lastOverlay, lastLive);
    }
    while (other.dataset.scene !== 'drawn' && performance.now() - start < timeoutMs) {
      await frame();
      if (other.dataset.scene === 'drawing' && !partShown) {
        const data = other.getContext('2d')!.getImageData(0, 0, other.width, other.height).data;
        partShown = !blank(data);
      }
    }
    if (panBy !== null) {
      // Away and back, each time beyond the buffer: the view is drawn anew both times.
      for (const dx of [panBy, -panBy]) {
        sliced.panBy(dx, 0);
        sliced.render(current, EMPTY_OVERLAY, null);
      }
      while (other.dataset.scene !== 'drawn' && performance.now() - start < timeoutMs) await frame();
    }
    const drawn = other.dataset.scene === 'drawn';
    await untilSettled(renderer, timeoutMs);
    const a = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
    const b = other.getContext('2d')!.getImageData(0, 0, other.width, other.height).data;
    sliced.dispose();
    other.remove();
    return { drawingAtFirst, drawingAtEdit, drawn, tasks, partShown, ...pixelDifference(a, b) };
  },
  /**
   * Opens the document on a second canvas with a renderer that builds in slices, as the canvas
   * view's does, and follows what its view shows: whether its pixels were whole before its items
   * were (and how many were still to build then), whether they are those the view shows once
   * drawn, and, with `edit` (applied to the page's document too) or `panBy` (away and back) landing
   * right after they were whole, whether the view still showed any of them right after (it must
   * be cleared, or painted anew). At the end, the pixels where the view differs from the document
   * drawn anew at once.
   */
  async nodePaint(edit: unknown[] | null, panBy: number | null = null, timeoutMs = 30_000) {
    const other = secondCanvas();
    let current = doc;
    const sliced: CanvasRenderer = new CanvasRenderer(other, () => sliced.render(current, EMPTY_OVERLAY, null), { syncSliceMs: 16 });
    sliced.resize(canvas.clientWidth, canvas.clientHeight);
    sliced.view.zoom = renderer.zoom;
    sliced.view.center = renderer.view.center.clone();
    sliced.render(current, EMPTY_OVERLAY, null);
    const start = performance.now();
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const pixels = () => other.getContext('2d')!.getImageData(0, 0, other.width, other.height).data;
    const blank = (data: Uint8ClampedArray) => data.every((value) => value === 0);
    while (other.dataset.painted !== 'whole' && performance.now() - start < timeoutMs) await frame();
    const pendingWhenPainted = sliced.pendingNodes;
    const sceneWhenPainted = other.dataset.scene;
    let picture: Uint8ClampedArray | null = other.dataset.painted === 'whole' ? pixels() : null;
    let afterChange: { painted: boolean; blank: boolean } | null = null;
    if (edit || panBy !== null) {
      if (edit) {
        api.apply(edit);
        current = doc;
        sliced.render(current, EMPTY_OVERLAY, null);
        api.render(lastOverlay, lastLive);
      } else if (panBy !== null) {
        for (const dx of [panBy, -panBy]) {
          sliced.panBy(dx, 0);
          sliced.render(current, EMPTY_OVERLAY, null);
        }
      }
      afterChange = { painted: other.dataset.painted === 'whole', blank: blank(pixels()) };
      picture = null;
      while (other.dataset.painted !== 'whole' && performance.now() - start < timeoutMs) await frame();
      if (other.dataset.scene === 'drawing') picture = pixels();
    }
    while (other.dataset.scene !== 'drawn' && performance.now() - start < timeoutMs) await frame();
    const drawn = other.dataset.scene === 'drawn';
    const final = pixels();
    sliced.dispose();
    other.remove();
    // Against the document drawn anew at once by a fresh renderer.
    const third = secondCanvas();
    const fresh: CanvasRenderer = new CanvasRenderer(third, () => fresh.render(doc, lastOverlay, lastLive), { syncSliceMs: 0 });
    fresh.resize(canvas.clientWidth, canvas.clientHeight);
    const anew = drawAnewAndCompare(fresh, third, renderer.zoom, renderer.view.center.clone(), final);
    return {
      pendingWhenPainted,
      sceneWhenPainted,
      afterChange,
      drawn,
      pictureDiffering: picture ? pixelDifference(picture, final).differing : null,
      differing: anew.differing,
      painted: pixelDifference(final, final).painted,
    };
  },
  /**
   * Opens the document on a second canvas with a renderer that builds in slices, as the canvas
   * view's does, and once it shows the document drawn applies `batch` (to the page's document
   * too): how many pictures of the view it painted from the nodes before the batch and after it,
   * the items the batch left to build, whether the view ended drawn, and the pixels where it then
   * differs from the document drawn anew at once.
   */
  async batchAfterDrawn(batch: unknown[], timeoutMs = 30_000) {
    const other = secondCanvas();
    let current = doc;
    let pictures = 0;
    const sliced: CanvasRenderer = new CanvasRenderer(other, () => sliced.render(current, EMPTY_OVERLAY, null), {
      syncSliceMs: 16,
      newCanvas: (width, height) => {
        // A picture is as large as the view; a one-pixel canvas is the renderer's scratch.
        if (width > 1) pictures++;
        const made = document.createElement('canvas');
        made.width = width;
        made.height = height;
        const ctx = made.getContext('2d');
        return ctx ? { canvas: made, ctx } : null;
      },
    });
    sliced.resize(canvas.clientWidth, canvas.clientHeight);
    sliced.view.zoom = renderer.zoom;
    sliced.view.center = renderer.view.center.clone();
    sliced.render(current, EMPTY_OVERLAY, null);
    const start = performance.now();
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    while (!(other.dataset.scene === 'drawn' && sliced.settled) && performance.now() - start < timeoutMs) await frame();
    const before = pictures;
    api.apply(batch);
    current = doc;
    sliced.render(current, EMPTY_OVERLAY, null);
    const pendingAfterBatch = sliced.pendingNodes;
    while (!(other.dataset.scene === 'drawn' && sliced.settled) && performance.now() - start < timeoutMs) await frame();
    const drawn = other.dataset.scene === 'drawn';
    const final = other.getContext('2d')!.getImageData(0, 0, other.width, other.height).data;
    sliced.dispose();
    other.remove();
    const third = secondCanvas();
    const fresh: CanvasRenderer = new CanvasRenderer(third, () => fresh.render(doc, lastOverlay, lastLive), { syncSliceMs: 0 });
    fresh.resize(canvas.clientWidth, canvas.clientHeight);
    const anew = drawAnewAndCompare(fresh, third, renderer.zoom, renderer.view.center.clone(), final);
    return { before, after: pictures - before, pendingAfterBatch, drawn, differing: anew.differing, largest: anew.largest };
  },
  panBy(dx: number, dy: number): void {
    renderer.panBy(dx, dy);
  },
  setCenter(x: number, y: number): void {
    renderer.view.center = new paper.Point(x, y);
  },
  state() {
    return { zoom: renderer.zoom, blurStep: renderer.blurStep, devicePixelRatio: window.devicePixelRatio };
  },
  translateLive,
  rotateLive,
};

(globalThis as unknown as { __vdCanvas: typeof api }).__vdCanvas = api;
