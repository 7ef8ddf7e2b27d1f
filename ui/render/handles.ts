// The eight resize handles and the rotate knob of a box, and the resize arithmetic. The pointer
// tools hit-test and the canvas draws with these same rules. Sizes are screen pixels; dividing
// by the zoom turns them into world units.

import { type Box, boxPoint } from '../document/geometry';
import type { Point } from '../document/model';

/** The handles in drawing and hit order. */
export const HANDLE_POSITIONS = ['topLeft', 'top', 'topRight', 'right', 'bottomRight', 'bottom', 'bottomLeft', 'left'] as const;

/** One resize handle of a box. */
export type HandlePosition = (typeof HANDLE_POSITIONS)[number];

/** Each handle paired with the one across the box. */
export const OPPOSITE_HANDLE: Readonly<Record<HandlePosition, HandlePosition>> = {
  topLeft: 'bottomRight',
  top: 'bottom',
  topRight: 'bottomLeft',
  right: 'left',
  bottomRight: 'topLeft',
  bottom: 'top',
  bottomLeft: 'topRight',
  left: 'right',
};

/** Side of a handle square, and its hit reach on each axis, in screen pixels. */
export const HANDLE_SIZE = 8;
/** Distance of the rotate knob above the middle of the top edge, in screen pixels. */
export const ROTATE_KNOB_OFFSET = 24;
/** Hit radius of the rotate knob, in screen pixels. */
export const ROTATE_KNOB_HIT = 10;
/** Drawn radius of the rotate knob, in screen pixels. */
export const ROTATE_KNOB_RADIUS = 5;

/** A width and a height. */
export interface Size {
  width: number;
  height: number;
}

/** The box point a handle sits on: a corner or an edge midpoint. */
export function handlePoint(box: Box, handle: HandlePosition): Point {
  return boxPoint(box, handle);
}

/** The handle across the box. */
export function oppositeHandle(handle: HandlePosition): HandlePosition {
  return OPPOSITE_HANDLE[handle];
}

/** The centre of the rotate knob at this zoom. */
export function rotateKnobCenter(box: Box, zoom: number): Point {
  return { x: box.x + box.width / 2, y: box.y - ROTATE_KNOB_OFFSET / zoom };
}

/** The first handle, in `HANDLE_POSITIONS` order, within 8 px of the point on both axes; else null. */
export function hitHandle(box: Box, point: Point, zoom: number): HandlePosition | null {
  const reach = HANDLE_SIZE / zoom;
  for (const handle of HANDLE_POSITIONS) {
    const p = handlePoint(box, handle);
    if (Math.abs(point.x - p.x) <= reach && Math.abs(point.y - p.y) <= reach) return handle;
  }
  return null;
}

/** True when the point lies within 10 px of the rotate knob's centre. */
export function hitRotateKnob(box: Box, point: Point, zoom: number): boolean {
  const c = rotateKnobCenter(box, zoom);
  return Math.hypot(point.x - c.x, point.y - c.y) <= ROTATE_KNOB_HIT / zoom;
}

function horizontalSign(handle: HandlePosition): number {
  if (handle === 'topLeft' || handle === 'left' || handle === 'bottomLeft') return -1;
  if (handle === 'top' || handle === 'bottom') return 0;
  return 1;
}

function verticalSign(handle: HandlePosition): number {
  if (handle.startsWith('top')) return -1;
  if (handle.startsWith('bottom')) return 1;
  return 0;
}

/**
 * The size after dragging a handle by (dx, dy); never below 1 on a changed side, so a drag past
 * the opposite edge stops at 1 instead of flipping. With keep aspect the size follows the handle's
 * axis (a corner follows the larger factor); without it a side handle leaves the other side as it was.
 */
export function resizedSize(box: Box, handle: HandlePosition, delta: Point, keepAspect: boolean): Size {
  const sx = horizontalSign(handle);
  const sy = verticalSign(handle);
  let width = Math.max(1, box.width + sx * delta.x);
  let height = Math.max(1, box.height + sy * delta.y);
  if (keepAspect) {
    if (box.width > 0 && box.height > 0) {
      const fx = width / box.width;
      const fy = height / box.height;
      const factor = sx === 0 ? fy : sy === 0 ? fx : Math.max(fx, fy);
      width = Math.max(1, box.width * factor);
      height = Math.max(1, box.height * factor);
    }
    return { width, height };
  }
  if (sx === 0) width = box.width;
  if (sy === 0) height = box.height;
  return { width, height };
}

/** The box after dragging a handle, with the opposite handle's point fixed. */
export function resizedBox(box: Box, handle: HandlePosition, delta: Point, keepAspect: boolean): Box {
  const size = resizedSize(box, handle, delta, keepAspect);
  const fixed = handlePoint(box, OPPOSITE_HANDLE[handle]);
  const fx = box.width === 0 ? 0 : (fixed.x - box.x) / box.width;
  const fy = box.height === 0 ? 0 : (fixed.y - box.y) / box.height;
  return { x: fixed.x - size.width * fx, y: fixed.y - size.height * fy, width: size.width, height: size.height };
}
