// The background step: the core's subject cut-out placed over the image as a new image node
// with the same frame, the source hidden, one undo step.

import type { EditCommandInput } from '../document/commandSchema';
import type { Document, Id } from '../document/model';
import { newAssetId } from '../editor/placement';
import { invokeCommand } from '../shell/bridge';
import { childIndex, newImageNodeId, sourceImage, stepImage } from './sourceImage';
import { BackgroundError } from './stepErrors';
import { roundTo3 } from './traceCommands';
import type { StepStore } from './traceImageNode';

/** The answer of `remove_background`: a PNG in base64, its pixel size and the share kept as subject. */
export interface BackgroundRemovalResult {
  data: string;
  width: number;
  height: number;
  coverage: number;
}

/** The background-removal operation: base64 image data in, the cut-out out. */
export type BackgroundRemover = (data: string) => Promise<BackgroundRemovalResult>;

/** Below `min` or above `max` of the image kept as subject, the step warns. */
export const COVERAGE_WARNING_LIMITS = Object.freeze({ min: 0.02, max: 0.98 });

/** Why background removal cannot run on this platform: no subject-detection service exists here. */
export const BACKGROUND_REMOVAL_UNAVAILABLE = '背景の除去は macOS でだけ使えます';

/** The core's `remove_background` (on this platform it always refuses). */
export function removeBackground(data: string): Promise<BackgroundRemovalResult> {
  return invokeCommand<BackgroundRemovalResult>('remove_background', { data });
}

/** The batch placing the cut-out directly above the image with its frame and hiding the image. */
export function backgroundRemovalCommands(doc: Document, imageId: Id, result: BackgroundRemovalResult, newId: Id): EditCommandInput[] {
  const image = stepImage(doc, imageId, (message) => new BackgroundError(message));
  const assetId = newAssetId(doc);
  const commands: EditCommandInput[] = [
    { type: 'addImageAsset', id: assetId, mime: 'image/png', data: result.data, pixelWidth: result.width, pixelHeight: result.height },
    {
      type: 'placeImage',
      parentId: image.parentId,
      assetId,
      id: newId,
      index: childIndex(doc, image) + 1,
      x: image.x,
      y: image.y,
      width: image.width,
      height: image.height,
      rotation: image.rotation,
      opacity: image.opacity,
      name: `${image.name}（背景なし）`,
    },
  ];
  if (image.corners) commands.push({ type: 'distortImage', id: newId, corners: [image.corners[0], image.corners[1], image.corners[2], image.corners[3]] });
  commands.push({ type: 'updateNode', id: imageId, props: { visible: false } });
  return commands;
}

/** What a finished background removal reports; `warning` only when almost nothing or everything was kept. */
export interface BackgroundOutcome {
  imageId: Id;
  coverage: number;
  warning?: string;
}

function coverageWarning(coverage: number): string | undefined {
  if (coverage < COVERAGE_WARNING_LIMITS.min) return '主役がほとんど残りませんでした。元に戻して別の画像で試してください';
  if (coverage > COVERAGE_WARNING_LIMITS.max) return '背景がほとんど消えていません（画像全体が主役と判断された可能性があります）';
  return undefined;
}

/**
 * Places the image's cut-out above it and hides the image, in one undo step, selecting the new
 * image. Throws `BackgroundError` or passes on the remover's rejection (the core's refusal on
 * this platform); nothing changes on failure.
 */
export async function removeImageBackground(
  store: StepStore,
  imageId: Id,
  remover: BackgroundRemover = removeBackground,
): Promise<BackgroundOutcome> {
  const { asset } = sourceImage(store.getState().history.present, imageId, (message, hint) => new BackgroundError(message, hint));
  const result = await remover(asset.data);
  const doc = store.getState().history.present;
  const newId = newImageNodeId(doc);
  const outcome = await store.execute(backgroundRemovalCommands(doc, imageId, result, newId), { select: [newId] });
  if (!outcome.ok) throw new BackgroundError(outcome.error.message, outcome.error.hint);
  const warning = coverageWarning(result.coverage);
  const answer: BackgroundOutcome = { imageId: newId, coverage: roundTo3(result.coverage) };
  if (warning !== undefined) answer.warning = warning;
  return answer;
}
