// The page side of the canvas benchmark: a 10,000-node document, the retained renderer and, as
// the reference, the same items built from nothing and drawn by plain paper.js on every frame.
// Each frame is timed from the scene update to the end of rasterising: a one-pixel read makes
// the canvas finish the drawing it may otherwise defer.

import paper from '../../ui/node_modules/paper';
import { applyCommands } from '../../ui/document/applyCommands';
import { deterministicEnv } from '../../ui/document/commandEnv';
import '../../ui/document/commands/index';
import { IdMap } from '../../ui/document/idMap';
import { clipMaskOf } from '../../ui/document/lookup';
import type { Artboard, Document, Id, Node } from '../../ui/document/model';
import { isContainer } from '../../ui/document/model';
import { LABEL_BASELINE_OFFSET, LABEL_SIZE, SHADOW_OFFSET } from '../../ui/render/artboardScene';
import { LABEL_COLOR } from '../../ui/render/artboardStatus';
import { ARTBOARD_SHADOW } from '../../ui/render/canvasColors';
import { canvasMeasurer } from '../../ui/render/canvasMeasurer';
import { CanvasRenderer, EMPTY_OVERLAY } from '../../ui/render/canvasRenderer';
import { UI_FONT_FAMILY } from '../../ui/render/glyphRunItem';
import { buildShapeItem, buildTextItem, newGroup } from '../../ui/render/sceneNodes';

const BOARDS = 10;
const BOARD_SIZE = 1000;
const BOARD_GAP = 100;
const PALETTE = ['#4A90D9', '#E5484D', '#3E8E2E', '#F5A623'];

/** The benchmark document: ten artboards of one layer each with rects, ellipses, paths, texts, clip groups and a few blurred shapes. */
export function benchDocument(total: number): { doc: Document; leaves: Id[] } {
  const artboards: Record<Id, Artboard> = {};
  const nodes: [Id, Node][] = [];
  const order: Id[] = [];
  const leaves: Id[] = [];
  const perBoard = total / BOARDS - 1;
  for (let a = 0; a < BOARDS; a++) {
    const artboardId = `artboard_${a}`;
    const layerId = `layer_${a}`;
    const children: Id[] = [];
    order.push(artboardId);
    artboards[artboardId] = { id: artboardId, name: `ページ ${a + 1}`, x: a * (BOARD_SIZE + BOARD_GAP), y: 0, width: BOARD_SIZE, height: BOARD_SIZE, children: [layerId] };
    let count = 0;
    for (let i = 0; count < perBoard; i++) {
      const id = `n_${a}_${i}`;
      const common = { id, name: id, parentId: layerId, visible: true, locked: false };
      const style = { fill: PALETTE[i % PALETTE.length], stroke: { color: '#1B2B4B', width: 1 }, opacity: 1 };
      const x = (i % 32) * 31;
      const y = Math.floor(i / 32) * 31;
      children.push(id);
      if (i % 50 === 49) {
        nodes.push([id, { ...common, type: 'text', x, y, width: 30, height: 24, rotation: 0, sizing: 'autoWidth', content: 'テキスト', fontFamily: 'Zen Kaku Gothic New', fontWeight: 400, fontSize: 8, lineHeight: 1.5, letterSpacing: 0, align: 'left', fill: '#000000', opacity: 1 }]);
        count++;
      } else if (i % 100 === 48 && count + 3 <= perBoard) {
        const maskId = `${id}_mask`;
        const innerId = `${id}_inner`;
        nodes.push([id, { ...common, type: 'group', children: [innerId, maskId], clipMaskId: maskId }]);
        nodes.push([innerId, { ...common, ...style, id: innerId, name: innerId, parentId: id, type: 'rect', x, y, width: 40, height: 40, rotation: 0, cornerRadius: 0 }]);
        nodes.push([maskId, { ...common, ...style, id: maskId, name: maskId, parentId: id, type: 'ellipse', x, y, width: 28, height: 28, rotation: 0 }]);
        count += 3;
      } else if (i % 500 === 250) {
        nodes.push([id, { ...common, ...style, type: 'rect', x, y, width: 28, height: 28, rotation: 0, cornerRadius: 4, blur: 3 }]);
        count++;
      } else if (i % 3 === 0) {
        nodes.push([id, { ...common, ...style, type: 'rect', x, y, width: 28, height: 20, rotation: i % 7 === 0 ? 15 : 0, cornerRadius: i % 5 === 0 ? 4 : 0 }]);
        leaves.push(id);
        count++;
      } else if (i % 3 === 1) {
        nodes.push([id, { ...common, ...style, type: 'ellipse', x, y, width: 26, height: 22, rotation: 0 }]);
        leaves.push(id);
        count++;
      } else {
        nodes.push([id, { ...common, ...style, type: 'path', contours: [{ closed: true, anchors: [{ x, y }, { x: x + 28, y, out: { x: 5, y: 5 } }, { x: x + 14, y: y + 28, in: { x: 5, y: 0 } }] }] }]);
        leaves.push(id);
        count++;
      }
    }
    nodes.unshift([layerId, { id: layerId, name: layerId, parentId: artboardId, visible: true, locked: false, type: 'layer', children }]);
  }
  const doc: Document = { version: 1, id: 'bench', name: 'bench', artboardOrder: order, artboards, nodes: IdMap.from(nodes) };
  return { doc, leaves };
}

