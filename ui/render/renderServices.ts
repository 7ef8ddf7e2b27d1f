// The start-up wiring of the SVG serializer's hooks, apart from the command environment so that
// the home screen's thumbnails get it without loading the boolean engine.

import { warpedImageFor } from '../document/warpedImageCache';
import { canvasMeasurer } from './canvasMeasurer';
import { setSvgTextMeasurer, setWarpedImageLookup } from './svgHooks';

/** Gives the SVG serializer the canvas measurer and the warped-image cache; run once before the root mounts. */
export function installRenderServices(): void {
  setSvgTextMeasurer(canvasMeasurer);
  setWarpedImageLookup(warpedImageFor);
}
