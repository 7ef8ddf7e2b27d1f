// The interface's command environment and the start-up wiring of the SVG serializer's hooks.

import { type CommandEnv, randomId } from '../document/commandEnv';
import { geometryEngine } from '../document/geometryEngine';
import { warpedImageFor } from '../document/warpedImageCache';
import { canvasMeasurer } from './canvasMeasurer';
import { setSvgTextMeasurer, setWarpedImageLookup } from './svgHooks';

/** What the editor runs its batches with: random ids, the canvas measurer and the boolean engine. */
export const appCommandEnv: CommandEnv = { newId: randomId, text: canvasMeasurer, geometry: geometryEngine };

/** Gives the SVG serializer the canvas measurer and the warped-image cache; run once before the root mounts. */
export function installRenderServices(): void {
  setSvgTextMeasurer(canvasMeasurer);
  setWarpedImageLookup(warpedImageFor);
}