function flush(canvas: HTMLCanvasElement): void {
  canvas.getContext('2d')!.getImageData(0, 0, 1, 1);
}

function canvasOf(width: number, height: number): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.style.width = `${width}px`;
  canvas.style.height = `${height}px`;
  canvas.width = width;
  canvas.height = height;
  document.body.append(canvas);
  return canvas;
}

/** Summary of a run of frame times. */
export interface Figures {
  frames: number;
  medianMs: number;
  p95Ms: number;
  maxMs: number;
}

function figures(times: number[]): Figures {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { frames: times.length, medianMs: at(0.5), p95Ms: at(0.95), maxMs: sorted[sorted.length - 1] };
}

function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// The reference: every frame builds every item anew with the same builders and draws them, and
// each artboard as the renderer shows it (shadow, background, and its name above it in the
// interface's font at a screen size), with paper.js's own items.
class FromScratch {
  readonly scope = new paper.PaperScope();
  readonly canvas: HTMLCanvasElement;

  constructor(width: number, height: number) {
    this.canvas = canvasOf(width, height);
    this.scope.setup(this.canvas);
    this.scope.view.autoUpdate = false;
  }

  frame(doc: Document): void {
    this.scope.activate();
    const project = this.scope.project;
    project.clear();
    const layer = new paper.Layer();
    const px = 1 / this.scope.view.zoom;
    for (const artboardId of doc.artboardOrder) {
      const artboard = doc.artboards[artboardId];
      const shadow = new paper.Shape.Rectangle({ rectangle: new paper.Rectangle(artboard.x + SHADOW_OFFSET * px, artboard.y + SHADOW_OFFSET * px, artboard.width, artboard.height), insert: false });
      shadow.fillColor = new paper.Color(ARTBOARD_SHADOW);
      const background = new paper.Shape.Rectangle({ rectangle: new paper.Rectangle(artboard.x, artboard.y, artboard.width, artboard.height), insert: false });
      background.fillColor = new paper.Color('#FFFFFF');
      const label = new paper.PointText({ content: artboard.name, fontFamily: UI_FONT_FAMILY, fontWeight: 400, fontSize: LABEL_SIZE, fillColor: LABEL_COLOR, insert: false });
      label.matrix = new paper.Matrix(px, 0, 0, px, artboard.x, artboard.y - LABEL_BASELINE_OFFSET * px);
      layer.addChildren([shadow, background, label]);
      const group = newGroup(artboard.children.map((id) => this.build(doc, id)).filter((item): item is paper.Item => item !== null));
      group.translate(new paper.Point(artboard.x, artboard.y));
      layer.addChild(group);
    }
    this.scope.view.update();
    flush(this.canvas);
  }

