// The canvas renderer: a retained paper.js scene of the displayed document with the editing
// marks on top, kept up to date by object identity. Every edit makes new objects only for the
// records it touched, so a render rebuilds the items of exactly those nodes and re-stacks only
// the containers whose `children` list changed. The scene is painted through its raster
// (sceneRaster.ts), the overlay straight over it.

import paper from 'paper';
import './paperBoundsCache';
import { IdShardedMap } from './idShards';
import type { Box } from '../document/geometry';
import type { IdMap } from '../document/idMap';
import { childIdsOf, clipMaskOf, subtreeIds } from '../document/lookup';
import type { Artboard, Document, Id, Node, Point, Sequence, ShapeNode } from '../document/model';
import { isContainer, isShape } from '../document/model';
import type { TextMeasurer } from '../document/textLayout';
import { artboardOriginOf } from './anchorOverlay';
import { buildArtboardLayer, buildPrintLines, orderedArtboards } from './artboardScene';
import { canvasMeasurer } from './canvasMeasurer';
import { glyphRunOf } from './glyphRunItem';
import type { LiveTransform } from './liveTransform';
import { drawOverlay, selectionMarks, type OverlayState, type SelectionMarks } from './overlayDrawing';
import { type ImageLoader, RasterCache, type RasterTiming } from './rasterCache';
import { SLICED_PAINT_ITEMS, SceneRaster, drawLayers, hitsAt, sceneBounds, type RequestIdlePeriod, type SliceTiming, type ViewFrame } from './sceneRaster';
import { buildShapeItem, buildTextItem, newGroup, tagNode, taggedAncestorId } from './sceneNodes';
import { type Prepared, paintDocumentSteps, paintableDocument, viewMatrixOf } from './nodePaint';
import type { ContourNumbers } from './contourItem';
import type { TextDrawing } from './glyphRunItem';
import { FIT_PADDING, blurStepFor, clampZoom, fitZoom } from './viewMath';
import { clampToRange, positionInRange, withinRange } from '../document/coordinateRange';

export { ARTBOARD_STATUSES, STATUS_LABELS, STATUS_MARKS, artboardLabel, artboardLabelColor, sequenceBadge, statusMark } from './artboardStatus';
export { GUIDE_COLOR, SELECTION_COLOR } from './canvasColors';
export { EMPTY_OVERLAY, type OverlayState } from './overlayDrawing';
export { MAX_ZOOM, MIN_ZOOM, blurStepFor } from './viewMath';

/** Hit reach around the pointer, in screen pixels. */
export const HIT_TOLERANCE = 4;
/** How far an artboard label's hit box reaches beyond its text, in screen pixels. */
export const LABEL_HIT_MARGIN = 3;

/** Seams for running without a page: the text measurer, the pixel ratio, the image loader, when pictures start loading and are drawn, the time per frame for redrawing tiles after a zoom, and the idle periods between frames it may also use. */
export interface CanvasRendererOptions {
  measurer?: TextMeasurer;
  devicePixelRatio?: () => number;
  loadImage?: ImageLoader;
  imageTiming?: RasterTiming;
  sliceBudgetMs?: number;
  requestIdlePeriod?: RequestIdlePeriod | null;
  sliceTiming?: SliceTiming;
  /** Milliseconds of item building per task when a sync has many nodes to build (0: all at once). */
  syncSliceMs?: number;
  /** Makes a canvas of the view's size for the document painted from its nodes (null: none is made). */
  newCanvas?: (width: number, height: number) => { canvas: CanvasImageSource; ctx: NodeContext } | null;
}

type NodeContext = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

// The document painted straight from its nodes while its items are built: the view it was
// painted for, its pixels, the steps still to paint, and whether the view shows it.
interface NodePicture {
  doc: Document;
  frame: ViewFrame;
  canvas: CanvasImageSource;
  steps: Generator<void, void, void>;
  whole: boolean;
  shown: boolean;
  shownBare: boolean;
  // Set once the first buffer is being drawn behind it.
  filling: boolean;
}

// A view changed or an edit landed this many times while the document was painted from its
// nodes: the build goes on without it (each restart puts the items off by a paint).
const NODE_PAINT_RESTARTS = 3;

function pageCanvas(width: number, height: number): { canvas: CanvasImageSource; ctx: NodeContext } | null {
  if (typeof document === 'undefined') return null;
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d');
  return ctx ? { canvas, ctx } : null;
}

function sameFrame(a: ViewFrame, b: ViewFrame): boolean {
  return a.scale === b.scale && a.width === b.width && a.height === b.height && a.visible.x === b.visible.x && a.visible.y === b.visible.y;
}

// The containers whose clip to set after a sync, each with whether its own node changed.
type ClipCheck = Map<Id, boolean>;

// More swaps than this in one container's children are made as one new list.
const FEW_SWAPS = 8;

// A sync with more nodes to build than this builds them in slices of `syncSliceMs`, so that the
// page answers between them (a 200,000-node document takes seconds to build). Each turn between
// two slices costs the real window about as long as a 16 ms slice: with 30 ms most of the build's
// time is still spent building, and a slice with its tail stays under 50 ms, so a call that meets
// a slice and the page's frame right after it still waits under 100 ms (40 ms slices ran to 55).
const SLICED_SYNC_NODES = 2000;
const SYNC_SLICE_MS = 30;
// How often a sliced build stacks the items built so far into their containers.
const STACK_EVERY_MS = 250;

// What each node's item was drawn from, and the parent the node had then (kept across
// invalidations for the clip check), in fields of the item: maps by node id beside `items` grow at
// the same count as it, each copying all its entries in the same task (three maps of 196,608
// nodes held the page for over 150 ms).
const DRAWN_NODE = Symbol('drawnNode');
const DRAWN_PARENT = Symbol('drawnParent');
type DrawnItem = paper.Item & { [DRAWN_NODE]?: Node; [DRAWN_PARENT]?: Id };

function drawnNodeOf(item: paper.Item | undefined): Node | undefined {
  return (item as DrawnItem | undefined)?.[DRAWN_NODE];
}

// An item made in another's place for the same node draws what it drew.
function keepDrawn(from: paper.Item, to: paper.Item): void {
  (to as DrawnItem)[DRAWN_NODE] = (from as DrawnItem)[DRAWN_NODE];
  (to as DrawnItem)[DRAWN_PARENT] = (from as DrawnItem)[DRAWN_PARENT];
}

