// The four-corner distortion of an image inside the select tool, active while the store's
// `distorting` names an image: its corners are dragged one at a time.

import { imageCorners } from '../../document/imageCorners';
import type { Document, Id, ImageNode, Point } from '../../document/model';
import { deltaOf, reachedPx } from './dragMath';
import { DISTORT_CORNER_PX, DISTORT_MOVE_PX, type Pointer, type SubHandler, type ToolContext } from './toolTypes';

interface CornerDrag {
  id: Id;
  index: number;
  start: Point;
  // Artboard coordinates, as the command takes them.
  corners: Point[];
}

function imageNode(doc: Document, id: Id | null): ImageNode | null {
  const node = id === null ? undefined : doc.nodes.get(id);
  return node?.type === 'image' ? node : null;
}

/** The distortion handler. */
export function createDistortHandler(ctx: ToolContext): SubHandler {
  let drag: CornerDrag | null = null;

  const command = (d: CornerDrag, p: Pointer) => {
    const delta = deltaOf(d.start, p.world);
    const corners = d.corners.map((c, i) => (i === d.index ? { x: c.x + delta.x, y: c.y + delta.y } : c));
    return { type: 'distortImage' as const, id: d.id, corners: corners as [Point, Point, Point, Point] };
  };

  const cancel = () => {
    if (!drag) return;
    drag = null;
    ctx.store.setPreview(null);
  };

  return {
    down(p) {
      const state = ctx.store.getState();
      const id = state.distorting;
      const node = imageNode(state.history.present, id);
      if (id === null || !node) return false;
      const corners = imageCorners(node);
      const origin = ctx.artboardOrigin(id);
      const reach = DISTORT_CORNER_PX / ctx.zoom();
      const index = corners.findIndex((c) => Math.abs(c.x + origin.x - p.world.x) <= reach && Math.abs(c.y + origin.y - p.world.y) <= reach);
      if (index >= 0) {
        drag = { id, index, start: p.world, corners };
        return true;
      }
      if (ctx.hitImage(p.world) !== id) ctx.store.setDistorting(null);
      return false;
    },
    move(p) {
      if (!drag) return false;
      ctx.store.previewCommands([command(drag, p)]);
      return true;
    },
    up(p) {
      if (!drag) return false;
      const finished = drag;
      drag = null;
      if (reachedPx(finished.start, p.world, DISTORT_MOVE_PX, ctx.zoom())) ctx.store.execute([command(finished, p)]);
      else ctx.store.setPreview(null);
      return true;
    },
    doubleClick(p) {
      const id = ctx.hitImage(p.world);
      if (id === null) return false;
      ctx.store.setSelection([ctx.selectableTarget(id) ?? id]);
      ctx.store.setDistorting(id);
      return true;
    },
    keyDown(key) {
      if (key !== 'Escape' || ctx.store.getState().distorting === null) return false;
      cancel();
      ctx.store.setDistorting(null);
      return true;
    },
    cancel,
  };
}
