// The pen tool: clicks add corner points, drags pull mirrored handles, a click on the first
// point closes the path; a double-click, Enter, Escape or a tool switch ends it open.

import type { EditCommandInput } from '../../document/commandSchema';
import type { Anchor, Point } from '../../document/model';
import { deltaOf, reachedPx, withinPx } from './dragMath';
import { placeForNewContent, type NewContentPlace } from './placeNew';
import { PEN_HANDLE_PX, PEN_SNAP_PX, type Pointer, type PointerTool, type ToolContext } from './toolTypes';

/** The style of a path drawn with the pen. */
export const PEN_STYLE = { fill: null, stroke: { color: '#000000', width: 1 } } as const;

interface PathInProgress {
  place: NewContentPlace;
  // World coordinates; made artboard-relative only in the command.
  anchors: Anchor[];
}

type PenDrag = { index: number; closing: boolean };

/** The pen tool. */
export function createPenTool(ctx: ToolContext): PointerTool {
  let path: PathInProgress | null = null;
  let drag: PenDrag | null = null;
  let pointer: Point | null = null;

  const createCommand = (anchors: readonly Anchor[], closed: boolean): EditCommandInput | null => {
    if (!path || anchors.length < 2) return null;
    const { origin, layerId } = path.place;
    const relative = anchors.map((a) => ({ ...a, x: a.x - origin.x, y: a.y - origin.y }));
    return { type: 'createShape', parentId: layerId, shape: { type: 'path', contours: [{ closed, anchors: relative }], ...PEN_STYLE } };
  };

  const nearFirst = (p: Point) => path !== null && path.anchors.length >= 2 && withinPx(p, path.anchors[0], PEN_SNAP_PX, ctx.zoom());

  const refresh = () => {
    if (!path) return;
    ctx.setPenPoints(path.anchors.map(({ x, y }) => ({ x, y })));
    let command: EditCommandInput | null;
    if (drag) command = createCommand(path.anchors, drag.closing);
    else if (pointer && nearFirst(pointer)) command = createCommand(path.anchors, true);
    else command = createCommand(pointer ? [...path.anchors, { x: pointer.x, y: pointer.y }] : path.anchors, false);
    if (command) ctx.store.previewCommands([command]);
    else ctx.store.setPreview(null);
  };

  const finish = (closed: boolean) => {
    if (!path) return;
    const command = createCommand(path.anchors, closed);
    path = null;
    drag = null;
    pointer = null;
    ctx.setPenPoints(null);
    if (command) ctx.store.execute([command], { select: 'created' });
    else ctx.store.setPreview(null);
  };

  const pullHandles = (p: Pointer) => {
    if (!path || !drag) return;
    const anchor = path.anchors[drag.index];
    const v = deltaOf(anchor, p.world);
    const { in: _in, out: _out, ...corner } = anchor;
    path.anchors[drag.index] = reachedPx(anchor, p.world, PEN_HANDLE_PX, ctx.zoom()) ? { ...corner, out: v, in: { x: 0 - v.x, y: 0 - v.y } } : corner;
  };

  return {
    down(p) {
      pointer = p.world;
      if (!path) {
        const state = ctx.store.getState();
        const place = placeForNewContent(state.history.present, p.world, state.activeLayer);
        if (!place) return;
        ctx.store.setSelection([]);
        path = { place, anchors: [{ x: p.world.x, y: p.world.y }] };
        drag = { index: 0, closing: false };
      } else if (nearFirst(p.world)) {
        drag = { index: 0, closing: true };
      } else if (withinPx(p.world, path.anchors[path.anchors.length - 1], PEN_SNAP_PX, ctx.zoom())) {
        drag = null;
      } else {
        path.anchors.push({ x: p.world.x, y: p.world.y });
        drag = { index: path.anchors.length - 1, closing: false };
      }
      refresh();
    },
    move(p) {
      pointer = p.world;
      pullHandles(p);
      refresh();
    },
    hover(p) {
      pointer = p.world;
      refresh();
    },
    up(p) {
      if (drag?.closing) {
        finish(true);
        return;
      }
      pointer = p.world;
      drag = null;
      refresh();
    },
    doubleClick() {
      finish(false);
    },
    keyDown(key) {
      if (!path || (key !== 'Enter' && key !== 'Escape')) return false;
      finish(false);
      return true;
    },
    cancel() {
      finish(false);
    },
  };
}
