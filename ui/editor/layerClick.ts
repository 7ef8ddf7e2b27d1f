// What a click on a node row of the layers panel selects: the scope it works in (a group to
// isolate, or none) and the node it picks there.

import { ancestorsOf, isLocked } from '../document/lookup';
import type { Document, Id } from '../document/model';
import type { EditorStore } from './editorStore';

/** The scope (a group, or null for the layer level) and target of a click on a row; null when it does nothing. */
export interface RowPick {
  scope: Id | null;
  target: Id;
}

/** The scope and target of a click on the row of `id`; null for a missing node, a layer, or a locked target. */
export function rowPick(doc: Document, id: Id): RowPick | null {
  const node = doc.nodes.get(id);
  if (!node || node.type === 'layer') return null;
  const parent = doc.nodes.get(node.parentId);
  const scope = parent && parent.type === 'group' && parent.visible && !isLocked(doc, parent.id) ? parent.id : null;
  let target: Id | null = null;
  if (scope !== null) {
    target = id;
  } else {
    const chain = [node, ...ancestorsOf(doc, id)];
    const at = chain.findIndex((entry) => entry.type === 'layer');
    if (at > 0) target = chain[at - 1].id;
  }
  if (target === null || isLocked(doc, target)) return null;
  return { scope, target };
}

/** Performs a click on a node row: isolates a new scope with the target selected, else selects or toggles the target. */
export function clickNodeRow(store: EditorStore, id: Id, toggle: boolean): void {
  const state = store.getState();
  const pick = rowPick(state.history.present, id);
  if (!pick) return;
  if (pick.scope !== state.isolated) {
    store.isolate(pick.scope, [pick.target]);
    return;
  }
  if (!toggle) {
    store.setSelection([pick.target]);
    return;
  }
  const selected = state.selection.includes(pick.target);
  store.setSelection(selected ? state.selection.filter((s) => s !== pick.target) : [...state.selection, pick.target]);
}
