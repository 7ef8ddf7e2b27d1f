// The canvas view's machinery, outside React: the renderer, the current tool and its context,
// pointer, wheel and Space-key input, the first layout, redraws on store changes, the text
// editing overlay and the `CanvasViewApi`.

import type { Box } from '../../document/geometry';
import { unionBounds } from '../../document/geometry';
import type { Point } from '../../document/model';
import { getOwn } from '../../document/ownMap';
import type { LiveTransform } from '../../render/liveTransform';
import type { EditorStore } from '../editorStore';
import type { ToolId } from '../editorState';
import { createTool } from '../tools/createTool';
import { TOOL_CURSORS } from '../tools/toolCatalog';
import type { Pointer, PointerTool } from '../tools/toolTypes';
import { canvasScene, type GestureState } from './canvasOverlayState';
import { createCanvasToolContext } from './canvasToolContext';
import { failureText } from './errorLocation';
import { isTypingTarget } from './isTypingTarget';
import { TextEditOverlay } from './textOverlay';
import type { ViewRenderer } from './viewRenderer';
import { wheelPixels, wheelZoomFactor } from './wheelInput';

/** What the rest of the editor may ask of the canvas view. */
export interface CanvasViewApi {
  /** Fits all artboards into the view. */
  fit(): void;
  /** Fits a world rectangle into the view (kept for the first layout when asked earlier). */
  focus(rect: Box): void;
  /** The world point at the centre of the view. */
  viewCenter(): Point;
  /** Zooms about the centre of the view. */
  zoomBy(factor: number): void;
  /** Offers a key to the current tool; true when consumed. */
  handleKey(key: string): boolean;
}

/** The view's callbacks. */
export interface CanvasViewCallbacks {
  onReady?(api: CanvasViewApi): void;
  onError(message: string): void;
  onNotice(message: string): void;
}

/** Seams for tests: the renderer, animation frames, size watching and deferred focus. */
export interface CanvasViewSeams {
  createRenderer(canvas: HTMLCanvasElement, onAsyncUpdate: () => void): ViewRenderer;
  requestFrame?(run: () => void): number;
  cancelFrame?(handle: number): void;
  observeSize?(element: HTMLElement, onSize: (width: number, height: number) => void): () => void;
  defer?(run: () => void): void;
}

/** Padding of a fit: the rectangle takes 90 % of the view. */
export const FIT_PADDING = 0.9;

const PRIMARY = 0;
const MIDDLE = 1;

function watchSize(element: HTMLElement, onSize: (width: number, height: number) => void): () => void {
  if (typeof ResizeObserver === 'undefined') return () => {};
  const observer = new ResizeObserver(() => onSize(element.clientWidth, element.clientHeight));
  observer.observe(element);
  return () => observer.disconnect();
}

