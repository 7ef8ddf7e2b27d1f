// The text tool: a click edits the text under it or opens a new auto-width text, a drag opens
// a text box of the dragged width. The typing itself happens in the canvas view's overlay.

import type { Point } from '../../document/model';
import { dragRect } from '../placement';
import { placeForNewContent } from './placeNew';
import { DRAG_THRESHOLD_PX, type Pointer, type PointerTool, type ToolContext } from './toolTypes';

/** The text tool. */
export function createTextTool(ctx: ToolContext): PointerTool {
  let start: Point | null = null;

  const isDrag = (from: Point, p: Pointer) => {
    const box = dragRect(from, p.world, false, false);
    return Math.max(box.width, box.height) * ctx.zoom() >= DRAG_THRESHOLD_PX;
  };

  // A new text on the artboard nearest `from`, at `at` (world), wrapping at `width` when given.
  const openNew = (from: Point, at: Point, width?: number) => {
    const state = ctx.store.getState();
    const place = placeForNewContent(state.history.present, from, state.activeLayer);
    if (!place) return;
    ctx.store.setSelection([]);
    const x = at.x - place.origin.x;
    const y = at.y - place.origin.y;
    ctx.store.setTextEditing(width === undefined ? { kind: 'new', parentId: place.layerId, x, y } : { kind: 'new', parentId: place.layerId, x, y, width });
  };

  return {
    down(p) {
      start = p.world;
    },
    move(p) {
      if (!start) return;
      ctx.setMarquee(isDrag(start, p) ? dragRect(start, p.world, false, false) : null);
    },
    up(p) {
      const from = start;
      if (!from) return;
      start = null;
      ctx.setMarquee(null);
      if (isDrag(from, p)) {
        const box = dragRect(from, p.world, false, false);
        openNew(from, { x: box.x, y: box.y }, Math.max(box.width, 1));
      } else {
        const hit = ctx.hitText(p.world);
        if (hit !== null) {
          ctx.store.setSelection([ctx.selectableTarget(hit) ?? hit]);
          ctx.store.setTextEditing({ kind: 'edit', nodeId: hit });
        } else {
          openNew(p.world, p.world);
        }
      }
    },
    cancel() {
      if (!start) return;
      start = null;
      ctx.setMarquee(null);
    },
  };
}