  build(doc: Document, id: Id): paper.Item | null {
    const node = doc.nodes.get(id);
    if (!node || !node.visible) return null;
    if (isContainer(node)) {
      const group = newGroup(node.children.map((child) => this.build(doc, child)).filter((item): item is paper.Item => item !== null));
      const mask = clipMaskOf(doc, node);
      if (mask) {
        const maskItem = buildShapeItem(mask);
        maskItem.clipMask = true;
        group.insertChild(0, maskItem);
      }
      return group;
    }
    if (node.type === 'text') return buildTextItem(node, canvasMeasurer);
    if (node.type === 'image') return null;
    // A blur would need a raster made asynchronously; the reference draws the plain shape.
    return buildShapeItem(node);
  }
}

function nextFrame(): Promise<number> {
  return new Promise((resolve) => requestAnimationFrame(resolve));
}

/**
 * Wheel zooms that come to rest, driven by animation frames as a page is: each gesture zooms a
 * little on every frame, then the page only shows frames until the renderer is back in full
 * detail. Reports the gaps between frames over gestures and rests (and over each alone), and the
 * times from the last zoom step to full detail where the eye is (the zoom's anchor, here the
 * view's centre) and to full detail of the whole view.
 */
async function zoomAtRest(
  renderer: CanvasRenderer,
  frame: () => void,
  fit: () => void,
  options: { width: number; height: number; gestures: number; steps: number },
): Promise<{ gaps: Figures; gestureGaps: Figures; restGaps: Figures; detail: Figures; near: Figures }> {
  const gestureGaps: number[] = [];
  const restGaps: number[] = [];
  const details: number[] = [];
  const nears: number[] = [];
  for (let g = 0; g < options.gestures; g++) {
    if (g % 2 === 0) fit();
    frame();
    while (!renderer.detailed) {
      await nextFrame();
      frame();
    }
    const factor = g % 2 === 0 ? 1.03 : 1 / 1.03;
    let previous = await nextFrame();
    let lastStep = 0;
    for (let i = 0; i < options.steps; i++) {
      const now = await nextFrame();
      gestureGaps.push(now - previous);
      previous = now;
      renderer.zoomAt(factor, options.width / 2, options.height / 2);
      frame();
      lastStep = performance.now();
    }
    // At rest the renderer asks for its own renders; frames only show what it painted.
    let near = false;
    for (;;) {
      const now = await nextFrame();
      restGaps.push(now - previous);
      previous = now;
      flushOf(renderer);
      if (!near && renderer.nearDetailed) {
        near = true;
        nears.push(performance.now() - lastStep);
      }
      if (renderer.detailed) {
        details.push(performance.now() - lastStep);
        break;
      }
      if (performance.now() - lastStep > 10_000) break;
    }
  }
  return { gaps: figures([...gestureGaps, ...restGaps]), gestureGaps: figures(gestureGaps), restGaps: figures(restGaps), detail: figures(details), near: figures(nears) };
}

function flushOf(renderer: CanvasRenderer): void {
  const element = renderer.view.element as HTMLCanvasElement | null;
  if (element) flush(element);
}

async function timeFrames(count: number, step: (i: number) => void): Promise<Figures> {
  const times: number[] = [];
  for (let i = 0; i < count; i++) {
    const start = performance.now();
    step(i);
    times.push(performance.now() - start);
    // Lets image loads and timers run between frames, as a real page does.
    if (i % 10 === 9) await nextTask();
  }
  return figures(times);
}

