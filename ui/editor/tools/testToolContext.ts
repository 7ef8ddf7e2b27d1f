// A tool context for gesture tests: the real context builder over a renderer stand-in that hits
// leaves by their world bounds, frontmost first, and records the canvas-only gesture state.

import type { Box } from '../../document/geometry';
import { nodeWorldBounds } from '../../document/geometryBounds';
import { ancestorsOf, documentZOrder } from '../../document/lookup';
import { isContainer, type Document, type Id, type Point } from '../../document/model';
import { getOwn } from '../../document/ownMap';
import type { LiveTransform } from '../../render/liveTransform';
import { createCanvasToolContext } from '../canvas/canvasToolContext';
import type { HitRenderer } from '../canvas/viewRenderer';
import { displayedDocument, type EditorStore } from '../editorStore';
import type { Pointer, PointerTool, ToolContext } from './toolTypes';

/** The recorded gesture state and notices of a test context. */
export interface TestCanvas {
  marquee: Box | null;
  live: LiveTransform | null;
  penPoints: Point[] | null;
  notices: string[];
  zoom: number;
}

function boundsOrNull(doc: Document, id: Id): Box | null {
  try {
    return nodeWorldBounds(doc, id);
  } catch {
    return null;
  }
}

function shown(doc: Document, id: Id): boolean {
  const node = doc.nodes.get(id);
  return node !== undefined && node.visible && ancestorsOf(doc, id).every((a) => a.visible);
}

/** A renderer stand-in: leaves hit within their world bounds grown by 4 px; labels sit in a 100 × 20 px band above each artboard. */
export function boundsHitRenderer(store: EditorStore, canvas: { zoom: number }): HitRenderer {
  return {
    get zoom() {
      return canvas.zoom;
    },
    hitTest(point, accept) {
      const doc = displayedDocument(store.getState());
      const slop = 4 / canvas.zoom;
      const order = documentZOrder(doc);
      for (let i = order.length - 1; i >= 0; i--) {
        const id = order[i];
        const node = doc.nodes.get(id);
        if (!node || isContainer(node) || !shown(doc, id)) continue;
        const b = boundsOrNull(doc, id);
        if (!b) continue;
        const inside = point.x >= b.x - slop && point.x <= b.x + b.width + slop && point.y >= b.y - slop && point.y <= b.y + b.height + slop;
        if (!inside) continue;
        // Every leaf is tagged with its own id, so the renderer's walk up stops at the leaf.
        if (accept(id)) return id;
      }
      return null;
    },
    hitArtboardLabel(point) {
      const doc = displayedDocument(store.getState());
      let found: Id | null = null;
      for (const id of doc.artboardOrder) {
        const a = getOwn(doc.artboards, id);
        if (!a) continue;
        const top = a.y - 20 / canvas.zoom;
        if (point.x >= a.x && point.x <= a.x + 100 / canvas.zoom && point.y >= top && point.y < a.y) found = id;
      }
      return found;
    },
  };
}

/** A tool context on the store at `zoom`, with its recorded canvas. */
export function testToolContext(store: EditorStore, zoom = 1): { ctx: ToolContext; canvas: TestCanvas } {
  const canvas: TestCanvas = { marquee: null, live: null, penPoints: null, notices: [], zoom };
  const ctx = createCanvasToolContext(store, boundsHitRenderer(store, canvas), {
    setMarquee: (rect) => (canvas.marquee = rect),
    setLiveTransform: (live) => (canvas.live = live),
    setPenPoints: (points) => (canvas.penPoints = points),
    notice: (text) => canvas.notices.push(text),
  });
  return { ctx, canvas };
}

/** Modifier keys of a test pointer. */
export interface Mods {
  shift?: boolean;
  alt?: boolean;
}

/** A pointer at (x, y). */
export function at(x: number, y: number, mods: Mods = {}): Pointer {
  return { world: { x, y }, shift: mods.shift ?? false, alt: mods.alt ?? false };
}

/** A press and release at one point. */
export function click(tool: PointerTool, x: number, y: number, mods: Mods = {}): void {
  tool.down(at(x, y, mods));
  tool.up(at(x, y, mods));
}

/** A press at `from`, moves in `steps` equal steps to `to`, and a release there. */
export function drag(tool: PointerTool, from: [number, number], to: [number, number], mods: Mods = {}, steps = 4): void {
  tool.down(at(from[0], from[1], mods));
  for (let i = 1; i <= steps; i++) {
    tool.move(at(from[0] + ((to[0] - from[0]) * i) / steps, from[1] + ((to[1] - from[1]) * i) / steps, mods));
  }
  tool.up(at(to[0], to[1], mods));
}
