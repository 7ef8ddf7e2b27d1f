// Anchor editing inside the select tool, active while the store's `editing` is set: it sees every
// pointer event first and edits the shape anchor by anchor on its anchor overlay.

import { deleteAnchors, toggleAnchorSmooth, type AnchorRef } from '../../document/geometryAnchors';
import {
  anchorEditCommands,
  anchorOverlay,
  cornerCandidates,
  hitAnchorOverlay,
  type AnchorOverlay,
  type AnchorOverlayHit,
} from '../../render/anchorOverlay';
import type { AnchorEditing } from '../editorState';
import { anchorMarquee } from './anchor/anchorMarquee';
import { anchorsDrag, bodyDrag, cornerDrag, handleDrag } from './anchor/anchorDrags';
import type { Gesture } from './select/gesture';
import type { Pointer, SubHandler, ToolContext } from './toolTypes';

function sameRef(a: AnchorRef, b: AnchorRef): boolean {
  return a.contour === b.contour && a.index === b.index;
}

function hasRef(refs: readonly AnchorRef[], ref: AnchorRef): boolean {
  return refs.some((r) => sameRef(r, ref));
}

/** The anchor editor. */
export function createAnchorEditor(ctx: ToolContext): SubHandler {
  let drag: Gesture | null = null;

  const currentOverlay = (): AnchorOverlay | null => {
    const { editing, history } = ctx.store.getState();
    return editing ? anchorOverlay(history.present, editing, ctx.zoom()) : null;
  };

  // The drag a press on an overlay mark starts; null when the press only deselected an anchor.
  const markDrag = (p: Pointer, overlay: AnchorOverlay, editing: AnchorEditing, hit: AnchorOverlayHit): Gesture | null => {
    if (hit.kind === 'handle') return handleDrag(ctx, overlay, p.world, hit.handle);
    if (hit.kind === 'anchor') {
      const ref = hit.anchor.ref;
      const was = editing.anchors;
      let anchors: readonly AnchorRef[];
      if (p.shift) anchors = hasRef(was, ref) ? was.filter((r) => !sameRef(r, ref)) : [...was, ref];
      else anchors = hasRef(was, ref) ? was : [ref];
      if (anchors !== was) ctx.store.setEditing({ nodeId: editing.nodeId, anchors });
      return hasRef(anchors, ref) ? anchorsDrag(ctx, overlay, p.world, anchors) : null;
    }
    const own = hit.widget.ref;
    const refs = hasRef(editing.anchors, own) ? cornerCandidates(overlay.contours, editing.anchors).map((c) => c.ref) : [own];
    return cornerDrag(ctx, overlay, p.world, hit.widget, refs);
  };

  return {
    down(p) {
      const overlay = currentOverlay();
      const editing = ctx.store.getState().editing;
      if (!overlay || !editing) return false;
      drag?.cancel();
      drag = null;
      const hit = hitAnchorOverlay(overlay, p.world, ctx.zoom());
      if (hit !== null) {
        drag = markDrag(p, overlay, editing, hit);
        return true;
      }
      if (ctx.hitShape(p.world) === editing.nodeId) {
        ctx.store.setEditing({ nodeId: editing.nodeId, anchors: [] });
        drag = bodyDrag(ctx, editing.nodeId, p.world);
        return true;
      }
      // Another node under the pointer is left to the select tool, whose selection ends anchor editing.
      if (ctx.hitNode(p.world) !== null || ctx.hitShape(p.world) !== null) return false;
      drag = anchorMarquee(ctx, overlay, p.world, p.shift ? editing.anchors : []);
      return true;
    },
    move(p) {
      if (!drag) return false;
      drag.move(p);
      return true;
    },
    up(p) {
      if (!drag) return false;
      const finished = drag;
      drag = null;
      finished.up(p);
      return true;
    },
    doubleClick(p) {
      const overlay = currentOverlay();
      if (!overlay) return false;
      const hit = hitAnchorOverlay(overlay, p.world, ctx.zoom());
      if (hit?.kind !== 'anchor') return false;
      const doc = ctx.store.getState().history.present;
      ctx.store.execute(anchorEditCommands(doc, overlay.nodeId, toggleAnchorSmooth(overlay.contours, hit.anchor.ref)));
      return true;
    },
    keyDown(key) {
      const state = ctx.store.getState();
      const editing = state.editing;
      if (!editing) return false;
      if (key === 'Escape') {
        drag?.cancel();
        drag = null;
        ctx.store.setPreview(null);
        ctx.store.setEditing(null);
        return true;
      }
      if ((key === 'Delete' || key === 'Backspace') && editing.anchors.length > 0) {
        const overlay = currentOverlay();
        if (!overlay) return false;
        drag?.cancel();
        drag = null;
        ctx.store.execute(anchorEditCommands(state.history.present, editing.nodeId, deleteAnchors(overlay.contours, editing.anchors)));
        ctx.store.setEditing({ nodeId: editing.nodeId, anchors: [] });
        return true;
      }
      return false;
    },
    cancel() {
      if (!drag) return;
      drag.cancel();
      drag = null;
    },
  };
}