/** Runs every measurement and returns the figures by name. */
export async function runBench(options: { total: number; width: number; height: number; frames: number; edits: number; gestures: number; restOnly?: boolean }): Promise<Record<string, unknown>> {
  const { doc: first, leaves } = benchDocument(options.total);
  let doc = first;
  const env = deterministicEnv();
  const out: Record<string, unknown> = { nodes: first.nodes.size };
  const all = { x: 0, y: 0, width: BOARDS * (BOARD_SIZE + BOARD_GAP) - BOARD_GAP, height: BOARD_SIZE };

  // First full render: renderer made, every item built and drawn once.
  const canvas = canvasOf(options.width, options.height);
  let start = performance.now();
  // Renders asked for by the renderer itself (a rested zoom, a loaded raster) run only while the
  // rested zooms are measured, so that they never fall inside the other timed frames.
  let selfRendering = false;
  // How long each frame's part of the redraw after a rest took, by kind, while rests are measured.
  let sliceTimes: Record<string, number[]> | null = null;
  const renderer: CanvasRenderer = new CanvasRenderer(canvas, () => {
    if (selfRendering) renderer.render(doc, EMPTY_OVERLAY);
  }, { syncSliceMs: 0, sliceTiming: (ms, kind) => sliceTimes?.[kind].push(ms) });
  renderer.fitTo(all);
  renderer.render(doc, EMPTY_OVERLAY);
  flush(canvas);
  out.firstRenderMs = performance.now() - start;
  // The blur rasters arrive asynchronously; let them land before timing frames.
  for (let i = 0; i < 50; i++) await nextTask();
  renderer.render(doc, EMPTY_OVERLAY);

  // A frame as the canvas view makes it: `render` brings the scene up to date and paints.
  const retainedFrame = () => {
    renderer.render(doc, EMPTY_OVERLAY);
    flush(canvas);
  };
  const views = {
    all: () => renderer.fitTo(all),
    board: () => renderer.fitTo({ x: 0, y: 0, width: BOARD_SIZE, height: BOARD_SIZE }),
  };
  for (const [name, fit] of options.restOnly ? [] : Object.entries(views)) {
    fit();
    retainedFrame();
    out[`pan_${name}`] = await timeFrames(options.frames, (i) => {
      renderer.panBy(i % 40 < 20 ? 6 : -6, 2);
      retainedFrame();
    });
    fit();
    out[`zoom_${name}`] = await timeFrames(options.frames, (i) => {
      renderer.zoomAt(i % 40 < 20 ? 1.03 : 1 / 1.03, options.width / 2, options.height / 2);
      retainedFrame();
    });
    // A zoom jump too far for a scaled preview draws the whole view at once.
    const settled: number[] = [];
    for (let i = 0; i < 12; i++) {
      const begin = performance.now();
      renderer.zoomAt(i % 2 === 0 ? 5 : 1 / 5, options.width / 2, options.height / 2);
      retainedFrame();
      settled.push(performance.now() - begin);
    }
    out[`settle_${name}`] = figures(settled);
  }

  // Zooms coming to rest, with the redraw spread over frames and, for comparison, in one go.
  const restRenderers: [string, CanvasRenderer][] = [['sliced', renderer]];
  const oneGoCanvas = canvasOf(options.width, options.height);
  const oneGo: CanvasRenderer = new CanvasRenderer(oneGoCanvas, () => oneGo.render(doc, EMPTY_OVERLAY), { syncSliceMs: 0, sliceBudgetMs: Infinity });
  restRenderers.push(['onego', oneGo]);
  selfRendering = true;
  for (const [kind, measured] of restRenderers) {
    const target = measured.view.element as HTMLCanvasElement;
    const measuredFrame = () => {
      measured.render(doc, EMPTY_OVERLAY);
      flush(target);
    };
    for (const [name, rect] of Object.entries({ all, board: { x: 0, y: 0, width: BOARD_SIZE, height: BOARD_SIZE } })) {
      sliceTimes = { plan: [], draw: [], show: [], idle: [] };
      const result = await zoomAtRest(measured, measuredFrame, () => measured.fitTo(rect), { width: options.width, height: options.height, gestures: options.gestures, steps: 16 });
      if (kind === 'sliced') for (const [part, times] of Object.entries(sliceTimes)) out[`rest_${kind}_${name}_${part}`] = times.length > 0 ? figures(times) : null;
      sliceTimes = null;
      out[`rest_${kind}_${name}_gaps`] = result.gaps;
      out[`rest_${kind}_${name}_gesture_gaps`] = result.gestureGaps;
      out[`rest_${kind}_${name}_rest_gaps`] = result.restGaps;
      out[`rest_${kind}_${name}_detail`] = result.detail;
      out[`rest_${kind}_${name}_near`] = result.near;
    }
  }
  selfRendering = false;
  oneGo.dispose();
  oneGoCanvas.remove();
  if (options.restOnly) {
    renderer.dispose();
    canvas.remove();
    return out;
  }

  // One-node edits at the single-board view: the whole frame after the edit.
  views.board();
  retainedFrame();
  const frameTimes: number[] = [];
  for (let i = 0; i < options.edits; i++) {
    const id = leaves[(i * 7919) % leaves.length];
    const result = applyCommands(doc, [{ type: 'updateNode', id, props: { fill: i % 2 === 0 ? '#123456' : '#654321' } }], env);
    if (!result.ok) throw new Error(JSON.stringify(result.error));
    doc = result.doc;
    start = performance.now();
    retainedFrame();
    frameTimes.push(performance.now() - start);
    if (i % 10 === 9) await nextTask();
  }
  out.editFrame = figures(frameTimes);
  renderer.dispose();
  canvas.remove();

  // The reference at the same views.
  const reference = new FromScratch(options.width, options.height);
  const referenceView = reference.scope.view;
  const fitReference = (rect: typeof all) => {
    referenceView.zoom = (0.9 * Math.min(options.width / rect.width, options.height / rect.height));
    referenceView.center = new paper.Point(rect.x + rect.width / 2, rect.y + rect.height / 2);
  };
  start = performance.now();
  fitReference(all);
  reference.frame(doc);
  out.referenceFirstMs = performance.now() - start;
  const referenceFrames = Math.max(10, Math.floor(options.frames / 4));
  for (const [name, rect] of Object.entries({ all, board: { x: 0, y: 0, width: BOARD_SIZE, height: BOARD_SIZE } })) {
    fitReference(rect);
    out[`reference_pan_${name}`] = await timeFrames(referenceFrames, (i) => {
      referenceView.center = referenceView.center.add(new paper.Point((i % 40 < 20 ? -6 : 6) / referenceView.zoom, -2 / referenceView.zoom));
      reference.frame(doc);
    });
    fitReference(rect);
    out[`reference_zoom_${name}`] = await timeFrames(referenceFrames, (i) => {
      referenceView.scale(i % 40 < 20 ? 1.03 : 1 / 1.03);
      reference.frame(doc);
    });
  }
  return out;
}

