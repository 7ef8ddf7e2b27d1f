// The add-anchor tool: a press near a shape's outline splits the segment there and starts
// anchor editing with the new anchor selected.

import { nearestPointOnContours, splitSegmentAt } from '../../document/geometryAnchors';
import type { Id } from '../../document/model';
import { anchorEditCommands, artboardOriginOf, shapeContours } from '../../render/anchorOverlay';
import { ADD_ANCHOR_REACH_PX, type Pointer, type PointerTool, type ToolContext } from './toolTypes';

/** The add-anchor tool. */
export function createAddAnchorTool(ctx: ToolContext): PointerTool {
  const down = (p: Pointer) => {
    const state = ctx.store.getState();
    const doc = state.history.present;
    const candidates: Id[] = [];
    for (const id of [state.editing?.nodeId ?? null, ctx.hitShape(p.world)]) {
      if (id !== null && !candidates.includes(id)) candidates.push(id);
    }
    for (const id of candidates) {
      const contours = shapeContours(doc, id);
      const target = ctx.selectableTarget(id);
      if (!contours || target === null) continue;
      const origin = artboardOriginOf(doc, id);
      const nearest = nearestPointOnContours(contours, { x: p.world.x - origin.x, y: p.world.y - origin.y });
      if (!nearest || nearest.distance * ctx.zoom() > ADD_ANCHOR_REACH_PX) continue;
      const split = splitSegmentAt(contours, nearest.contour, nearest.segment, nearest.t);
      const result = ctx.store.execute(anchorEditCommands(doc, id, split.contours));
      if (result.ok) {
        ctx.store.setSelection([target]);
        ctx.store.setEditing({ nodeId: id, anchors: [split.ref] });
      }
      // Only the first candidate within reach is tried.
      return;
    }
  };

  return {
    down,
    move() {},
    up() {},
    cancel() {},
  };
}
