// The rectangle and ellipse tools: drag out a box, preview it, create it on release.

import type { EditCommandInput } from '../../document/commandSchema';
import type { Point } from '../../document/model';
import { dragRect } from '../placement';
import { placeForNewContent, type NewContentPlace } from './placeNew';
import type { Pointer, PointerTool, ToolContext } from './toolTypes';

// A drawn box smaller than this (world units) on either side creates nothing.
const MIN_SIZE = 1;

/** The tool that draws shapes of `type` ("rect" or "ellipse"). */
export function createShapeTool(type: 'rect' | 'ellipse', ctx: ToolContext): PointerTool {
  let gesture: { start: Point; place: NewContentPlace } | null = null;

  const commandFor = (p: Pointer): EditCommandInput | null => {
    if (!gesture) return null;
    const box = dragRect(gesture.start, p.world, p.shift, p.alt);
    if (box.width < MIN_SIZE || box.height < MIN_SIZE) return null;
    const { layerId, origin } = gesture.place;
    return {
      type: 'createShape',
      parentId: layerId,
      shape: { type, x: box.x - origin.x, y: box.y - origin.y, width: box.width, height: box.height },
    };
  };

  return {
    down(p) {
      const state = ctx.store.getState();
      const place = placeForNewContent(state.history.present, p.world, state.activeLayer);
      gesture = place ? { start: p.world, place } : null;
    },
    move(p) {
      if (!gesture) return;
      const command = commandFor(p);
      if (command) ctx.store.previewCommands([command]);
      else ctx.store.setPreview(null);
    },
    up(p) {
      const command = commandFor(p);
      gesture = null;
      if (command) ctx.store.execute([command], { select: 'created' });
      else ctx.store.setPreview(null);
    },
    cancel() {
      if (!gesture) return;
      gesture = null;
      ctx.store.setPreview(null);
    },
  };
}
