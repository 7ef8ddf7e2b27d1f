// Rotating the selection by the knob: a live rotation about the box centre, `rotateNodes` on release.

import type { Id, Point } from '../../../document/model';
import { rotateLive } from '../../../render/liveTransform';
import { angleAbout, rotationDegrees } from '../dragMath';
import type { Pointer, ToolContext } from '../toolTypes';
import type { Gesture } from './gesture';

// Turns smaller than this (degrees) are no turn.
const MIN_ANGLE = 1e-6;

/** A rotation of `ids` about `center`, pressed at `start`. */
export function rotateGesture(ctx: ToolContext, start: Point, ids: readonly Id[], center: Point): Gesture {
  const startAngle = angleAbout(center, start);
  const angle = (p: Pointer) => rotationDegrees(angleAbout(center, p.world) - startAngle, p.shift);
  return {
    move(p) {
      ctx.setLiveTransform(rotateLive(ids, center, angle(p)));
    },
    up(p) {
      ctx.setLiveTransform(null);
      const degrees = angle(p);
      if (Math.abs(degrees) > MIN_ANGLE) ctx.store.execute([{ type: 'rotateNodes', ids: [...ids], angle: degrees, pivot: 'selection' }]);
    },
    cancel() {
      ctx.setLiveTransform(null);
    },
  };
}