/** The reference's first frame in a page that has run nothing else yet, as the renderer's first render is measured. */
export function referenceFirstFrame(options: { total: number; width: number; height: number }): number {
  const { doc } = benchDocument(options.total);
  const start = performance.now();
  const reference = new FromScratch(options.width, options.height);
  const view = reference.scope.view;
  const all = { x: 0, y: 0, width: BOARDS * (BOARD_SIZE + BOARD_GAP) - BOARD_GAP, height: BOARD_SIZE };
  view.zoom = 0.9 * Math.min(options.width / all.width, options.height / all.height);
  view.center = new paper.Point(all.x + all.width / 2, all.y + all.height / 2);
  reference.frame(doc);
  return performance.now() - start;
}

/** The renderer's first frame in a page that has run nothing else yet: renderer made, every item built and drawn once. */
export function rendererFirstFrame(options: { total: number; width: number; height: number }): number {
  const { doc } = benchDocument(options.total);
  const canvas = canvasOf(options.width, options.height);
  const start = performance.now();
  const renderer = new CanvasRenderer(canvas, undefined, { syncSliceMs: 0 });
  renderer.fitTo({ x: 0, y: 0, width: BOARDS * (BOARD_SIZE + BOARD_GAP) - BOARD_GAP, height: BOARD_SIZE });
  renderer.render(doc, EMPTY_OVERLAY);
  flush(canvas);
  return performance.now() - start;
}

