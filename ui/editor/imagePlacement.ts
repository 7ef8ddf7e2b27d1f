// Turning a read image file into one batch that embeds it and places it centred on an artboard,
// and the editor's "place image" action built on it.

import type { EditCommandInput } from '../document/commandSchema';
import { quote } from '../document/commandError';
import type { Document, Id } from '../document/model';
import { getOwn } from '../document/ownMap';
import type { EditorStore } from './editorStore';
import { errorText } from './errorText';
import type { ImagePayload } from './imageApi';
import { newAssetId, placementTarget, type PlacementTarget } from './placement';

/** The share of the artboard's width and height a placed image may take at most. */
const FIT_FACTOR = 0.5;

type AddImageAsset = Extract<EditCommandInput, { type: 'addImageAsset' }>;
type PlaceImage = Extract<EditCommandInput, { type: 'placeImage' }>;

// The file name without a final ".png", ".jpg" or ".jpeg"; null when nothing is left.
function nodeName(fileName: string): string | null {
  const name = fileName.replace(/\.(png|jpe?g)$/i, '');
  return name === '' ? null : name;
}

/**
 * The batch that embeds the payload as asset `assetId` and places it on the target layer,
 * centred on the target artboard and scaled down to fit half its width and height (never up).
 * The target artboard must exist.
 */
export function imagePlacementCommands(
  doc: Document,
  payload: ImagePayload,
  target: PlacementTarget,
  assetId: Id = newAssetId(doc),
): [AddImageAsset, PlaceImage] {
  const artboard = getOwn(doc.artboards, target.artboardId);
  if (!artboard) throw new Error(`imagePlacementCommands: no artboard ${quote(target.artboardId)}`);
  const scale = Math.min(1, (artboard.width * FIT_FACTOR) / payload.pixelWidth, (artboard.height * FIT_FACTOR) / payload.pixelHeight);
  const width = payload.pixelWidth * scale;
  const height = payload.pixelHeight * scale;
  const place: PlaceImage = {
    type: 'placeImage',
    parentId: target.layerId,
    assetId,
    x: (artboard.width - width) / 2,
    y: (artboard.height - height) / 2,
    width,
  };
  const name = nodeName(payload.fileName);
  if (name !== null) place.name = name;
  return [
    { type: 'addImageAsset', id: assetId, mime: payload.mime, data: payload.data, pixelWidth: payload.pixelWidth, pixelHeight: payload.pixelHeight },
    place,
  ];
}

/**
 * Asks `pick` for an image and places it where new content goes, as one undo step, selecting
 * the new image. Answers the text to show the user, or null when it was placed or cancelled.
 */
export async function placeImageFromPicker(store: EditorStore, pick: () => Promise<ImagePayload | null>): Promise<string | null> {
  let payload: ImagePayload | null;
  try {
    payload = await pick();
  } catch (error) {
    return `画像を読み込めませんでした: ${errorText(error)}`;
  }
  if (payload === null) return null;

  // Read after the dialog closed, so a selection changed meanwhile counts.
  const state = store.getState();
  const doc = state.history.present;
  const target = placementTarget(doc, { selection: state.selection, selectedArtboard: state.selectedArtboard, activeLayer: state.activeLayer });
  if (target === null) return '画像を置けるレイヤーがありません（アートボードのレイヤーがすべてロック中か非表示です）';

  const result = store.execute(imagePlacementCommands(doc, payload, target));
  if (!result.ok) return result.error.hint === undefined ? result.error.message : `${result.error.message} — ${result.error.hint}`;
  store.setSelection([result.createdIds[1]]);
  return null;
}
