// The anchor editor's drags that preview a batch on each move and execute the last one on release.

import type { EditCommandInput } from '../../../document/commandSchema';
import type { Point } from '../../../document/model';
import { reachedPx } from '../dragMath';
import { DRAG_THRESHOLD_PX, type Pointer, type ToolContext } from '../toolTypes';
import type { Gesture } from '../select/gesture';

/** A drag from `start` whose moves preview `batch(p)`; with `waitForThreshold` nothing happens before 3 px. */
export function lastCommandDrag(
  ctx: ToolContext,
  start: Point,
  waitForThreshold: boolean,
  batch: (p: Pointer) => EditCommandInput[],
): Gesture {
  let started = !waitForThreshold;
  let last: EditCommandInput[] | null = null;
  return {
    move(p) {
      if (!started && !reachedPx(start, p.world, DRAG_THRESHOLD_PX, ctx.zoom())) return;
      started = true;
      last = batch(p);
      ctx.store.previewCommands(last);
    },
    up() {
      if (last) ctx.store.execute(last);
      else ctx.store.setPreview(null);
      last = null;
    },
    cancel() {
      last = null;
      ctx.store.setPreview(null);
    },
  };
}
