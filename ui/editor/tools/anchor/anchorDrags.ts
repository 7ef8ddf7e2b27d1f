// The drags of the anchor editor that change the edited shape: selected anchors, one handle, a
// corner radius, and the whole shape by its body.

import type { AnchorRef } from '../../../document/geometryAnchors';
import { dragHandle, moveAnchors, setCornerRadius } from '../../../document/geometryAnchors';
import type { Id, Point } from '../../../document/model';
import { anchorEditCommands, radiusFromWidget, type AnchorOverlay, type OverlayHandle, type OverlayWidget } from '../../../render/anchorOverlay';
import { constrainDelta, deltaOf } from '../dragMath';
import type { ToolContext } from '../toolTypes';
import type { Gesture } from '../select/gesture';
import { lastCommandDrag } from './lastCommandDrag';

function presentDoc(ctx: ToolContext) {
  return ctx.store.getState().history.present;
}

/** Moves the selected anchors by the Shift-constrained delta; starts after the threshold. */
export function anchorsDrag(ctx: ToolContext, overlay: AnchorOverlay, start: Point, refs: readonly AnchorRef[]): Gesture {
  return lastCommandDrag(ctx, start, true, (p) => {
    const contours = moveAnchors(overlay.contours, refs, constrainDelta(deltaOf(start, p.world), p.shift));
    return anchorEditCommands(presentDoc(ctx), overlay.nodeId, contours);
  });
}

/** Sets one handle to the vector from its anchor to the pointer; Alt breaks the mirroring. */
export function handleDrag(ctx: ToolContext, overlay: AnchorOverlay, start: Point, handle: OverlayHandle): Gesture {
  return lastCommandDrag(ctx, start, false, (p) => {
    const contours = dragHandle(overlay.contours, handle.ref, handle.side, deltaOf(handle.anchor, p.world), p.alt);
    return anchorEditCommands(presentDoc(ctx), overlay.nodeId, contours);
  });
}

/** Sets the corner radius of `refs` from the widget's distance along its bisector. */
export function cornerDrag(ctx: ToolContext, overlay: AnchorOverlay, start: Point, widget: OverlayWidget, refs: readonly AnchorRef[]): Gesture {
  return lastCommandDrag(ctx, start, false, (p) => {
    const contours = setCornerRadius(overlay.contours, refs, radiusFromWidget(widget, p.world, ctx.zoom()));
    return anchorEditCommands(presentDoc(ctx), overlay.nodeId, contours);
  });
}

/** Moves the edited shape itself; starts after the threshold. */
export function bodyDrag(ctx: ToolContext, nodeId: Id, start: Point): Gesture {
  return lastCommandDrag(ctx, start, true, (p) => {
    const d = constrainDelta(deltaOf(start, p.world), p.shift);
    return [{ type: 'translateNodes', ids: [nodeId], dx: d.x, dy: d.y }];
  });
}
