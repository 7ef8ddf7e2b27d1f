// Small arithmetic shared by the gestures: thresholds in screen pixels, Shift constraints and
// the rotation angle of a drag.

import type { Box } from '../../document/geometry';
import type { Point } from '../../document/model';
import { ROTATION_SNAP_DEGREES } from './toolTypes';

/** The delta with Shift keeping only its larger component (the other becomes 0); unchanged without. */
export function constrainDelta(delta: Point, shift: boolean): Point {
  if (!shift) return delta;
  return Math.abs(delta.x) >= Math.abs(delta.y) ? { x: delta.x, y: 0 } : { x: 0, y: delta.y };
}

/** b − a. */
export function deltaOf(a: Point, b: Point): Point {
  return { x: b.x - a.x, y: b.y - a.y };
}

/** True when the two world points lie at least `px` screen pixels apart. */
export function reachedPx(a: Point, b: Point, px: number, zoom: number): boolean {
  return Math.hypot(b.x - a.x, b.y - a.y) * zoom >= px;
}

/** True when the two world points lie within `px` screen pixels of each other. */
export function withinPx(a: Point, b: Point, px: number, zoom: number): boolean {
  return Math.hypot(b.x - a.x, b.y - a.y) * zoom <= px;
}

/** The angle of the point about the centre, in degrees. */
export function angleAbout(center: Point, p: Point): number {
  return (Math.atan2(p.y - center.y, p.x - center.x) * 180) / Math.PI;
}

/** A turn in degrees normalised to −180 … 180 and, with Shift, rounded to a multiple of 15. */
export function rotationDegrees(raw: number, shift: boolean): number {
  const normalized = ((raw + 540) % 360) - 180;
  if (!shift) return normalized;
  // `+ 0` turns a rounded −0 into 0.
  return Math.round(normalized / ROTATION_SNAP_DEGREES) * ROTATION_SNAP_DEGREES + 0;
}

/** True when the point lies in the box, edges included. */
export function boxContains(box: Box, p: Point): boolean {
  return p.x >= box.x && p.x <= box.x + box.width && p.y >= box.y && p.y <= box.y + box.height;
}

/** Distance from the point to the nearest edge of the box (inside as well as outside). */
export function distanceToOutline(box: Box, p: Point): number {
  if (boxContains(box, p)) {
    return Math.min(p.x - box.x, box.x + box.width - p.x, p.y - box.y, box.y + box.height - p.y);
  }
  const dx = Math.max(box.x - p.x, 0, p.x - (box.x + box.width));
  const dy = Math.max(box.y - p.y, 0, p.y - (box.y + box.height));
  return Math.hypot(dx, dy);
}