/** A live transform as applied to one item: the item and the matrix in its artboard's space. */
interface AppliedTransform {
  item: paper.Item;
  matrix: paper.Matrix;
}

function pageDevicePixelRatio(): number {
  return typeof window !== 'undefined' && window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
}

// A label's text box (advance by ascent plus descent) in world units.
function labelBox(label: paper.Item): Box | null {
  const run = glyphRunOf(label);
  if (!run) return null;
  const m = label.matrix;
  const topLeft = m.transform(new paper.Point(run.x, run.y - run.ascent));
  const bottomRight = m.transform(new paper.Point(run.x + run.width, run.y + run.descent));
  return { x: topLeft.x, y: topLeft.y, width: bottomRight.x - topLeft.x, height: bottomRight.y - topLeft.y };
}

function sameItems(current: readonly paper.Item[], wanted: readonly paper.Item[]): boolean {
  if (current.length !== wanted.length) return false;
  for (let i = 0; i < wanted.length; i++) if (current[i] !== wanted[i]) return false;
  return true;
}

/** The renderer of one canvas: scene, view transforms and hit tests. */
export class CanvasRenderer {
  readonly #scope: paper.PaperScope;
  readonly #measurer: TextMeasurer;
  readonly #pixelRatio: () => number;
  /** Artboard shadows, backgrounds, labels and badges. */
  readonly artboardLayer: paper.Layer;
  /** One group per artboard holding its layers and nodes. */
  readonly contentLayer: paper.Layer;
  /** The print lines. */
  readonly guideLayer: paper.Layer;
  /** The editing marks. */
  readonly overlayLayer: paper.Layer;
  /** Node id to its drawing item. */
  readonly items = new IdShardedMap<paper.Item>();
  /** Artboard id to its group, translated to the artboard's origin. */
  readonly artboardGroups = new Map<Id, paper.Group>();
  /** Artboard id to its label item. */
  artboardLabels = new Map<Id, paper.Item>();
  /** Node id to the item and matrix of the live transform it is shown with. */
  readonly transformed = new Map<Id, AppliedTransform>();
  /** Decoded images, warps and blur rasters. */
  readonly rasters: RasterCache;
  /** Runs after an asynchronous load made items stale. */
  readonly onAsyncUpdate: () => void;
  /** The artboards map at the last artboard sync. */
  renderedArtboards: Readonly<Record<Id, Artboard>> | null = null;
  /** The sequences at the last artboard sync. */
  renderedSequences: readonly Sequence[] | undefined = undefined;
  /** The zoom at the last artboard sync (0 before it). */
  renderedZoom = 0;
  /** The raster scale of blurred shapes (0 before the first render). */
  blurStep = 0;
  /** Set once the renderer is disposed. */
  disposed = false;

  // Container items, to tell them apart from leaf groups (texts, images, blurred shapes).
  readonly #containerItems = new WeakSet<paper.Item>();
  // The children list each artboard group was last stacked from.
  readonly #stackedArtboards = new Map<Id, readonly Id[]>();
  // Nodes forgotten since the last sync, and the node map that sync saw.
  readonly #forgotten = new Set<Id>();
  #lastNodes: IdMap<Node> | null = null;
  // The drawn scene's pixels, the items whose new place must be redrawn, and the frame asked for.
  readonly #raster: SceneRaster;
  #touched = new Set<paper.Item>();
  // The selection's marks of the last render and what they were drawn for.
  #marks: { doc: Document; selection: readonly Id[]; live: LiveTransform | null; zoom: number; marks: SelectionMarks } | null = null;
  // Items to swap or take out of each container when the sync ends (`#makeSwaps`).
  readonly #swaps = new Map<paper.Item, Map<paper.Item, paper.Item | null>>();
  // True when the view's last paint had no editing marks (false until a paint, and after a resize clears the view).
  #bareShown = false;
  // Where the last zoom was anchored, in view pixels (null: the view's centre).
  #focus: Point | null = null;
  // Node ids still to sync from a large change, taken in order from `#pendingAt`, and the task
  // that asks for the next slice.
  #pending: Id[] = [];
  #pendingAt = 0;
  #nextSlice = false;
  #slicePort: MessagePort | null = null;
  #sliceListener: MessagePort | null = null;
  readonly #syncSliceMs: number;
  // Containers whose stacking waits for the end of a sliced build.
  readonly #unstacked = new Set<Id>();
  #stackedAt = 0;
  // For a container whose items are exactly those of its first `count` children (in the
  // children list `ids`), the new items built since for it, in build order: when they are the
  // next children in the list they are appended as they are, without going over the whole list.
  readonly #stackedPrefix = new WeakMap<paper.Item, { ids: readonly Id[]; count: number }>();
  readonly #built = new Map<Id, Id[]>();
  // Items made clip masks (with their node ids): while none is, no container holds a former mask.
  readonly #maskItems = new Map<paper.Item, Id>();
  // When the task of the render under way began, and what a slice's work after its build took
  // last time (stacking, clips, marks, paint): kept out of the next slice's build.
  #renderStart = 0;
  #sliceTailMs = 0;
  // What the last stacking of a sliced build's quarter second took, and this render's share of it.
  #stackTailMs = 0;
  #stackSpentMs = 0;
  #tailFrom = 0;
  // The first large build's document painted from its nodes (nodePaint.ts) until the first
  // buffer replaces it, whether this build still may, how often it started over, and the geometry
  // it worked out for the items still to build.
  #nodePicture: NodePicture | null = null;
  #nodePaintOn = false;
  #nodePaintStarts = 0;
  readonly #prepared: Prepared = new Map();
  #paintable: { nodes: Document['nodes']; artboards: Document['artboards']; order: Document['artboardOrder']; paintable: boolean } | null = null;
  readonly #newCanvas: (width: number, height: number) => { canvas: CanvasImageSource; ctx: NodeContext } | null;
  #scratch: NodeContext | null | undefined;

