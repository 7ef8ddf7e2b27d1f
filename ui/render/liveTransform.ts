// Live transforms: the affine matrix shown on items while a drag is in progress, before any
// command is executed. World space, y down.

import type { Box } from '../document/geometry';
import type { Id, Point } from '../document/model';
import type { EditorStore } from '../editor/editorStore';

/** Nodes drawn through the matrix (a, b, c, d, tx, ty): (x, y) ↦ (a·x + c·y + tx, b·x + d·y + ty). */
export interface LiveTransform {
  ids: Id[];
  a: number;
  b: number;
  c: number;
  d: number;
  tx: number;
  ty: number;
}

/** The point mapped through the transform. */
export function transformPoint(t: LiveTransform, p: Point): Point {
  return { x: t.a * p.x + t.c * p.y + t.tx, y: t.b * p.x + t.d * p.y + t.ty };
}

/** A move by (dx, dy). */
export function translateLive(ids: readonly Id[], dx: number, dy: number): LiveTransform {
  return { ids: [...ids], a: 1, b: 0, c: 0, d: 1, tx: dx, ty: dy };
}

/** A scaling by (sx, sy) that keeps the point (ox, oy) fixed. */
export function scaleLive(ids: readonly Id[], fixed: Point, sx: number, sy: number): LiveTransform {
  return { ids: [...ids], a: sx, b: 0, c: 0, d: sy, tx: fixed.x - sx * fixed.x, ty: fixed.y - sy * fixed.y };
}

/** A turn by the angle in degrees about the centre, clockwise on screen for positive angles. */
export function rotateLive(ids: readonly Id[], center: Point, degrees: number): LiveTransform {
  const theta = (degrees * Math.PI) / 180;
  const cos = Math.cos(theta);
  const sin = Math.sin(theta);
  return {
    ids: [...ids],
    a: cos,
    b: sin,
    c: -sin,
    d: cos,
    tx: center.x - cos * center.x + sin * center.y,
    ty: center.y - sin * center.x - cos * center.y,
  };
}

/** True when the transform turns (b or c is not zero), so boxes no longer stay axis-aligned. */
export function isRotatingLive(t: LiveTransform): boolean {
  return Math.abs(t.b) > 1e-9 || Math.abs(t.c) > 1e-9;
}

/** The box's corners top-left, top-right, bottom-right, bottom-left, transformed. */
export function transformedCorners(box: Box, t: LiveTransform): [Point, Point, Point, Point] {
  const right = box.x + box.width;
  const bottom = box.y + box.height;
  return [
    transformPoint(t, { x: box.x, y: box.y }),
    transformPoint(t, { x: right, y: box.y }),
    transformPoint(t, { x: right, y: bottom }),
    transformPoint(t, { x: box.x, y: bottom }),
  ];
}

/** The box spanned by the transformed top-left and bottom-right corners (meant for transforms that do not turn). */
export function transformedBox(box: Box, t: LiveTransform): Box {
  const p = transformPoint(t, { x: box.x, y: box.y });
  const q = transformPoint(t, { x: box.x + box.width, y: box.y + box.height });
  return { x: Math.min(p.x, q.x), y: Math.min(p.y, q.y), width: Math.abs(q.x - p.x), height: Math.abs(q.y - p.y) };
}

/** Shows a gesture's commands on the store's preview document without touching its history. */
export function previewBatch(store: Pick<EditorStore, 'previewCommands'>, commands: readonly unknown[]): void {
  store.previewCommands(commands);
}
