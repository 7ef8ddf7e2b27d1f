// Moving an artboard by its label and resizing it by its handles. Both land on whole units.

import type { Box } from '../../../document/geometry';
import type { Id, Point } from '../../../document/model';
import { resizedBox, type HandlePosition } from '../../../render/handles';
import { constrainDelta, deltaOf } from '../dragMath';
import type { ToolContext } from '../toolTypes';
import type { Gesture } from './gesture';
import { previewDrag } from './previewDrag';

/** A move of the artboard `id`, which stood at `position` at the press; starts after the threshold. */
export function artboardMoveGesture(ctx: ToolContext, start: Point, id: Id, position: Point): Gesture {
  return previewDrag(ctx, start, {
    waitForThreshold: true,
    commitOnClick: false,
    command(p) {
      const d = constrainDelta(deltaOf(start, p.world), p.shift);
      return { type: 'updateArtboard', id, x: Math.round(position.x + d.x), y: Math.round(position.y + d.y) };
    },
  });
}

/** The artboard rectangle after a handle drag, rounded to whole units and at least 1 × 1. */
export function roundedArtboardBox(box: Box): Box {
  const x = Math.round(box.x);
  const y = Math.round(box.y);
  return { x, y, width: Math.max(1, Math.round(box.x + box.width) - x), height: Math.max(1, Math.round(box.y + box.height) - y) };
}

/** A resize of the artboard `id`, whose rectangle was `rect` at the press; its content stays in place. */
export function artboardResizeGesture(ctx: ToolContext, start: Point, id: Id, rect: Box, handle: HandlePosition): Gesture {
  return previewDrag(ctx, start, {
    waitForThreshold: false,
    // A click on a handle also rounds the artboard to whole units.
    commitOnClick: true,
    command(p) {
      const box = roundedArtboardBox(resizedBox(rect, handle, deltaOf(start, p.world), p.shift));
      return { type: 'updateArtboard', id, ...box, keepContentInPlace: true };
    },
  });
}
