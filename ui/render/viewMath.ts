// The arithmetic of the canvas view: zoom limits, fitting a rectangle and the raster scale of
// blurred shapes.

/** The smallest zoom that panning and zooming reach (screen pixels per world unit). */
export const MIN_ZOOM = 0.02;
/** The largest zoom that panning and zooming reach. */
export const MAX_ZOOM = 64;
/** Smallest and largest raster scale of blurred shapes, in pixels per world unit. */
export const MIN_BLUR_STEP = 0.25;
/** See `MIN_BLUR_STEP`. */
export const MAX_BLUR_STEP = 8;
/** The share of the view a fitted rectangle fills by default. */
export const FIT_PADDING = 0.9;

/** The zoom brought within 0.02 … 64. */
export function clampZoom(zoom: number): number {
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
}

/**
 * The raster scale of blurred shapes at this zoom: the device zoom (zoom × pixel ratio) rounded
 * up to a power of two within 0.25 … 8, so zooming rebuilds blur rasters only at each doubling.
 */
export function blurStepFor(zoom: number, devicePixelRatio: number): number {
  const ratio = Number.isFinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1;
  const deviceZoom = zoom * ratio;
  const step = 2 ** Math.ceil(Math.log2(deviceZoom));
  return Math.min(MAX_BLUR_STEP, Math.max(MIN_BLUR_STEP, step));
}

/** The zoom that shows a rectangle in the view with the padding; null when either has no size. Not clamped. */
export function fitZoom(rect: { width: number; height: number }, view: { width: number; height: number }, padding = FIT_PADDING): number | null {
  if (!(rect.width > 0) || !(rect.height > 0) || !(view.width > 0)) return null;
  return padding * Math.min(view.width / rect.width, view.height / rect.height);
}