/** Sets up the canvas view in `container` on `canvas`; answers the tear-down. */
export function mountCanvasView(
  container: HTMLElement,
  canvas: HTMLCanvasElement,
  store: EditorStore,
  callbacks: CanvasViewCallbacks,
  seams: CanvasViewSeams,
): () => void {
  const requestFrame = seams.requestFrame ?? ((run) => window.requestAnimationFrame(run));
  const cancelFrame = seams.cancelFrame ?? ((handle) => window.cancelAnimationFrame(handle));
  const observeSize = seams.observeSize ?? watchSize;

  const gesture: GestureState = { marquee: null, live: null, penPoints: null };
  let size = { width: 0, height: 0 };
  let laidOut = false;
  let pendingFocus: Box | null = null;
  let spaceHeld = false;
  let panFrom: { x: number; y: number } | null = null;
  let pendingMove: { pointer: Pointer; buttons: number } | null = null;
  let frame: number | null = null;
  let lastDrawError: string | null = null;
  let disposed = false;

  const renderer = seams.createRenderer(canvas, () => redraw());
  const overlay = new TextEditOverlay(container, store, callbacks.onError, seams.defer);

  function redraw(): void {
    if (disposed) return;
    const state = store.getState();
    try {
      const scene = canvasScene(state, gesture, renderer.zoom);
      renderer.render(scene.doc, scene.overlay, gesture.live);
      lastDrawError = null;
    } catch (error) {
      const text = failureText('描画', error);
      if (text !== lastDrawError) callbacks.onError(text);
      lastDrawError = text;
    }
    overlay.update(state.history.present, renderer);
  }

  const ctx = createCanvasToolContext(store, renderer, {
    setMarquee(rect) {
      // An Escape with no marquee on show cancels none: drawing the overlay again costs a box
      // per selected node.
      if (rect === null && gesture.marquee === null) return;
      gesture.marquee = rect;
      redraw();
    },
    setLiveTransform(live: LiveTransform | null) {
      if (sameLive(gesture.live, live)) return;
      gesture.live = live;
      redraw();
    },
    setPenPoints(points) {
      gesture.penPoints = points;
      redraw();
    },
    notice: (text) => callbacks.onNotice(text),
  });

  let toolId: ToolId = store.getState().tool;
  let tool: PointerTool = createTool(toolId, ctx);
  const toolCursor = () => TOOL_CURSORS[toolId];
  canvas.style.cursor = toolCursor();

  const guarded = (label: string, run: () => void) => {
    try {
      run();
    } catch (error) {
      callbacks.onError(failureText(label, error));
    }
  };

  const onStoreChange = () => {
    const next = store.getState().tool;
    if (next !== toolId) {
      const old = tool;
      toolId = next;
      tool = createTool(next, ctx);
      canvas.style.cursor = toolCursor();
      guarded('操作', () => old.cancel());
    }
    redraw();
  };
  const unsubscribe = store.subscribe(onStoreChange);

  const pointerOf = (event: MouseEvent): Pointer => {
    const rect = canvas.getBoundingClientRect();
    return { world: renderer.viewToWorld(event.clientX - rect.left, event.clientY - rect.top), shift: event.shiftKey, alt: event.altKey };
  };

  const deliverPendingMove = () => {
    if (frame !== null) {
      cancelFrame(frame);
      frame = null;
    }
    const move = pendingMove;
    pendingMove = null;
    if (!move) return;
    // A frame sees the latest move only; the primary button decides between drag and hover.
    if ((move.buttons & 1) !== 0) guarded('ドラッグ', () => tool.move(move.pointer));
    else if (move.buttons === 0 && tool.hover) guarded('ポインターの処理', () => tool.hover?.(move.pointer));
  };

  const dropPendingMove = () => {
    if (frame !== null) cancelFrame(frame);
    frame = null;
    pendingMove = null;
  };

  const onPointerDown = (event: PointerEvent) => {
    deliverPendingMove();
    canvas.setPointerCapture?.(event.pointerId);
    if (spaceHeld || event.button === MIDDLE) {
      event.preventDefault();
      panFrom = { x: event.clientX, y: event.clientY };
      canvas.style.cursor = 'grabbing';
      return;
    }
    if (event.button === PRIMARY) {
      const pointer = pointerOf(event);
      guarded('操作', () => tool.down(pointer));
    }
  };

  const onPointerMove = (event: PointerEvent) => {
    if (panFrom) {
      renderer.panBy(event.clientX - panFrom.x, event.clientY - panFrom.y);
      panFrom = { x: event.clientX, y: event.clientY };
      redraw();
      return;
    }
    pendingMove = { pointer: pointerOf(event), buttons: event.buttons };
    if (frame === null) {
      frame = requestFrame(() => {
        frame = null;
        deliverPendingMove();
      });
    }
  };

  const onPointerUp = (event: PointerEvent) => {
    if (canvas.hasPointerCapture?.(event.pointerId)) canvas.releasePointerCapture(event.pointerId);
    if (panFrom) {
      panFrom = null;
      canvas.style.cursor = spaceHeld ? 'grab' : toolCursor();
      return;
    }
    deliverPendingMove();
    if (event.button === PRIMARY) {
      const pointer = pointerOf(event);
      guarded('操作', () => tool.up(pointer));
    }
  };

  const onDoubleClick = (event: MouseEvent) => {
    if (event.button !== PRIMARY || spaceHeld || !tool.doubleClick) return;
    const pointer = pointerOf(event);
    guarded('ダブルクリックの処理', () => tool.doubleClick?.(pointer));
  };

  const onWheel = (event: WheelEvent) => {
    event.preventDefault();
    const delta = wheelPixels(event, size.height);
    if (event.ctrlKey || event.metaKey) {
      const rect = canvas.getBoundingClientRect();
      renderer.zoomAt(wheelZoomFactor(delta.y), event.clientX - rect.left, event.clientY - rect.top);
    } else {
      renderer.panBy(-delta.x, -delta.y);
    }
    redraw();
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.code !== 'Space' || spaceHeld || isTypingTarget(event.target)) return;
    spaceHeld = true;
    if (!panFrom) canvas.style.cursor = 'grab';
    event.preventDefault();
  };

  const onKeyUp = (event: KeyboardEvent) => {
    if (event.code !== 'Space' || !spaceHeld) return;
    spaceHeld = false;
    if (!panFrom) canvas.style.cursor = toolCursor();
  };

  // A Space released while the window was in the background sends no key-up.
  const onWindowBlur = () => {
    if (!spaceHeld) return;
    spaceHeld = false;
    if (!panFrom) canvas.style.cursor = toolCursor();
  };

  // The pointer-capture loss of a pan (the window lost focus, say) ends the pan.
  const onLostCapture = () => {
    if (!panFrom) return;
    panFrom = null;
    canvas.style.cursor = spaceHeld ? 'grab' : toolCursor();
  };

  canvas.addEventListener('pointerdown', onPointerDown);
  canvas.addEventListener('pointermove', onPointerMove);
  canvas.addEventListener('pointerup', onPointerUp);
  canvas.addEventListener('lostpointercapture', onLostCapture);
  canvas.addEventListener('dblclick', onDoubleClick);
  canvas.addEventListener('wheel', onWheel, { passive: false });
  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('keyup', onKeyUp);
  window.addEventListener('blur', onWindowBlur);

  const artboardsRect = (): Box | null => {
    const doc = store.getState().history.present;
    return unionBounds(
      doc.artboardOrder.map((id) => {
        const a = getOwn(doc.artboards, id);
        return a ? { x: a.x, y: a.y, width: a.width, height: a.height } : null;
      }),
    );
  };

  const fit = () => {
    const rect = artboardsRect();
    if (rect) renderer.fitTo(rect, FIT_PADDING);
    redraw();
  };

  const stopObserving = observeSize(container, (width, height) => {
    size = { width, height };
    renderer.resize(width, height);
    if (!laidOut && width > 0) {
      laidOut = true;
      const focus = pendingFocus;
      pendingFocus = null;
      if (focus) renderer.fitTo(focus, FIT_PADDING);
      else {
        const rect = artboardsRect();
        if (rect) renderer.fitTo(rect, FIT_PADDING);
      }
    }
    redraw();
  });

  const api: CanvasViewApi = {
    fit,
    focus(rect) {
      if (!laidOut) {
        pendingFocus = rect;
        return;
      }
      renderer.fitTo(rect, FIT_PADDING);
      redraw();
    },
    viewCenter: () => renderer.viewToWorld(size.width / 2, size.height / 2),
    zoomBy(factor) {
      renderer.zoomAt(factor, size.width / 2, size.height / 2);
      redraw();
    },
    handleKey(key) {
      let consumed = false;
      guarded('操作', () => {
        consumed = tool.keyDown?.(key) ?? false;
      });
      if (consumed) return true;
      if (key === 'Escape') {
        dropPendingMove();
        guarded('操作', () => tool.cancel());
      }
      return false;
    },
  };

  redraw();
  callbacks.onReady?.(api);

  return () => {
    dropPendingMove();
    guarded('操作', () => tool.cancel());
    disposed = true;
    unsubscribe();
    stopObserving();
    canvas.removeEventListener('pointerdown', onPointerDown);
    canvas.removeEventListener('pointermove', onPointerMove);
    canvas.removeEventListener('pointerup', onPointerUp);
    canvas.removeEventListener('lostpointercapture', onLostCapture);
    canvas.removeEventListener('dblclick', onDoubleClick);
    canvas.removeEventListener('wheel', onWheel);
    window.removeEventListener('keydown', onKeyDown);
    window.removeEventListener('keyup', onKeyUp);
    window.removeEventListener('blur', onWindowBlur);
    overlay.dispose();
    renderer.dispose();
  };
}

function sameLive(a: LiveTransform | null, b: LiveTransform | null): boolean {
  if (a === b) return true;
  if (a === null || b === null) return false;
  return (
    a.a === b.a && a.b === b.b && a.c === b.c && a.d === b.d && a.tx === b.tx && a.ty === b.ty &&
    a.ids.length === b.ids.length && a.ids.every((id, i) => id === b.ids[i])
  );
}
