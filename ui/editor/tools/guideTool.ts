// The guide tool: a drag places a guide in the dragged frame, a click covers the artboard under
// it; then the select tool takes over with the new guide selected.

import type { EditCommandInput } from '../../document/commandSchema';
import { guideRatio } from '../../document/geometryGuides';
import type { Point } from '../../document/model';
import { artboardAt } from '../placement';
import { reachedPx } from './dragMath';
import { guideDragFrame } from './guideDragFrame';
import { DRAG_THRESHOLD_PX, type Pointer, type PointerTool, type ToolContext } from './toolTypes';

const MIN_SIZE = 1;

/** The guide tool. */
export function createGuideTool(ctx: ToolContext): PointerTool {
  let gesture: { start: Point; dragged: boolean } | null = null;

  const dragCommand = (start: Point, p: Pointer): EditCommandInput | null => {
    const kind = ctx.store.getState().guideKind;
    const ratio = guideRatio(kind) ?? (p.shift ? Math.SQRT2 : null);
    const frame = guideDragFrame(start, p.world, ratio);
    if (frame.width < MIN_SIZE || frame.height < MIN_SIZE) return null;
    return { type: 'createGuide', kind, x: frame.x, y: frame.y, width: frame.width, height: frame.height };
  };

  const clickCommand = (p: Pointer): EditCommandInput | null => {
    const state = ctx.store.getState();
    const artboardId = artboardAt(state.history.present, p.world);
    return artboardId === null ? null : { type: 'createGuide', kind: state.guideKind, artboardId };
  };

  return {
    down(p) {
      gesture = { start: p.world, dragged: false };
    },
    move(p) {
      if (!gesture) return;
      if (!gesture.dragged && !reachedPx(gesture.start, p.world, DRAG_THRESHOLD_PX, ctx.zoom())) return;
      gesture.dragged = true;
      const command = dragCommand(gesture.start, p);
      if (command) ctx.store.previewCommands([command]);
      else ctx.store.setPreview(null);
    },
    up(p) {
      if (!gesture) return;
      const dragged = gesture.dragged || reachedPx(gesture.start, p.world, DRAG_THRESHOLD_PX, ctx.zoom());
      const command = dragged ? dragCommand(gesture.start, p) : clickCommand(p);
      gesture = null;
      if (!command) {
        ctx.store.setPreview(null);
        return;
      }
      const result = ctx.store.execute([command]);
      if (!result.ok) return;
      ctx.store.setTool('select');
      ctx.store.setGuidesShown(true);
      ctx.store.selectGuide(result.createdIds[0] ?? null);
    },
    cancel() {
      if (!gesture) return;
      gesture = null;
      ctx.store.setPreview(null);
    },
  };
}
