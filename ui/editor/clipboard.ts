// The editor's own clipboard: the ids copied and the document they came from. It lives in
// memory for as long as the application runs, shared by every document opened meanwhile, and
// never touches the system clipboard.

import { unionBounds } from '../document/geometry';
import { nodeWorldBounds } from '../document/geometryBounds';
import type { Document, Id } from '../document/model';
import { getOwn, hasOwn } from '../document/ownMap';
import { batchErrorText } from './batchErrorText';
import type { EditorStore } from './editorStore';
import { placementTarget } from './placement';

/** What was copied: the document's id at copy time and the copied node ids. */
export interface Clipboard {
  docId: Id;
  ids: readonly Id[];
}

/** How far a paste onto the copied nodes' own artboard lands from them, right and down. */
export const PASTE_OFFSET = 10;

const NOT_FOUND = 'コピーした図形が見つかりません（消されたか、別の文書でコピーしたものです）';
const NO_LAYER = '貼り付けられるレイヤーがありません（すべてロック中か非表示です）';

let clipboard: Clipboard | null = null;

/** The clipboard, or null before the first copy. */
export function currentClipboard(): Clipboard | null {
  return clipboard;
}

/** Whether anything was copied since the application started. */
export function hasClipboard(): boolean {
  return clipboard !== null;
}

/** Empties the clipboard (tests start from a fresh application). */
export function clearClipboard(): void {
  clipboard = null;
}

/** Copies the selected ids with the present document's id; nothing without a selection. */
export function copySelection(store: EditorStore): void {
  const state = store.getState();
  if (state.selection.length === 0) return;
  clipboard = { docId: state.history.present.id, ids: [...state.selection] };
}

// The artboard a node lies on, through its layer; null outside any artboard.
function artboardOfNode(doc: Document, id: Id): Id | null {
  let node = doc.nodes.get(id);
  let steps = doc.nodes.size;
  while (node && node.type !== 'layer' && steps-- > 0) node = doc.nodes.get(node.parentId);
  return node?.type === 'layer' && hasOwn(doc.artboards, node.parentId) ? node.parentId : null;
}

/**
 * Pastes copies of the copied nodes that still exist into the target layer of the destination
 * artboard, selecting them: beside the originals when they all lie on that artboard, else
 * centred on it. Answers null or the text to show.
 */
export function pasteClipboard(store: EditorStore): string | null {
  if (clipboard === null) return null;
  const state = store.getState();
  const doc = state.history.present;
  if (clipboard.docId !== doc.id) return NOT_FOUND;
  const ids = clipboard.ids.filter((id) => doc.nodes.has(id));
  if (ids.length === 0) return NOT_FOUND;

  const target = placementTarget(doc, { selection: state.selection, selectedArtboard: state.selectedArtboard, activeLayer: state.activeLayer });
  const artboard = target && getOwn(doc.artboards, target.artboardId);
  // Copies keep their arrangement in the world, so their box is the originals' world box.
  const bounds = unionBounds(ids.map((id) => nodeWorldBounds(doc, id)));
  if (!target || !artboard || !bounds) return NO_LAYER;

  const sameArtboard = ids.every((id) => artboardOfNode(doc, id) === artboard.id);
  const x = sameArtboard ? bounds.x - artboard.x + PASTE_OFFSET : (artboard.width - bounds.width) / 2;
  const y = sameArtboard ? bounds.y - artboard.y + PASTE_OFFSET : (artboard.height - bounds.height) / 2;
  const result = store.execute([{ type: 'copyNodes', ids, parentId: target.layerId, x, y }], { select: 'created' });
  return result.ok ? null : batchErrorText(result.error);
}
