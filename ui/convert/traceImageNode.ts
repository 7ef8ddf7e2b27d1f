// The trace step: the image's data to the core, the answer into paths on the document as it
// is by then, one undo step.

import type { EditorStore } from '../editor/editorStore';
import type { Id } from '../document/model';
import { newTraceIdBase, sourceImage } from './sourceImage';
import { TraceError } from './stepErrors';
import { traceCommands } from './traceCommands';
import { traceApi, type TraceOptions, type Tracer } from './traceOptions';

/** What the image steps need of a store; an agent's store commits only once its call is granted. */
export type StepStore = Pick<EditorStore, 'getState'> & {
  execute(...args: Parameters<EditorStore['execute']>): ReturnType<EditorStore['execute']> | Promise<ReturnType<EditorStore['execute']>>;
};

/** What a finished trace reports: the selected group, its path count and the colours in first-seen order. */
export interface TraceOutcome {
  groupId: Id;
  pathCount: number;
  colors: string[];
}

/**
 * Traces the image node into a group of paths above it and hides the image, in one undo step,
 * selecting the group. Throws `TraceError` or passes on the tracer's rejection; nothing changes
 * on failure.
 */
export async function traceImageNode(
  store: StepStore,
  imageId: Id,
  options: TraceOptions,
  tracer: Tracer = (data, opts) => traceApi.trace(data, opts),
): Promise<TraceOutcome> {
  const { asset } = sourceImage(store.getState().history.present, imageId, (message, hint) => new TraceError(message, hint));
  const result = await tracer(asset.data, options);
  // Edits made while the core worked stay: the batch is built on the document as it is now.
  const doc = store.getState().history.present;
  const { commands, groupId, pathCount } = traceCommands(doc, imageId, result, newTraceIdBase(doc));
  const outcome = await store.execute(commands, { select: [groupId] });
  if (!outcome.ok) throw new TraceError(outcome.error.message, outcome.error.hint);
  return { groupId, pathCount, colors: [...new Set(result.shapes.map((shape) => shape.color))] };
}