  constructor(canvas: HTMLCanvasElement, onAsyncUpdate: () => void = () => {}, options: CanvasRendererOptions = {}) {
    this.onAsyncUpdate = onAsyncUpdate;
    this.#measurer = options.measurer ?? canvasMeasurer;
    this.#pixelRatio = options.devicePixelRatio ?? pageDevicePixelRatio;
    this.#syncSliceMs = options.syncSliceMs ?? SYNC_SLICE_MS;
    this.#newCanvas = options.newCanvas ?? pageCanvas;
    this.#scope = new paper.PaperScope();
    this.#scope.setup(canvas);
    // Nothing of the scene is on show until the first paint.
    if (canvas.dataset) canvas.dataset.scene = 'drawing';
    // Frames are painted by `paint` from the scene raster, never by paper.js on its own.
    this.#scope.view.autoUpdate = false;
    this.artboardLayer = new paper.Layer();
    this.contentLayer = new paper.Layer();
    this.guideLayer = new paper.Layer();
    this.overlayLayer = new paper.Layer();
    this.rasters = new RasterCache((predicate, only) => this.#invalidate(predicate, only), options.loadImage, options.imageTiming);
    // A zoom that has come to rest asks the view for a render, which paints the scene anew.
    this.#raster = new SceneRaster(this, () => {
      if (!this.disposed) this.onAsyncUpdate();
    }, {
      sliceBudgetMs: options.sliceBudgetMs,
      requestIdlePeriod: options.requestIdlePeriod,
      sliceTiming: options.sliceTiming,
      repaint: () => this.paint(),
      slicedPaint: this.#syncSliceMs > 0,
    });
  }

  /** True when the view shows the scene in full detail at its zoom (no scaled preview, no part of it still to redraw). */
  get detailed(): boolean {
    return this.#raster.detailed;
  }

  /** True when no buffer of the scene is being drawn or waiting to be (the view's pixels are those it keeps). */
  get settled(): boolean {
    return this.#pendingAt >= this.#pending.length && this.#raster.settled;
  }

  /** True while the scene is still being built or drawn in slices: the view does not yet show it whole. */
  get drawing(): boolean {
    return this.pendingNodes > 0 || this.#raster.drawing;
  }

  /** Nodes of the last rendered document whose items are still to be built (0 when all are). */
  get pendingNodes(): number {
    return this.#pending.length - this.#pendingAt;
  }

  /** True when the view shows full detail at least where the eye is: the view's centre, or where the last zoom was anchored. */
  get nearDetailed(): boolean {
    return this.#raster.nearDetailed;
  }

  /** The view's zoom: screen pixels per world unit. */
  get zoom(): number {
    return this.#scope.view.zoom;
  }

  /** The paper.js view (for drawing a frame at once). */
  get view(): paper.View {
    return this.#scope.view;
  }

  /** Brings the scene up to date with the document and redraws the overlay; nothing after `dispose`. */
  render(doc: Document, overlay: OverlayState, live: LiveTransform | null = overlay.live): void {
    if (this.disposed) return;
    this.#renderStart = performance.now();
    this.#scope.activate();
    const zoom = this.zoom;
    if (this.renderedArtboards !== doc.artboards || this.renderedSequences !== doc.sequences || this.renderedZoom !== zoom) {
      this.#syncArtboards(doc, zoom);
    }
    const step = blurStepFor(zoom, this.#pixelRatio());
    // While a zoom moves, the view shows the buffer scaled and nothing is drawn anew until it
    // rests: blurred shapes get rasters for the new scale then, not at each doubling on the way.
    if (step !== this.blurStep) {
      const frame = this.blurStep === 0 ? null : this.#viewFrame();
      if (!frame || !this.#raster.previews(frame, performance.now())) {
        this.blurStep = step;
        for (const [id, item] of this.items) {
          const node = drawnNodeOf(item);
          if (node && isShape(node) && (node.blur ?? 0) !== 0) this.#forget(id);
        }
      }
    }
    this.#forgetStoppedTransforms(live);
    // The first large build of a plain document paints it from its nodes before building items.
    if (this.#lastNodes === null && this.#syncSliceMs > 0 && doc.nodes.size > SLICED_SYNC_NODES) this.#nodePaintOn = true;
    this.#checkNodePicture(doc, live);
    this.#syncNodes(doc);
    // Once the first build is whole the items draw every change: a later batch's build does not
    // paint the whole document from its nodes again (a picture on show stays until the buffer replaces it).
    if (this.pendingNodes === 0) this.#nodePaintOn = false;
    this.#applyLive(doc, live);
    this.overlayLayer.removeChildren();
    // A pan or a hover renders again with the same selection: its marks are drawn from the same items.
    const kept = this.#marks;
    const marks =
      kept && kept.doc === doc && kept.selection === overlay.selection && kept.live === live && kept.zoom === zoom
        ? kept.marks
        : selectionMarks(doc, overlay.selection, live, zoom);
    this.#marks = { doc, selection: overlay.selection, live, zoom, marks };
    const items = drawOverlay(doc, overlay, zoom, this.#visibleRect(), live, marks);
    if (items.length > 0) this.overlayLayer.addChildren(items);
    // A scene still being built is painted once it is whole: each paint of a part would redraw
    // the view's regions that the part touched.
    if (this.pendingNodes === 0) {
      // A batch's last build slice and its changed regions share one task's time.
      this.#raster.taskStart = this.#renderStart;
      try {
        this.paint();
      } finally {
        this.#raster.taskStart = null;
      }
    } else this.#paintNodes();
    // What it took this time, or most of what it took before: one light slice does not make
    // the next one build as if the work after it were always light.
    if (this.#tailFrom > 0) this.#sliceTailMs = Math.max(performance.now() - this.#tailFrom - this.#stackSpentMs, this.#sliceTailMs * 0.75);
    this.#tailFrom = 0;
  }

  // Drops a picture that no longer matches the document or the view (clearing the view that
  // shows it: never a stale pixel), and starts one while the build has nodes to build.
  #checkNodePicture(doc: Document, live: LiveTransform | null): void {
    const frame = this.#viewFrame();
    const picture = this.#nodePicture;
    if (picture && picture.doc === doc && frame && sameFrame(picture.frame, frame) && live === null) return;
    if (picture) this.#dropNodePicture(true);
    if (!this.#nodePaintOn || !frame || live !== null) return;
    if (this.#nodePaintStarts >= NODE_PAINT_RESTARTS || !this.#paintableDocument(doc)) {
      this.#nodePaintOn = false;
      this.#prepared.clear();
      return;
    }
    if (!(frame.width > 0 && frame.height > 0 && frame.scale > 0)) return;
    const made = this.#newCanvas(frame.width, frame.height);
    if (!made) {
      this.#nodePaintOn = false;
      return;
    }
    this.#nodePaintStarts++;
    const steps = paintDocumentSteps(made.ctx, doc, this, this.artboardGroups, viewMatrixOf(frame), this.#measurer, this.#prepared);
    this.#nodePicture = { doc, frame, canvas: made.canvas, steps, whole: false, shown: false, shownBare: false, filling: false };
  }

  // Whether the document can be painted from its nodes, kept for the maps it was found for: a view
  // fitted right after an open starts the paint over for the same document, and going over
  // 100,000 nodes again holds the page for longer than a slice.
  #paintableDocument(doc: Document): boolean {
    const last = this.#paintable;
    if (last && last.nodes === doc.nodes && last.artboards === doc.artboards && last.order === doc.artboardOrder) return last.paintable;
    const paintable = paintableDocument(doc);
    this.#paintable = { nodes: doc.nodes, artboards: doc.artboards, order: doc.artboardOrder, paintable };
    return paintable;
  }

  // True while the picture has nodes left to paint: the build waits for it.
  get #paintingNodes(): boolean {
    return this.#nodePicture !== null && !this.#nodePicture.whole;
  }

  #dropNodePicture(clear: boolean): void {
    const picture = this.#nodePicture;
    if (!picture) return;
    this.#nodePicture = null;
    picture.steps.return();
    const element = this.#scope.view.element as HTMLCanvasElement | null;
    if (clear && picture.shown) {
      const ctx = element?.getContext('2d');
      if (ctx) {
        ctx.save();
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.clearRect(0, 0, picture.frame.width, picture.frame.height);
        ctx.restore();
      }
      this.#bareShown = false;
    }
    this.#showState(element);
  }

  // Paints a slice of the picture (the rest in the build's next tasks) and shows it once whole.
  #paintNodes(): void {
    const picture = this.#nodePicture;
    if (!picture) return;
    if (!picture.whole) {
      // The slice's budget counts from the start of its task's render; a text or a long path
      // costs many plain shapes, so the clock is read every few.
      const start = Math.min(this.#renderStart, performance.now());
      let done = false;
      let count = 0;
      while (!(done = picture.steps.next().done === true)) {
        if ((++count & 7) === 0 && performance.now() - start > this.#syncSliceMs) break;
      }
      if (!done) return;
      picture.whole = true;
    }
    this.#showNodePicture(picture);
  }

  // Copies the picture into the view with the editing marks over it; a bare view already showing it is left alone.
  #showNodePicture(picture: NodePicture): void {
    const element = this.#scope.view.element as HTMLCanvasElement | null;
    const ctx = element?.getContext('2d');
    if (!ctx) return;
    const bare = this.overlayLayer.children.length === 0;
    if (!(picture.shown && bare && picture.shownBare)) {
      ctx.save();
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, picture.frame.width, picture.frame.height);
      ctx.imageSmoothingEnabled = false;
      ctx.drawImage(picture.canvas, 0, 0);
      ctx.restore();
      if (!bare) drawLayers(ctx, [this.overlayLayer], this.#scope.view.matrix, this.#scope.view.pixelRatio);
    }
    picture.shown = true;
    picture.shownBare = bare;
    this.#bareShown = false;
    this.#showState(element);
  }

  // While the first buffer is drawn behind a whole picture of this very scene and view, the view
  // keeps the picture (the same pixels); true when it did.
  #paintOverPicture(frame: ViewFrame): boolean {
    const picture = this.#nodePicture;
    if (!picture) return false;
    // A paint asked for while items are still built: the view keeps the picture (or what it shows).
    if (this.pendingNodes > 0) {
      if (!sameFrame(picture.frame, frame)) this.#dropNodePicture(true);
      else if (picture.whole) this.#showNodePicture(picture);
      return true;
    }
    const current = picture.whole && picture.doc.nodes === this.#lastNodes && picture.doc.artboards === this.renderedArtboards && sameFrame(picture.frame, frame);
    if (!current || this.items.size <= SLICED_PAINT_ITEMS || (picture.filling && !this.#raster.drawing)) {
      this.#dropNodePicture(!current);
      return false;
    }
    if (!picture.filling) {
      // The raster starts its first buffer at a paint; the view is not its target meanwhile.
      if (this.#scratch === undefined) this.#scratch = this.#newCanvas(1, 1)?.ctx ?? null;
      if (!this.#scratch) {
        this.#dropNodePicture(false);
        return false;
      }
      picture.filling = true;
      this.#raster.paint(this.#scratch, frame, performance.now(), false, false);
      if (!this.#raster.drawing) {
        this.#dropNodePicture(false);
        return false;
      }
    }
    this.#showNodePicture(picture);
    return true;
  }

  /**
   * Paints the canvas: the scene from its raster (redrawing only what changed or came into view)
   * and the overlay over it. `render` ends with it; pans, zooms and resizes show after the next.
   */
  paint(): void {
    if (this.disposed) return;
    const element = this.#scope.view.element as HTMLCanvasElement | null;
    const ctx = element?.getContext('2d');
    const frame = this.#viewFrame();
    if (!ctx || !frame) return;
    this.#raster.sceneItems = this.items.size;
    if (this.#paintOverPicture(frame)) return;
    this.#prepared.clear();
    this.#paintable = null;
    // Without editing marks now or at the last paint, a view that would show the same scene
    // pixels is left as it is.
    const bare = this.overlayLayer.children.length === 0;
    const keep = bare && this.#bareShown;
    this.#bareShown = bare;
    const painted = this.#raster.paint(ctx, frame, performance.now(), keep, bare);
    if (painted) drawLayers(ctx, [this.overlayLayer], this.#scope.view.matrix, this.#scope.view.pixelRatio);
    this.#showState(element);
  }

  // Whether the view shows the scene whole, readable from outside the page's code (tests,
  // benchmarks): "drawing" while items are still built or the scene is drawn in slices.
  #showState(element: HTMLCanvasElement | null): void {
    if (!element?.dataset) return;
    const state = this.drawing ? 'drawing' : 'drawn';
    if (element.dataset.scene !== state) element.dataset.scene = state;
    // "whole" while the view shows every pixel of the document: drawn, or painted from its nodes.
    const painted = state === 'drawn' || (this.#nodePicture?.whole === true && this.#nodePicture.shown);
    if (painted && element.dataset.painted !== 'whole') element.dataset.painted = 'whole';
    else if (!painted && element.dataset.painted !== undefined) delete element.dataset.painted;
  }

  // Where the scene lies in the view's canvas, as a paint places it; null without a canvas.
  #viewFrame(): ViewFrame | null {
    const view = this.#scope.view;
    const element = view.element as HTMLCanvasElement | null;
    if (!element) return null;
    const ratio = view.pixelRatio;
    const focus = this.#focus && { x: this.#focus.x * ratio, y: this.#focus.y * ratio };
    return { visible: this.#visibleRect(), scale: view.zoom * ratio, width: element.width, height: element.height, focus };
  }

  /** The id of the frontmost node under the world point that the predicate accepts, or null. */
  hitTest(point: Point, predicate: (id: Id) => boolean = () => true): Id | null {
    if (this.disposed) return null;
    const hits = hitsAt(this.contentLayer, this.#raster.bounds, new paper.Point(point.x, point.y), {
      fill: true,
      stroke: true,
      tolerance: HIT_TOLERANCE / this.zoom,
    });
    const refused = new Set<Id>();
    for (const hit of hits) {
      const id = taggedAncestorId(hit.item);
      if (id === null || refused.has(id)) continue;
      if (predicate(id)) return id;
      refused.add(id);
    }
    return null;
  }

  /** The artboard whose label (grown by 3 screen pixels) holds the world point; the last in order wins. */
  hitArtboardLabel(point: Point): Id | null {
    if (this.disposed) return null;
    const margin = LABEL_HIT_MARGIN / this.zoom;
    let found: Id | null = null;
    for (const [id, label] of this.artboardLabels) {
      const b = labelBox(label);
      if (b && point.x >= b.x - margin && point.x <= b.x + b.width + margin && point.y >= b.y - margin && point.y <= b.y + b.height + margin) {
        found = id;
      }
    }
    return found;
  }

  /** The view position (pixels) of a world point. */
  worldToView(x: number, y: number): Point {
    const p = this.#scope.view.projectToView(new paper.Point(x, y));
    return { x: p.x, y: p.y };
  }

  /** The world point at a view position (pixels). */
  viewToWorld(x: number, y: number): Point {
    const p = this.#scope.view.viewToProject(new paper.Point(x, y));
    return { x: p.x, y: p.y };
  }

  /** Sets the view's size in pixels. */
  resize(width: number, height: number): void {
    if (this.disposed) return;
    this.#bareShown = false;
    this.#scope.view.viewSize = new paper.Size(width, height);
  }

  /** Moves the view by a distance in screen pixels (the drawing follows the pointer). */
  panBy(dx: number, dy: number): void {
    if (this.disposed) return;
    const view = this.#scope.view;
    view.center = view.center.subtract(new paper.Point(dx / view.zoom, dy / view.zoom));
  }

  /** Multiplies the zoom by the factor (within 0.02 … 64), keeping the world point under the view position fixed. */
  zoomAt(factor: number, x: number, y: number): void {
    if (this.disposed) return;
    const view = this.#scope.view;
    const anchor = this.viewToWorld(x, y);
    const zoom = clampZoom(view.zoom * factor);
    view.zoom = zoom;
    const size = view.viewSize;
    view.center = new paper.Point(anchor.x + (size.width / 2 - x) / zoom, anchor.y + (size.height / 2 - y) / zoom);
    // The redraw once the zoom rests starts where it was anchored (the pointer, for a wheel).
    this.#focus = { x, y };
  }

  /** Shows the world rectangle centred, filling the padding share of the view; the zoom is not clamped. */
  fitTo(rect: Box, padding: number = FIT_PADDING): void {
    if (this.disposed) return;
    const view = this.#scope.view;
    // Only the part of the rectangle that can be drawn is shown: a stored file may hold a box far
    // beyond the range, and a view fitted to it would leave nothing drawable.
    const shown = clampToRange(rect);
    const zoom = fitZoom(shown, view.viewSize, padding);
    if (zoom === null) return;
    view.zoom = zoom;
    view.center = new paper.Point(shown.x + shown.width / 2, shown.y + shown.height / 2);
    this.#focus = null;
  }

  /** Marks the renderer disposed and removes the scene; later calls do nothing. */
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.#slicePort?.close();
    this.#sliceListener?.close();
    this.#slicePort = null;
    this.#sliceListener = null;
    this.#nodePicture?.steps.return();
    this.#nodePicture = null;
    this.#prepared.clear();
    this.#paintable = null;
    this.#raster.dispose();
    this.rasters.dispose();
    this.#scope.remove();
    this.items.clear();
    this.artboardGroups.clear();
    this.artboardLabels.clear();
    this.transformed.clear();
  }

  // Marks the scene under an item (in its current place) for redrawing and forgets the cached
  // bounds of the item and of what holds it, which are about to change.
  #dirty(item: paper.Item | undefined): void {
    if (!item) return;
    this.#raster.bounds.forget(item);
    if (this.#raster.wantsRegions) this.#raster.invalidate(sceneBounds(item));
  }

  #visibleRect(): Box {
    const b = this.#scope.view.bounds;
    return { x: b.x, y: b.y, width: b.width, height: b.height };
  }

  // Forgets what was drawn for a node, so the next sync rebuilds its item.
  #forget(id: Id): void {
    const item = this.items.get(id) as DrawnItem | undefined;
    if (item) item[DRAWN_NODE] = undefined;
    this.#forgotten.add(id);
  }

  #invalidate(predicate: (id: Id, node: Node) => boolean, only?: ReadonlySet<Node>): void {
    if (this.disposed) return;
    // A font or picture arriving changes what the nodes draw: what was worked out before it is stale.
    this.#prepared.clear();
    if (this.#nodePicture) this.#dropNodePicture(true);
    const stale: Id[] = [];
    // A blur raster waited for by a few nodes need not test thousands.
    if (only) {
      for (const node of only) if (drawnNodeOf(this.items.get(node.id)) === node && predicate(node.id, node)) stale.push(node.id);
    } else {
      for (const [id, item] of this.items) {
        const node = drawnNodeOf(item);
        if (node && predicate(id, node)) stale.push(id);
      }
    }
    for (const id of stale) this.#forget(id);
    this.onAsyncUpdate();
  }

  #syncArtboards(doc: Document, zoom: number): void {
    // A zoom alone leaves the raster to be redrawn at the new scale anyway.
    if (this.renderedArtboards !== doc.artboards || this.renderedSequences !== doc.sequences) this.#raster.invalidate();
    this.artboardLayer.removeChildren();
    const { items, labels } = buildArtboardLayer(doc, zoom);
    if (items.length > 0) this.artboardLayer.addChildren(items);
    this.artboardLabels = labels;

    const artboards = orderedArtboards(doc);
    const groups: paper.Group[] = [];
    const present = new Set<Id>();
    for (const artboard of artboards) {
      let group = this.artboardGroups.get(artboard.id);
      if (!group) {
        group = newGroup();
        this.artboardGroups.set(artboard.id, group);
      }
      // Content placed beyond the range cannot be drawn; a stored file may still hold it.
      const placed = positionInRange(artboard.x, artboard.y);
      group.matrix = placed ? new paper.Matrix(1, 0, 0, 1, artboard.x, artboard.y) : new paper.Matrix();
      group.visible = placed;
      groups.push(group);
      present.add(artboard.id);
    }
    for (const [id, group] of this.artboardGroups) {
      if (present.has(id)) continue;
      group.remove();
      this.artboardGroups.delete(id);
      this.#stackedArtboards.delete(id);
    }
    if (!sameItems(this.contentLayer.children, groups)) {
      this.contentLayer.removeChildren();
      if (groups.length > 0) this.contentLayer.addChildren(groups);
    }

    this.guideLayer.removeChildren();
    const lines = buildPrintLines(doc, zoom);
    if (lines.length > 0) this.guideLayer.addChildren(lines);

    this.renderedArtboards = doc.artboards;
    this.renderedSequences = doc.sequences;
    this.renderedZoom = zoom;
  }

  // The ids that may differ from what is drawn: the changes of the node map since the last
  // sync, and the nodes forgotten since.
  #candidates(doc: Document): Iterable<Id> {
    const last = this.#lastNodes;
    if (last === null) return doc.nodes.keys();
    const ids = new Set(doc.nodes.changesSince(last).keys());
    for (const id of this.#forgotten) ids.add(id);
    return ids;
  }

  #syncNodes(doc: Document): void {
    const restack = new Set<Id>();
    const clipCheck: ClipCheck = new Map();
    const failed: Id[] = [];
    let firstError: unknown = null;

    const sync = (id: Id) => {
      const node = doc.nodes.get(id);
      if (!node) {
        this.#removeNode(id);
        return;
      }
      if (drawnNodeOf(this.items.get(id)) === node) return;
      try {
        this.#syncNode(doc, node, restack, clipCheck);
      } catch (error) {
        firstError ??= error;
        failed.push(id);
      }
    };
    const candidates = this.#candidates(doc);
    const count = candidates instanceof Set ? candidates.size : doc.nodes.size;
    if (this.#syncSliceMs > 0 && count > SLICED_SYNC_NODES) {
      // Queued behind what is still pending; a node met twice is built once (by identity).
      for (const id of candidates) this.#pending.push(id);
    } else for (const id of candidates) sync(id);
    // The slice's budget counts from the start of its task's render and keeps back what the work
    // after the build took last time (at most three quarters of it: the build always gets on).
    const start = Math.min(this.#renderStart, performance.now());
    // A slice that stacks everything built in the last quarter second keeps back what that took
    // last time too: it comes every few slices, so the tail of the others would not hold it.
    const stackDue = start - this.#stackedAt >= STACK_EVERY_MS;
    const tail = this.#sliceTailMs + (stackDue ? this.#stackTailMs : 0);
    const budget = this.#syncSliceMs - Math.min(tail, (this.#syncSliceMs * 3) / 4);
    let built = false;
    while (!this.#paintingNodes && this.#pendingAt < this.#pending.length) {
      built = true;
      sync(this.#pending[this.#pendingAt++]);
      if ((this.#pendingAt & 3) === 0 && performance.now() - start > budget) break;
    }
    const builtAt = built && this.pendingNodes > 0 ? performance.now() : 0;
    if (this.#pendingAt >= this.#pending.length) {
      this.#pending = [];
      this.#pendingAt = 0;
    } else this.#askNextSlice();
    // What is left to build, readable from outside the page's code (tests, benchmarks).
    const element = this.#scope.view.element as HTMLCanvasElement | null;
    if (element?.dataset) {
      if (this.pendingNodes > 0) element.dataset.pendingNodes = String(this.pendingNodes);
      else if (element.dataset.pendingNodes !== undefined) delete element.dataset.pendingNodes;
    }
    this.#showState(element);
    this.#makeSwaps();
    for (const artboard of orderedArtboards(doc)) {
      if (this.#stackedArtboards.get(artboard.id) !== artboard.children) restack.add(artboard.id);
    }
    // New items that are the next children of their container are appended after every slice (a
    // cost that follows the slice). Other stacking of a large build waits a quarter second:
    // stacking a long layer after every slice would cost its whole length each time, and only at
    // the end would put every item in at once (a long task).
    for (const id of restack) if (this.#appendBuilt(doc, id)) restack.delete(id);
    const periodic = this.pendingNodes > 0 && stackDue;
    const stackFrom = performance.now();
    if (this.pendingNodes > 0 && !stackDue) {
      for (const id of restack) this.#unstacked.add(id);
      restack.clear();
    } else {
      for (const id of this.#unstacked) restack.add(id);
      this.#unstacked.clear();
      this.#stackedAt = stackFrom;
    }
    for (const id of restack) this.#restack(doc, id);
    for (const [id, walk] of clipCheck) {
      try {
        this.#syncClip(doc, id, walk);
      } catch (error) {
        firstError ??= error;
      }
    }
    for (const item of this.#touched) this.#dirty(item);
    this.#touched = new Set();
    // What the periodic stacking took, kept back from the next one's slice and left out of the tail.
    this.#stackSpentMs = periodic ? performance.now() - stackFrom : 0;
    if (periodic) this.#stackTailMs = this.#stackSpentMs;

    this.#lastNodes = doc.nodes;
    this.#forgotten.clear();
    for (const id of failed) this.#forgotten.add(id);
    this.#tailFrom = builtAt;
    if (firstError !== null) throw firstError;
  }

  // The rest of a sliced sync is built by the render the view makes on the async update, in a
  // task of its own: a message, since nested zero timers wait 4 ms each (a fifth of a slice).
  #askNextSlice(): void {
    if (this.#nextSlice) return;
    this.#nextSlice = true;
    const next = () => {
      this.#nextSlice = false;
      if (!this.disposed) this.onAsyncUpdate();
    };
    if (typeof MessageChannel === 'undefined') {
      setTimeout(next, 0);
      return;
    }
    if (!this.#slicePort) {
      const channel = new MessageChannel();
      channel.port1.onmessage = next;
      // Node keeps running while a port listens; a page ignores this.
      (channel.port1 as { unref?: () => void }).unref?.();
      this.#slicePort = channel.port2;
      this.#sliceListener = channel.port1;
    }
    this.#slicePort.postMessage(null);
  }

  #removeNode(id: Id): void {
    const item = this.items.get(id);
    this.#dirty(item);
    if (item?.parent) this.#swap(item.parent, item, null);
    this.items.delete(id);
    this.transformed.delete(id);
  }

  // The item a node's children are stacked into: its artboard's group or its container item.
  #containerItem(id: Id): paper.Item | undefined {
    const group = this.artboardGroups.get(id);
    if (group) return group;
    const item = this.items.get(id);
    return item && this.#containerItems.has(item) ? item : undefined;
  }

  #syncNode(doc: Document, node: Node, restack: Set<Id>, clipCheck: ClipCheck): void {
    const id = node.id;
    const old = this.items.get(id) as DrawnItem | undefined;
    const previous = old?.[DRAWN_NODE];
    const previousParent = old?.[DRAWN_PARENT];
    let item: paper.Item;
    // Where the item is, or is about to be once the swaps of this sync are made.
    let holder: paper.Item | null;
    if (isContainer(node) && old && this.#containerItems.has(old)) {
      item = old;
      holder = item.parent;
      if (!previous || previous.type !== node.type || !isContainer(previous) || previous.children !== node.children) restack.add(id);
      // A container's own drawing changes only with its visibility or place; its children
      // report their own changes.
      if (!previous || previous.visible !== node.visible || previousParent !== node.parentId) {
        this.#dirty(old);
        this.#touched.add(item);
      }
    } else {
      this.#dirty(old);
      if (isContainer(node)) {
        item = newGroup();
        this.#containerItems.add(item);
        restack.add(id);
        // A new container none of whose children has an item yet takes them in by appends.
        if (node.children.every((child) => !this.items.has(child))) {
          this.#stackedPrefix.set(item, { ids: node.children, count: 0 });
          this.#built.set(id, []);
        }
      } else {
        // A shape beyond the range cannot be drawn (a stored file may hold one): it stays empty.
        item = withinRange(node) ? this.#buildLeaf(doc, node) : newGroup();
      }
      holder = old?.parent ?? null;
      if (old?.parent) this.#swap(old.parent, old, item);
      this.#touched.add(item);
    }
    item.visible = node.visible;
    tagNode(item, id);
    this.items.set(id, item);
    (item as DrawnItem)[DRAWN_NODE] = node;

    // Only a container has a clip to set; its parent may have this node as its clip. A former
    // clip can only be among the children of a container whose own node changed.
    if (isContainer(node)) clipCheck.set(id, true);
    if (!clipCheck.get(node.parentId)) clipCheck.set(node.parentId, false);
    if (previousParent !== undefined && previousParent !== node.parentId) clipCheck.set(previousParent, true);
    (item as DrawnItem)[DRAWN_PARENT] = node.parentId;
    // New items, moved nodes and items that are not (or no longer) in their container's item.
    if (!old || previousParent !== node.parentId || holder !== this.#containerItem(node.parentId)) {
      restack.add(node.parentId);
      const built = this.#built.get(node.parentId);
      // Only a brand-new item may be appended as it is; anything else stacks the whole list.
      if (old) this.#dropPrefix(node.parentId);
      else if (built) built.push(id);
      else this.#built.set(node.parentId, [id]);
    }
  }

  // The container's items are no longer known to be a prefix of its children.
  #dropPrefix(id: Id): void {
    const container = this.#containerItem(id);
    if (container) this.#stackedPrefix.delete(container);
    this.#built.delete(id);
  }

  // Appends the items built for a container since it was last stacked when they are the next of
  // its children and all it lacks; true when it did (the container is stacked).
  #appendBuilt(doc: Document, id: Id): boolean {
    const container = this.#containerItem(id);
    const built = this.#built.get(id);
    if (!container || !built || this.artboardGroups.has(id)) return false;
    const prefix = this.#stackedPrefix.get(container);
    const childIds = childIdsOf(doc, id);
    if (!prefix || prefix.ids !== childIds || container.children.length !== prefix.count || prefix.count + built.length > childIds.length) return false;
    if (prefix.count > 0 && container.lastChild !== this.items.get(childIds[prefix.count - 1])) return false;
    const added: paper.Item[] = [];
    for (let k = 0; k < built.length; k++) {
      const childId = built[k];
      const item = this.items.get(childId);
      if (childIds[prefix.count + k] !== childId || !item || item.parent) return false;
      added.push(item);
    }
    this.#built.delete(id);
    container.addChildren(added);
    for (const item of added) this.#touched.add(item);
    prefix.count += added.length;
    return true;
  }

  // Puts `next` in `old`'s place in `container` (takes `old` out, for null) when the sync ends.
  #swap(container: paper.Item, old: paper.Item, next: paper.Item | null): void {
    this.#stackedPrefix.delete(container);
    let swaps = this.#swaps.get(container);
    if (!swaps) this.#swaps.set(container, (swaps = new Map()));
    swaps.set(old, next);
  }

  // Each splice of a long children list costs its length, so a few swaps are made one by one and
  // more as one new list.
  #makeSwaps(): void {
    for (const [container, swaps] of this.#swaps) {
      if (swaps.size <= FEW_SWAPS) {
        for (const [old, next] of swaps) {
          if (old.parent !== container) continue;
          if (next) old.replaceWith(next);
          else old.remove();
        }
        continue;
      }
      const children: paper.Item[] = [];
      for (const child of container.children) {
        const next = swaps.get(child);
        if (next === undefined) children.push(child);
        else if (next !== null) children.push(next);
      }
      container.removeChildren();
      container.addChildren(children);
    }
    this.#swaps.clear();
  }

  #buildLeaf(doc: Document, node: Exclude<Node, { type: 'layer' | 'group' }>): paper.Item {
    switch (node.type) {
      case 'image':
        return this.rasters.imageItem(doc, node);
      case 'text': {
        const drawing = this.#prepared.get(node) as TextDrawing | undefined;
        if (drawing) this.#prepared.delete(node);
        return buildTextItem(node, this.#measurer, drawing);
      }
      default:
        return this.#shapeItem(node);
    }
  }

  #shapeItem(node: ShapeNode): paper.Item {
    if ((node.blur ?? 0) !== 0) return this.rasters.blurredShapeItem(node, this.blurStep || blurStepFor(this.zoom, this.#pixelRatio()));
    const contours = this.#prepared.get(node) as ContourNumbers[] | undefined;
    if (contours) this.#prepared.delete(node);
    return buildShapeItem(node, contours);
  }

  // Puts the items of a container's children into its item in the order of its list.
  #restack(doc: Document, id: Id): void {
    const container = this.#containerItem(id);
    this.#built.delete(id);
    if (!container) return;
    const childIds = childIdsOf(doc, id);
    const wanted: paper.Item[] = [];
    // The children whose items come first and without a gap: what later appends follow.
    let prefix = 0;
    for (const child of childIds) {
      const item = this.items.get(child);
      if (!item) continue;
      if (prefix === wanted.length && childIds[prefix] === child) prefix++;
      wanted.push(item);
    }
    if (this.artboardGroups.has(id)) this.#stackedArtboards.set(id, childIds);
    else if (prefix === wanted.length) this.#stackedPrefix.set(container, { ids: childIds, count: prefix });
    else this.#stackedPrefix.delete(container);
    const current = container.children;
    if (sameItems(current, wanted)) return;
    // Appending to the top, the usual case of a new node, keeps the items below in place.
    if (current.length < wanted.length && current.every((item, i) => item === wanted[i])) {
      const added = wanted.slice(current.length);
      container.addChildren(added);
      for (const item of added) this.#touched.add(item);
      return;
    }
    this.#dirty(container);
    this.#touched.add(container);
    container.removeChildren();
    if (wanted.length > 0) container.addChildren(wanted);
  }

  // Makes the group's clip shape its clip mask (always visible, a plain vector item even when
  // blurred) and, with `walk`, turns former masks back into ordinary items. A container whose
  // node is unchanged keeps its clip, so one of its thousands of children changing walks none.
  #syncClip(doc: Document, id: Id, walk: boolean): void {
    const node = doc.nodes.get(id);
    if (!node || !isContainer(node)) return;
    const mask = clipMaskOf(doc, node);
    if (walk && this.#anyMask()) for (const childId of node.children) {
      if (childId === mask?.id) continue;
      const item = this.items.get(childId);
      const child = doc.nodes.get(childId);
      if (!item || !item.clipMask || !child || isContainer(child)) continue;
      this.#dirty(item.parent ?? undefined);
      const rebuilt = this.#buildLeaf(doc, child);
      rebuilt.visible = child.visible;
      tagNode(rebuilt, childId);
      keepDrawn(item, rebuilt);
      item.replaceWith(rebuilt);
      this.items.set(childId, rebuilt);
      this.#touched.add(rebuilt);
    }
    if (!mask) return;
    let item = this.items.get(mask.id);
    if (!item) return;
    if (!item.clipMask) this.#dirty(item.parent ?? undefined);
    if ((mask.blur ?? 0) !== 0 && !item.clipMask) {
      const plain = buildShapeItem(mask);
      tagNode(plain, mask.id);
      keepDrawn(item, plain);
      item.replaceWith(plain);
      this.items.set(mask.id, plain);
      item = plain;
    }
    if (!item.clipMask || !item.visible) this.#touched.add(item.parent ?? item);
    item.clipMask = true;
    item.visible = true;
    this.#maskItems.set(item, mask.id);
  }

  // True when some item of the scene is a clip mask (walking a container's children for former
  // masks finds none otherwise: a new layer of 10,000 shapes is not walked).
  #anyMask(): boolean {
    for (const [item, id] of this.#maskItems) if (this.items.get(id) !== item || !item.clipMask) this.#maskItems.delete(item);
    return this.#maskItems.size > 0;
  }

  #forgetStoppedTransforms(live: LiveTransform | null): void {
    const still = new Set(live?.ids ?? []);
    for (const [id, applied] of this.transformed) {
      if (still.has(id)) continue;
      this.transformed.delete(id);
      const item = this.items.get(id);
      if (item !== applied.item) continue;
      // A container carries the transform in its own matrix only; its children never saw it.
      if (this.#containerItems.has(item)) {
        this.#dirty(item);
        item.matrix = new paper.Matrix();
        this.#dirty(item);
      } else this.#forget(id);
    }
  }

  #forgetSubtree(doc: Document, id: Id): void {
    for (const nodeId of subtreeIds(doc, id)) this.#forget(nodeId);
    const item = this.items.get(id);
    if (item && this.#containerItems.has(item)) {
      this.#dirty(item);
      item.matrix = new paper.Matrix();
      this.#dirty(item);
    }
  }

  #applyLive(doc: Document, live: LiveTransform | null): void {
    if (!live) return;
    for (const id of live.ids) {
      const item = this.items.get(id);
      if (!item || !doc.nodes.has(id)) continue;
      const o = artboardOriginOf(doc, id);
      const matrix = new paper.Matrix(live.a, live.b, live.c, live.d, live.a * o.x + live.c * o.y + live.tx - o.x, live.b * o.x + live.d * o.y + live.ty - o.y);
      const applied = this.transformed.get(id);
      if (applied && applied.item === item) {
        if (applied.matrix.equals(matrix)) continue;
        const inverse = applied.matrix.inverted();
        if (!inverse) {
          this.transformed.delete(id);
          this.#forgetSubtree(doc, id);
          continue;
        }
        this.#dirty(item);
        item.transform(inverse);
      } else this.#dirty(item);
      item.transform(matrix);
      this.#dirty(item);
      this.transformed.set(id, { item, matrix });
    }
  }
}