/**
 * The engine's own frame gaps, in a page with no scene driven by animation frames as the zooms
 * above are: nothing drawn; the whole view drawn from a buffer at a new scale every frame (what
 * any zoom gesture's frames show); the buffer copied unscaled every frame; 8 ms of drawing into
 * a buffer every frame with the view left alone (a redraw at rest); the same with the engine's
 * idle period after each frame filled up to its deadline less 1 ms (absent where the engine has
 * no idle callbacks).
 */
export async function engineFloor(options: { width: number; height: number; frames: number }): Promise<Record<string, Figures>> {
  const view = canvasOf(options.width, options.height);
  const viewContext = view.getContext('2d')!;
  const buffer = document.createElement('canvas');
  buffer.width = options.width;
  buffer.height = options.height;
  const bufferContext = buffer.getContext('2d')!;
  let seed = 1;
  const drawSome = () => {
    seed = (seed * 48271) % 2147483647;
    bufferContext.fillStyle = `hsl(${seed % 360} 60% 50%)`;
    bufferContext.fillRect(seed % options.width, (seed >> 8) % options.height, 24, 24);
  };
  for (let i = 0; i < 2000; i++) drawSome();
  const idle = (globalThis as { requestIdleCallback?: (run: (deadline: { timeRemaining(): number }) => void) => number }).requestIdleCallback;
  const run = async (perFrame: (i: number) => void): Promise<Figures> => {
    const gaps: number[] = [];
    let previous = await nextFrame();
    for (let i = 0; i < options.frames; i++) {
      const now = await nextFrame();
      gaps.push(now - previous);
      previous = now;
      perFrame(i);
      flush(view);
    }
    return figures(gaps);
  };
  const work = (ms: number) => {
    const start = performance.now();
    do drawSome();
    while (performance.now() - start < ms);
  };
  const out: Record<string, Figures> = {};
  out.floor_still = await run(() => {});
  out.floor_whole = await run((i) => {
    const scale = 1.03 ** (i % 16);
    viewContext.drawImage(buffer, 0, 0, options.width / scale, options.height / scale, 0, 0, options.width, options.height);
  });
  // The same pixels copied back unscaled: what any frame that changes the whole view costs the engine.
  out.floor_copy = await run(() => {
    viewContext.drawImage(buffer, 0, 0);
  });
  out.floor_work = await run(() => work(8));
  if (typeof idle === 'function') {
    out.floor_idle = await run(() => {
      work(8);
      idle((deadline) => {
        while (deadline.timeRemaining() > 1) drawSome();
      });
    });
  }
  view.remove();
  return out;
}

(globalThis as unknown as { __vdBench: unknown }).__vdBench = { runBench, referenceFirstFrame, rendererFirstFrame, engineFloor };

/**
 * The scale benchmark's generated document of `total` shapes (a third each rects, 8-anchor paths
 * and short texts) in a renderer as the program uses it: items built in slices between which the
 * page answers, then painted in idle slices. Reports the time until the view shows it whole, the
 * build time of each kind's items when built alone in one go, the time spent in the build's and
 * the paint's slices (what is left of the wall time went to the engine between them), and the
 * longest gap between the page's turns (a ping every task) while the renderer built and painted.
 */
