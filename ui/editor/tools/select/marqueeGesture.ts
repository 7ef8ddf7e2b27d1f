// The selection marquee: nodes whose bounds touch the rectangle join the base selection. A click
// that selects nothing over a locked node explains the lock.

import type { Id, Point } from '../../../document/model';
import { marqueeHits } from '../../editorStore';
import { dragRect } from '../../placement';
import { reachedPx } from '../dragMath';
import { DRAG_THRESHOLD_PX, type ToolContext } from '../toolTypes';
import type { Gesture } from './gesture';

/** A marquee from `start` adding to `base`. */
export function marqueeGesture(ctx: ToolContext, start: Point, base: readonly Id[]): Gesture {
  return {
    move(p) {
      ctx.setMarquee(dragRect(start, p.world, false, false));
    },
    up(p) {
      ctx.setMarquee(null);
      const state = ctx.store.getState();
      const hits = marqueeHits(state.history.present, dragRect(start, p.world, false, false), state.isolated);
      ctx.store.setSelection([...base, ...hits.filter((id) => !base.includes(id))]);
      if (hits.length === 0 && !reachedPx(start, p.world, DRAG_THRESHOLD_PX, ctx.zoom())) {
        const locked = ctx.hitLocked(p.world);
        if (locked !== null) ctx.notifyLocked(locked);
      }
    },
    cancel() {
      ctx.setMarquee(null);
    },
  };
}
