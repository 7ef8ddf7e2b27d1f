// The select tool: selects, moves, resizes and rotates nodes, draws the marquee, moves and
// resizes artboards and guides, enters groups and starts text, anchor and corner editing. The
// anchor editor and the distortion handler see every event first.

import { selectionBounds } from '../../document/geometryBounds';
import { getOwn } from '../../document/ownMap';
import { boxCenter } from '../../document/geometry';
import { hitHandle, hitRotateKnob } from '../../render/handles';
import { createAnchorEditor } from './anchorEditor';
import { createDistortHandler } from './distortHandler';
import { artboardMoveGesture, artboardResizeGesture } from './select/artboardGestures';
import type { Gesture } from './select/gesture';
import { guideAt, guideFrameBox, guideMoveGesture, guideResizeGesture } from './select/guideGestures';
import { marqueeGesture } from './select/marqueeGesture';
import { moveGesture } from './select/moveGesture';
import { resizeGesture } from './select/resizeGesture';
import { rotateGesture } from './select/rotateGesture';
import type { Pointer, PointerTool, ToolContext } from './toolTypes';

/** The select tool. */
export function createSelectTool(ctx: ToolContext): PointerTool {
  const anchorEditor = createAnchorEditor(ctx);
  const distort = createDistortHandler(ctx);
  let gesture: Gesture | null = null;

  const dropGesture = () => {
    gesture?.cancel();
    gesture = null;
    ctx.store.setPreview(null);
  };

  // The gesture a press starts, in priority order after the sub-handlers; null when none.
  const pressGesture = (p: Pointer): Gesture | null => {
    const { store } = ctx;
    const state = store.getState();
    const doc = state.history.present;
    const zoom = ctx.zoom();

    const artboard = state.selectedArtboard === null ? undefined : getOwn(doc.artboards, state.selectedArtboard);
    if (artboard) {
      const rect = { x: artboard.x, y: artboard.y, width: artboard.width, height: artboard.height };
      const handle = hitHandle(rect, p.world, zoom);
      if (handle) return artboardResizeGesture(ctx, p.world, artboard.id, rect, handle);
    }

    if (state.selection.length > 0 && state.editing === null && state.distorting === null) {
      const box = selectionBounds(doc, state.selection);
      if (box) {
        if (hitRotateKnob(box, p.world, zoom)) return rotateGesture(ctx, p.world, state.selection, boxCenter(box));
        const handle = hitHandle(box, p.world, zoom);
        if (handle) return resizeGesture(ctx, p.world, state.selection, box, handle);
      }
    }

    if (state.guidesShown) {
      const guides = doc.guides ?? [];
      const selected = guides.find((g) => g.id === state.selectedGuide);
      const handle = selected && selected.visible && !selected.locked ? hitHandle(guideFrameBox(selected), p.world, zoom) : null;
      if (selected && handle) return guideResizeGesture(ctx, p.world, selected, handle);
      const grabbed = guideAt(guides, p.world, zoom);
      if (grabbed) {
        store.selectGuide(grabbed.id);
        return guideMoveGesture(ctx, p.world, grabbed);
      }
    }

    const labelled = ctx.hitArtboardLabel(p.world);
    const labelledBoard = labelled === null ? undefined : getOwn(doc.artboards, labelled);
    if (labelledBoard) {
      store.selectArtboard(labelledBoard.id);
      return artboardMoveGesture(ctx, p.world, labelledBoard.id, { x: labelledBoard.x, y: labelledBoard.y });
    }

    const node = ctx.hitNode(p.world);
    if (node !== null) {
      const selection = state.selection;
      if (p.shift) {
        store.setSelection(selection.includes(node) ? selection.filter((id) => id !== node) : [...selection, node]);
        return null;
      }
      const ids = selection.includes(node) ? selection : [node];
      store.setSelection(ids);
      return moveGesture(ctx, p.world, store.getState().selection);
    }

    if (!p.shift) store.setSelection([]);
    return marqueeGesture(ctx, p.world, p.shift ? state.selection : []);
  };

  const doubleClick = (p: Pointer) => {
    if (anchorEditor.doubleClick(p)) return;
    const { store } = ctx;
    const state = store.getState();
    const doc = state.history.present;

    const node = ctx.hitNode(p.world);
    if (node !== null && doc.nodes.get(node)?.type === 'group') {
      dropGesture();
      store.isolate(node);
      const inner = ctx.hitNode(p.world);
      store.setSelection(inner === null ? [] : [inner]);
      return;
    }
    if (node === null && state.isolated !== null) {
      dropGesture();
      store.isolate(null, [state.isolated]);
      return;
    }
    const textId = ctx.hitText(p.world);
    if (textId !== null) {
      dropGesture();
      store.setSelection([ctx.selectableTarget(textId) ?? textId]);
      store.setTextEditing({ kind: 'edit', nodeId: textId });
      return;
    }
    dropGesture();
    if (distort.doubleClick(p)) return;
    const shape = ctx.hitShape(p.world);
    const target = shape === null ? null : ctx.selectableTarget(shape);
    if (shape !== null && target !== null && state.editing?.nodeId !== shape) {
      store.setSelection([target]);
      store.setEditing({ nodeId: shape, anchors: [] });
    }
  };

  return {
    down(p) {
      gesture?.cancel();
      gesture = null;
      if (anchorEditor.down(p) || distort.down(p)) return;
      gesture = pressGesture(p);
    },
    move(p) {
      if (anchorEditor.move(p) || distort.move(p)) return;
      gesture?.move(p);
    },
    up(p) {
      if (anchorEditor.up(p) || distort.up(p)) return;
      const finished = gesture;
      gesture = null;
      finished?.up(p);
    },
    doubleClick,
    keyDown(key) {
      return distort.keyDown(key) || anchorEditor.keyDown(key);
    },
    cancel() {
      anchorEditor.cancel();
      distort.cancel();
      gesture?.cancel();
      gesture = null;
      ctx.setMarquee(null);
      ctx.setLiveTransform(null);
      ctx.store.setPreview(null);
    },
  };
}
