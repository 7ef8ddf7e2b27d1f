// For each document, the layer children whose centre may lie off their own artboard: the only
// ones automatic re-parenting can move. Deriving the set from an earlier document re-checks only
// what changed, so a one-node edit in a large document costs a few look-ups instead of the
// bounds of every layer child.

import type { Document, Id, Node } from '../document/model';
import { getOwn } from '../document/ownMap';
import { childMayLeaveArtboard, mayLeaveArtboard } from './autoReparent';

const known = new WeakMap<Document, ReadonlySet<Id>>();

// Every node once, in map order: siblings mostly follow one another there, so their parent is
// looked up once per run of them.
function fullIndex(doc: Document): Set<Id> {
  const out = new Set<Id>();
  let parentId: Id | null = null;
  let parent: Node | undefined;
  for (const node of doc.nodes.values()) {
    if (node.type === 'layer') continue;
    if (node.parentId !== parentId) {
      parentId = node.parentId;
      parent = doc.nodes.get(parentId);
    }
    if (childMayLeaveArtboard(doc, node, parent)) out.add(node.id);
  }
  return out;
}

// The direct layer child whose subtree holds `node`, or null.
function topOf(doc: Document, node: Node | undefined): Id | null {
  // The bound only matters for a malformed tree whose parents form a loop.
  let steps = doc.nodes.size;
  while (node && steps-- > 0) {
    const parent = doc.nodes.get(node.parentId);
    if (!parent) return null;
    if (parent.type === 'layer') return node.id;
    node = parent;
  }
  return null;
}

function layerChildrenOf(doc: Document, layerId: Id, into: Set<Id>): void {
  const layer = doc.nodes.get(layerId);
  if (layer?.type === 'layer') for (const id of layer.children) into.add(id);
}

// The ids whose place relative to their artboard may differ between `base` and `doc`.
function recheckSet(base: Document, doc: Document): Set<Id> {
  const recheck = new Set<Id>();
  for (const [id, previous] of doc.nodes.changesSince(base.nodes)) {
    recheck.add(id);
    const node = doc.nodes.get(id);
    // A layer moved to another artboard changes both artboards' records, handled below.
    if (node?.type === 'layer') continue;
    // A node that left a subtree changed its old parent's record too, so the new tree suffices.
    const top = topOf(doc, node ?? (previous ? doc.nodes.get(previous.parentId) : undefined));
    if (top !== null) recheck.add(top);
  }
  if (doc.artboards !== base.artboards) {
    for (const id of new Set([...Object.keys(base.artboards), ...Object.keys(doc.artboards)])) {
      const before = getOwn(base.artboards, id);
      const after = getOwn(doc.artboards, id);
      if (before === after) continue;
      for (const layerId of [...(before?.children ?? []), ...(after?.children ?? [])]) layerChildrenOf(doc, layerId, recheck);
    }
  }
  return recheck;
}

/** A superset of the layer children of `doc` whose centre is not inside their own artboard; `base`, an earlier document, speeds it up. */
export function offArtboardCandidates(doc: Document, base?: Document): ReadonlySet<Id> {
  const cached = known.get(doc);
  if (cached) return cached;
  const baseSet = base ? known.get(base) : undefined;
  let result: ReadonlySet<Id>;
  if (base && baseSet) {
    const next = new Set(baseSet);
    for (const id of recheckSet(base, doc)) {
      if (mayLeaveArtboard(doc, id)) next.add(id);
      else next.delete(id);
    }
    result = next;
  } else {
    result = fullIndex(doc);
  }
  known.set(doc, result);
  return result;
}
