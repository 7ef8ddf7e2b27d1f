// The common shape of the drags that preview one command and execute it on release.

import type { EditCommandInput } from '../../../document/commandSchema';
import type { Point } from '../../../document/model';
import { reachedPx } from '../dragMath';
import { DRAG_THRESHOLD_PX, type Pointer, type ToolContext } from '../toolTypes';
import type { Gesture } from './gesture';

/** How a preview drag behaves: its command for a pointer, whether it waits for the threshold, whether a click commits. */
export interface PreviewDragPlan {
  command(p: Pointer): EditCommandInput;
  waitForThreshold: boolean;
  commitOnClick: boolean;
}

/** A drag from `start` that previews its command and executes it on release. */
export function previewDrag(ctx: ToolContext, start: Point, plan: PreviewDragPlan): Gesture {
  let started = !plan.waitForThreshold;
  let moved = false;
  return {
    move(p) {
      if (!started && !reachedPx(start, p.world, DRAG_THRESHOLD_PX, ctx.zoom())) return;
      started = true;
      moved = true;
      ctx.store.previewCommands([plan.command(p)]);
    },
    up(p) {
      if ((started && moved) || plan.commitOnClick) ctx.store.execute([plan.command(p)]);
      else ctx.store.setPreview(null);
    },
    cancel() {
      ctx.store.setPreview(null);
    },
  };
}
