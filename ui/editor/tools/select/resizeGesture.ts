// Resizing the selection by a handle of its box. Shapes are shown scaled live; a selection
// holding text previews the real command, because text re-flows instead of scaling.

import type { EditCommandInput } from '../../../document/commandSchema';
import type { Box } from '../../../document/geometry';
import { subtreeIds } from '../../../document/lookup';
import type { Document, Id, Point } from '../../../document/model';
import { handlePoint, oppositeHandle, resizedSize, type HandlePosition } from '../../../render/handles';
import { scaleLive } from '../../../render/liveTransform';
import { deltaOf } from '../dragMath';
import type { Pointer, ToolContext } from '../toolTypes';
import type { Gesture } from './gesture';

/** True when a text lies anywhere in the subtrees of `ids`. */
export function containsText(doc: Document, ids: readonly Id[]): boolean {
  return ids.some((id) => doc.nodes.has(id) && subtreeIds(doc, id).some((sub) => doc.nodes.get(sub)?.type === 'text'));
}

/** A resize of `ids`, whose box is `box`, by `handle`; Shift keeps the aspect. */
export function resizeGesture(ctx: ToolContext, start: Point, ids: readonly Id[], box: Box, handle: HandlePosition): Gesture {
  const exact = containsText(ctx.store.getState().history.present, ids);
  const origin = oppositeHandle(handle);
  const command = (p: Pointer): EditCommandInput => {
    const size = resizedSize(box, handle, deltaOf(start, p.world), p.shift);
    return { type: 'resizeNodes', ids: [...ids], width: size.width, height: size.height, origin };
  };
  return {
    move(p) {
      if (exact) {
        ctx.store.previewCommands([command(p)]);
        return;
      }
      const size = resizedSize(box, handle, deltaOf(start, p.world), p.shift);
      const sx = box.width === 0 ? 1 : size.width / box.width;
      const sy = box.height === 0 ? 1 : size.height / box.height;
      ctx.setLiveTransform(scaleLive(ids, handlePoint(box, origin), sx, sy));
    },
    up(p) {
      ctx.setLiveTransform(null);
      // Every release commits, a click without movement too (one undo step of the same size).
      ctx.store.execute([command(p)]);
    },
    cancel() {
      ctx.setLiveTransform(null);
      ctx.store.setPreview(null);
    },
  };
}
