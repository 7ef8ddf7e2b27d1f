// For each document, the layer children whose centre may lie off their own artboard: the only
// ones automatic re-parenting can move. Deriving the set from an earlier document re-checks only
// what changed, so a one-node edit in a large document costs a few look-ups instead of the
// bounds of every layer child.

import type { Document, Id, Node } from '../document/model';
import { getOwn } from '../document/ownMap';
import { mayLeaveArtboard } from './autoReparent';

const known = new WeakMap<Document, ReadonlySet<Id>>();

// Indexes under way a slice at a time: the nodes not yet looked at, and the ids found so far.
interface Partial {
  nodes: Iterator<Node>;
  out: Set<Id>;
}
const building = new WeakMap<Document, Partial>();

/** How many nodes one slice of an index built while the page is idle looks at. */
export const INDEX_SLICE_NODES = 4000;

// Looks at up to `limit` more nodes; true when none is left.
function indexMore(doc: Document, partial: Partial, limit: number): boolean {
  for (let i = 0; i < limit; i++) {
    const next = partial.nodes.next();
    if (next.done) return true;
    const node = next.value;
    if (node.type !== 'layer' && mayLeaveArtboard(doc, node.id)) partial.out.add(node.id);
  }
  return false;
}

function fullIndex(doc: Document): Set<Id> {
  // An index under way is finished rather than started again.
  const partial = building.get(doc) ?? { nodes: doc.nodes.values(), out: new Set<Id>() };
  building.delete(doc);
  indexMore(doc, partial, Number.POSITIVE_INFINITY);
  return partial.out;
}

/**
 * Builds the index of `doc` a slice at a time, each slice run by `schedule`, so that the first
 * edit of a large document just opened finds it ready instead of building it (a few hundred
 * milliseconds for 100,000 shapes) while the user or the agent waits. A first use before the
 * end finishes it at once.
 */
export function indexWhenIdle(doc: Document, schedule: (slice: () => void) => void = (slice) => setTimeout(slice, 0)): void {
  if (known.has(doc) || building.has(doc)) return;
  const partial: Partial = { nodes: doc.nodes.values(), out: new Set<Id>() };
  building.set(doc, partial);
  const slice = () => {
    // Finished (or dropped) by a first use meanwhile.
    if (building.get(doc) !== partial) return;
    if (!indexMore(doc, partial, INDEX_SLICE_NODES)) {
      schedule(slice);
      return;
    }
    building.delete(doc);
    known.set(doc, partial.out);
  };
  schedule(slice);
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
