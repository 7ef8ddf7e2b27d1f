// The checks and ids both image steps share.

import { isIdUsed } from '../document/lookup';
import { quote } from '../document/commandError';
import type { Asset, Document, Id, ImageNode } from '../document/model';
import { hasOwn, getOwn } from '../document/ownMap';

/** The message for an id that names no image. */
export function notAnImageMessage(id: Id): string {
  return `${quote(id)} は画像ではありません`;
}

/** The agent's hint for an id that names no image. */
export const IMAGE_ID_HINT = 'get_document で画像の id を確認してください';

type StepErrorMaker = (message: string, hint?: string) => Error;

/** The image node `id`, or the step's not-an-image error (without hint). */
export function stepImage(doc: Document, id: Id, fail: StepErrorMaker): ImageNode {
  const node = doc.nodes.get(id);
  if (node?.type !== 'image') throw fail(notAnImageMessage(id));
  return node;
}

/** The image node `id` and its asset, checked where a step starts; throws the step's error. */
export function sourceImage(doc: Document, id: Id, fail: StepErrorMaker): { node: ImageNode; asset: Asset } {
  const node = doc.nodes.get(id);
  if (node?.type !== 'image') throw fail(notAnImageMessage(id), IMAGE_ID_HINT);
  const asset = doc.assets === undefined ? undefined : getOwn(doc.assets, node.assetId);
  if (!asset) throw fail(`画像 ${quote(id)} のデータがありません`);
  return { node, asset };
}

/** The image's place in its parent's child list. */
export function childIndex(doc: Document, node: ImageNode): number {
  const parent = doc.nodes.get(node.parentId);
  return parent && (parent.type === 'layer' || parent.type === 'group') ? parent.children.indexOf(node.id) : -1;
}

function digits(random: () => number, count: number): string {
  return random().toString(36).slice(2, 2 + count);
}

// Every id the commands that create nodes refuse, as far as it begins with the prefix.
function idsStartingWith(doc: Document, prefix: string): Id[] {
  const found: Id[] = [];
  const consider = (id: Id) => {
    if (id.startsWith(prefix)) found.push(id);
  };
  for (const id of doc.nodes.keys()) consider(id);
  Object.keys(doc.artboards).forEach(consider);
  for (const guide of doc.guides ?? []) consider(guide.id);
  for (const sequence of doc.sequences ?? []) consider(sequence.id);
  return found;
}

/** A "trace_" base that begins no id of the document; `random` gives fractions in [0, 1). */
export function newTraceIdBase(doc: Document, random: () => number = Math.random): Id {
  const existing = idsStartingWith(doc, 'trace_');
  for (;;) {
    const base = `trace_${digits(random, 6)}`;
    if (!existing.some((id) => id.startsWith(base))) return base;
  }
}

/** A new "image_" id used by no node, artboard, guide, sequence or asset. */
export function newImageNodeId(doc: Document, random: () => number = Math.random): Id {
  for (;;) {
    const id = `image_${digits(random, 8)}`;
    if (!isIdUsed(doc, id) && !(doc.assets !== undefined && hasOwn(doc.assets, id))) return id;
  }
}
