// The anchor marquee: anchors inside the rectangle join the base selection; a click without a
// drag clears the whole selection, which ends anchor editing.

import type { AnchorRef } from '../../../document/geometryAnchors';
import type { Point } from '../../../document/model';
import type { AnchorOverlay } from '../../../render/anchorOverlay';
import { dragRect } from '../../placement';
import { boxContains, reachedPx } from '../dragMath';
import { DRAG_THRESHOLD_PX, type ToolContext } from '../toolTypes';
import type { Gesture } from '../select/gesture';

function sameRef(a: AnchorRef, b: AnchorRef): boolean {
  return a.contour === b.contour && a.index === b.index;
}

/** A marquee over the overlay's anchors from `start`, adding to `base`. */
export function anchorMarquee(ctx: ToolContext, overlay: AnchorOverlay, start: Point, base: readonly AnchorRef[]): Gesture {
  let started = false;
  return {
    move(p) {
      if (!started && !reachedPx(start, p.world, DRAG_THRESHOLD_PX, ctx.zoom())) return;
      started = true;
      ctx.setMarquee(dragRect(start, p.world, false, false));
    },
    up(p) {
      ctx.setMarquee(null);
      if (!started) {
        ctx.store.setSelection([]);
        return;
      }
      const rect = dragRect(start, p.world, false, false);
      const inside = overlay.anchors.filter((a) => boxContains(rect, a.point)).map((a) => a.ref);
      const anchors = [...base, ...inside.filter((ref) => !base.some((b) => sameRef(b, ref)))];
      ctx.store.setEditing({ nodeId: overlay.nodeId, anchors });
    },
    cancel() {
      ctx.setMarquee(null);
    },
  };
}