export async function largeBuild(options: { total: number; width: number; height: number; kinds?: boolean }): Promise<Record<string, unknown>> {
  const { scaleDocument } = (await import('../scale/generate.mjs')) as unknown as { scaleDocument: (n: number) => { artboardOrder: Id[]; artboards: Record<Id, Artboard>; nodes: Record<Id, Node>; version: number; id: string; name: string } };
  const raw = scaleDocument(options.total);
  const doc: Document = { ...raw, nodes: IdMap.from(Object.entries(raw.nodes)) } as Document;
  const out: Record<string, unknown> = { nodes: doc.nodes.size };
  if (options.kinds) {
    const scope = new paper.PaperScope();
    scope.setup(canvasOf(1, 1));
    const byKind: Record<string, number> = {};
    for (const kind of ['rect', 'path', 'text']) {
      const kept: paper.Item[] = [];
      const start = performance.now();
      for (const node of doc.nodes.values()) {
        if (node.type !== kind) continue;
        kept.push(node.type === 'text' ? buildTextItem(node, canvasMeasurer) : buildShapeItem(node as Parameters<typeof buildShapeItem>[0]));
      }
      byKind[kind] = Math.round(performance.now() - start);
      kept.length = 0;
      await nextTask();
    }
    out.buildMs = byKind;
  }
  const canvas = canvasOf(options.width, options.height);
  let gapMax = 0;
  let gaps100 = 0;
  let last = performance.now();
  let pinging = true;
  const ping = new MessageChannel();
  ping.port1.onmessage = () => {
    const now = performance.now();
    const gap = now - last;
    if (gap > gapMax) gapMax = gap;
    if (gap > 100) gaps100++;
    last = now;
    if (pinging) setTimeout(() => ping.port2.postMessage(0), 1);
  };
  ping.port2.postMessage(0);
  const start = performance.now();
  let builtAt = 0;
  // The renders that build the items: how many, their time together and the longest.
  let renders = 0;
  let renderSum = 0;
  let renderMax = 0;
  // The tasks that draw the first buffer once the items are built, as the renders above.
  let paints = 0;
  let paintSum = 0;
  let paintMax = 0;
  const timedRender = (renderer: CanvasRenderer) => {
    const building = renderer.pendingNodes > 0 || renders === 0;
    const begin = performance.now();
    renderer.render(doc, EMPTY_OVERLAY);
    const took = performance.now() - begin;
    if (building) {
      renders++;
      renderSum += took;
      if (took > renderMax) renderMax = took;
    }
  };
  await new Promise<void>((resolve) => {
    const renderer: CanvasRenderer = new CanvasRenderer(canvas, () => {
      timedRender(renderer);
      if (builtAt === 0 && renderer.pendingNodes === 0) builtAt = performance.now();
      if (!renderer.drawing) resolve();
    }, {
      sliceTiming: (ms, kind) => {
        if (kind !== 'draw') return;
        paints++;
        paintSum += ms;
        if (ms > paintMax) paintMax = ms;
      },
    });
    renderer.fitTo({ x: 0, y: 0, width: 8000, height: Math.ceil(options.total / 400) * 20 });
    timedRender(renderer);
    const poll = () => {
      if (!renderer.drawing) resolve();
      else setTimeout(poll, 50);
    };
    poll();
  });
  pinging = false;
  out.builtMs = Math.round(builtAt - start);
  out.buildRenders = { count: renders, sumMs: Math.round(renderSum), maxMs: Math.round(renderMax) };
  out.paintSlices = { count: paints, sumMs: Math.round(paintSum), maxMs: Math.round(paintMax) };
  out.drawnMs = Math.round(performance.now() - start);
  out.gapMaxMs = Math.round(gapMax);
  out.gapsOver100 = gaps100;
  // Time for the shell to read the page process's memory with the scene alive.
  await new Promise((resolve) => setTimeout(resolve, 3000));
  return out;
}

(globalThis as unknown as { __vdBench: Record<string, unknown> }).__vdBench.largeBuild = largeBuild;
