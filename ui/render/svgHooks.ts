// The serializer's two module-wide hooks. The interface installs the canvas
// measurer and the warped-image lookup once at start-up; until then text is
// measured by the fallback measurer and distorted images take the affine fallback.

import type { Document, ImageNode } from '../document/model';
import { fallbackMeasurer, type TextMeasurer } from '../document/textLayout';
import type { WarpedImage } from '../document/warpedImageCache';

/** Gives the cached warped raster of a distorted image, or nothing. */
export type WarpedImageLookup = (doc: Document, node: ImageNode) => WarpedImage | null | undefined;

let measurer: TextMeasurer = fallbackMeasurer;
let warpedImageLookup: WarpedImageLookup = () => null;

/** Replaces the measurer used for all later text. */
export function setSvgTextMeasurer(next: TextMeasurer): void {
  measurer = next;
}

/** Replaces the lookup used for distorted images. */
export function setWarpedImageLookup(next: WarpedImageLookup): void {
  warpedImageLookup = next;
}

/** The measurer currently installed. */
export function svgTextMeasurer(): TextMeasurer {
  return measurer;
}

/** The warped raster of the image from the installed lookup, or null. */
export function lookupWarpedImage(doc: Document, node: ImageNode): WarpedImage | null {
  return warpedImageLookup(doc, node) ?? null;
}
