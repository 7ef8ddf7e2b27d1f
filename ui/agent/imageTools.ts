// place_image, trace_image and remove_background.

import { artboardIdOf } from '../document/lookup';
import type { Document } from '../document/model';
import { STRING_BOUND_HINT, tooLongText } from '../document/stringBounds';
import type { ImagePayload } from '../editor/imageApi';
import { BackgroundError, removeImageBackground, TRACE_PRESETS, TraceError, traceImageNode, type TraceOptions } from '../convert';
import { imagePlacementCommands } from '../editor/imagePlacement';
import { placementTarget, type PlacementTarget } from '../editor/placement';
import { rethrowIfTooLate } from './changeGrant';
import { parseArguments } from './parseArguments';
import type { StoreToolContext } from './toolContext';
import { placeImageArgs, removeBackgroundArgs, traceImageArgs } from './toolSchemas';
import { commandFailureResult, cutEchoes, errorResult, failureText, quoted, valueResult } from './toolResults';
import type { ToolResult } from './toolTypes';

// The layer or group named by the agent, with its artboard; null when it is neither.
function parentTarget(doc: Document, parentId: string): PlacementTarget | null {
  const node = doc.nodes.get(parentId);
  if (!node || (node.type !== 'layer' && node.type !== 'group')) return null;
  try {
    return { artboardId: artboardIdOf(doc, parentId), layerId: parentId };
  } catch {
    return null;
  }
}

/** place_image: reads the file through the core and places it as one undo step, selecting it. */
export async function handlePlaceImage(args: unknown, context: StoreToolContext): Promise<ToolResult> {
  const parsed = parseArguments(placeImageArgs, args);
  const tooLong = parsed.name === undefined ? null : tooLongText('name', parsed.name, 'name');
  if (tooLong !== null) return errorResult(tooLong, STRING_BOUND_HINT);
  const { store } = context;
  const state = store.getState();
  const doc = state.history.present;
  let target: PlacementTarget | null;
  if (parsed.parentId !== undefined) {
    target = parentTarget(doc, parsed.parentId);
    if (target === null) {
      return errorResult(`${quoted(parsed.parentId)} はレイヤーかグループではありません`, 'get_document で置き先のレイヤーの id を確認してください');
    }
  } else {
    target = placementTarget(doc, { selection: state.selection, selectedArtboard: state.selectedArtboard, activeLayer: state.activeLayer });
    if (target === null) return errorResult('画像を置けるレイヤーがありません', 'parentId を指定してください');
  }

  let payload: ImagePayload;
  try {
    payload = await context.readImage(parsed.path);
  } catch (e) {
    return errorResult(`画像を読めませんでした: ${cutEchoes(failureText(e), [parsed.path])}`);
  }

  // Built on the document of this moment, so the new asset id is checked against edits made meanwhile.
  const [addAsset, place] = imagePlacementCommands(store.getState().history.present, payload, target);
  if (parsed.x !== undefined) place.x = parsed.x;
  if (parsed.y !== undefined) place.y = parsed.y;
  if (parsed.name !== undefined) place.name = parsed.name;
  if (parsed.width !== undefined || parsed.height !== undefined) {
    // Only one given: the other is left to the command, which keeps the aspect ratio.
    place.width = parsed.width;
    place.height = parsed.height;
  }
  const result = await store.execute([addAsset, place], { select: [] });
  if (!result.ok) return commandFailureResult(result.error);
  const [assetId, imageId] = result.createdIds;
  store.setSelection([imageId]);
  const node = store.getState().history.present.nodes.get(imageId);
  const frame = node?.type === 'image' ? { x: node.x, y: node.y, width: node.width, height: node.height } : {};
  return valueResult({ ok: true, imageId, assetId, pixelSize: { width: payload.pixelWidth, height: payload.pixelHeight }, ...frame });
}

/** trace_image and remove_background. */
export async function handleImageTool(name: 'trace_image' | 'remove_background', args: unknown, context: StoreToolContext): Promise<ToolResult> {
  if (name === 'trace_image') {
    const { imageId, preset, ...fine } = parseArguments(traceImageArgs, args);
    const options: TraceOptions = { ...TRACE_PRESETS[preset ?? 'few'].options };
    for (const key of ['colorPrecision', 'layerDifference', 'filterSpeckle', 'cornerThreshold'] as const) {
      if (fine[key] !== undefined) options[key] = fine[key];
    }
    try {
      const traced = await traceImageNode(context.store, imageId, options, context.traceImage);
      return valueResult({ ok: true, groupId: traced.groupId, pathCount: traced.pathCount, colors: traced.colors, hiddenImageId: imageId });
    } catch (e) {
      rethrowIfTooLate(e);
      if (e instanceof TraceError) return errorResult(cutEchoes(e.message, [imageId]), e.hint);
      return errorResult(`トレースできませんでした: ${cutEchoes(failureText(e), [imageId])}`);
    }
  }
  const { imageId } = parseArguments(removeBackgroundArgs, args);
  try {
    const removed = await removeImageBackground(context.store, imageId, context.removeBackground);
    return valueResult({ ok: true, ...removed, hiddenImageId: imageId });
  } catch (e) {
    rethrowIfTooLate(e);
    if (e instanceof BackgroundError) return errorResult(cutEchoes(e.message, [imageId]), e.hint);
    return errorResult(`背景を消せませんでした: ${cutEchoes(failureText(e), [imageId])}`);
  }
}
