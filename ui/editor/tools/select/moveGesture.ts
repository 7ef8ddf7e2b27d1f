// Moving the selection: a live translation while dragging, one `translateNodes` on release.

import type { Id, Point } from '../../../document/model';
import { translateLive } from '../../../render/liveTransform';
import { constrainDelta, deltaOf, reachedPx } from '../dragMath';
import { DRAG_THRESHOLD_PX, type Pointer, type ToolContext } from '../toolTypes';
import type { Gesture } from './gesture';

/** A move of `ids` from `start`; it starts only after the drag threshold. */
export function moveGesture(ctx: ToolContext, start: Point, ids: readonly Id[]): Gesture {
  let started = false;
  const delta = (p: Pointer) => constrainDelta(deltaOf(start, p.world), p.shift);
  return {
    move(p) {
      if (!started && !reachedPx(start, p.world, DRAG_THRESHOLD_PX, ctx.zoom())) return;
      started = true;
      const d = delta(p);
      ctx.setLiveTransform(translateLive(ids, d.x, d.y));
    },
    up(p) {
      ctx.setLiveTransform(null);
      if (!started || ids.length === 0) return;
      const d = delta(p);
      ctx.store.execute([{ type: 'translateNodes', ids: [...ids], dx: d.x, dy: d.y }]);
    },
    cancel() {
      ctx.setLiveTransform(null);
    },
  };
}
