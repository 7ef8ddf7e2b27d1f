// Wheel input in pixels, and the zoom step of one wheel event. Mice report lines or whole
// pages on some systems and large pixel deltas on others; both must feel the same.

/** Pixels of one wheel line. */
export const WHEEL_LINE_PX = 16;
/** A notch of an ordinary mouse wheel: at least this many pixels of deltaY. */
export const WHEEL_NOTCH_PX = 50;
/** The zoom step of one notch. */
export const WHEEL_NOTCH_FACTOR = 1.1;
/** No single wheel event zooms by more than this (or less than its inverse). */
export const WHEEL_MAX_FACTOR = 1.25;

const DOM_DELTA_LINE = 1;
const DOM_DELTA_PAGE = 2;

/** The parts of a wheel event read here. */
export interface WheelDeltas {
  deltaX: number;
  deltaY: number;
  deltaMode: number;
}

/** The event's deltas in pixels: a line is 16 px, a page the view's height. */
export function wheelPixels(event: WheelDeltas, viewHeight: number): { x: number; y: number } {
  const unit = event.deltaMode === DOM_DELTA_LINE ? WHEEL_LINE_PX : event.deltaMode === DOM_DELTA_PAGE ? viewHeight : 1;
  return { x: event.deltaX * unit, y: event.deltaY * unit };
}

/**
 * The zoom factor of a wheel event's deltaY in pixels: a notch zooms by 1.1, smaller deltas
 * by a proportionally smaller step, and no event by more than 1.25. Scrolling down zooms out.
 */
export function wheelZoomFactor(deltaY: number): number {
  if (!Number.isFinite(deltaY) || deltaY === 0) return 1;
  const step = Math.min(WHEEL_MAX_FACTOR, WHEEL_NOTCH_FACTOR ** (Math.abs(deltaY) / WHEEL_NOTCH_PX));
  return deltaY > 0 ? 1 / step : step;
}
