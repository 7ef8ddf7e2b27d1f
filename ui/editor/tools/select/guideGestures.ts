// Moving a composition guide by its frame and resizing it by its handles.

import type { Box } from '../../../document/geometry';
import { guideRatio } from '../../../document/geometryGuides';
import type { Guide, Point } from '../../../document/model';
import { resizedBox, type HandlePosition } from '../../../render/handles';
import { constrainDelta, deltaOf, distanceToOutline } from '../dragMath';
import { GUIDE_GRAB_PX, type ToolContext } from '../toolTypes';
import type { Gesture } from './gesture';
import { previewDrag } from './previewDrag';

/** The guide's frame as a box. */
export function guideFrameBox(guide: Guide): Box {
  return { x: guide.x, y: guide.y, width: guide.width, height: guide.height };
}

/** The topmost visible, unlocked guide whose frame outline lies within 5 px of the point; the inside does not grab. */
export function guideAt(guides: readonly Guide[], point: Point, zoom: number): Guide | null {
  for (let i = guides.length - 1; i >= 0; i--) {
    const guide = guides[i];
    if (guide.visible && !guide.locked && distanceToOutline(guideFrameBox(guide), point) * zoom <= GUIDE_GRAB_PX) return guide;
  }
  return null;
}

/** A move of the guide's frame; starts after the threshold. */
export function guideMoveGesture(ctx: ToolContext, start: Point, guide: Guide): Gesture {
  const frame = guideFrameBox(guide);
  return previewDrag(ctx, start, {
    waitForThreshold: true,
    commitOnClick: false,
    command(p) {
      const d = constrainDelta(deltaOf(start, p.world), p.shift);
      return { type: 'updateGuide', id: guide.id, x: frame.x + d.x, y: frame.y + d.y, width: frame.width, height: frame.height };
    },
  });
}

/** A resize of the guide's frame by a handle; kinds with a side ratio, or Shift, keep the aspect. */
export function guideResizeGesture(ctx: ToolContext, start: Point, guide: Guide, handle: HandlePosition): Gesture {
  const frame = guideFrameBox(guide);
  const hasRatio = guideRatio(guide.kind) !== null;
  return previewDrag(ctx, start, {
    waitForThreshold: false,
    commitOnClick: true,
    command(p) {
      const box = resizedBox(frame, handle, deltaOf(start, p.world), hasRatio || p.shift);
      return { type: 'updateGuide', id: guide.id, ...box };
    },
  });
}
