// The editor's converting actions: outlining the selected texts, tracing the selected image
// and removing its background. Each answers null or the text to show.

import { removeBackground, removeImageBackground, type BackgroundRemover } from '../convert/removeImageBackground';
import { backgroundErrorText, traceErrorText } from '../convert/stepErrors';
import { traceImageNode } from '../convert/traceImageNode';
import { DEFAULT_FILTER_SPECKLE, TRACE_PRESETS, traceApi, type TracePresetKey, type Tracer } from '../convert/traceOptions';
import { outlineErrorText, outlineSelectedTexts, outlineText, type OutlineText } from '../render/outlineTexts';
import type { EditorStore } from './editorStore';
import { selectedImageId } from './menuCommands';

/** Outlines the texts in the selection's subtrees; nothing without a selection. */
export async function outlineSelection(store: EditorStore, outline: OutlineText = outlineText): Promise<string | null> {
  const ids = [...store.getState().selection];
  if (ids.length === 0) return null;
  try {
    await outlineSelectedTexts(store, ids, outline);
    return null;
  } catch (error) {
    return outlineErrorText(error);
  }
}

/** Traces the single selected image with a preset and the editor's noise removal; nothing when no single image is selected. */
export async function traceSelection(
  store: EditorStore,
  preset: TracePresetKey,
  tracer: Tracer = (data, options) => traceApi.trace(data, options),
): Promise<string | null> {
  const imageId = selectedImageId(store);
  if (imageId === null) return null;
  try {
    await traceImageNode(store, imageId, { ...TRACE_PRESETS[preset].options, filterSpeckle: DEFAULT_FILTER_SPECKLE }, tracer);
    return null;
  } catch (error) {
    return traceErrorText(error);
  }
}

/** Removes the background of the single selected image; answers its warning, the failure's text, or null. */
export async function removeBackgroundOfSelection(store: EditorStore, remover: BackgroundRemover = removeBackground): Promise<string | null> {
  const imageId = selectedImageId(store);
  if (imageId === null) return null;
  try {
    return (await removeImageBackground(store, imageId, remover)).warning ?? null;
  } catch (error) {
    return backgroundErrorText(error);
  }
}
