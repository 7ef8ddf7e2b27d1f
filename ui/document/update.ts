// The update primitives every command builds on. Each returns a new document
// that shares every unchanged record with the old one; an operation that
// changes nothing returns the document it was given.
//
// Nodes live in an `IdMap`, whose writes copy only a small part of it. The
// artboards map is a plain record: inside a batch (runWriteScope, used by the
// apply pipeline) it is copied the first time a batch writes to it and then
// written in place, so documents between the commands of one batch share it: a
// command must read the newest document only, never one it held before a
// write. The same holds for the children lists that `insertChildren` writes.
// Outside a batch every write copies.

import { CommandError, quote } from './commandError';
import type { Artboard, Document, GroupNode, Id, Node } from './model';
import { getOwn, setOwn } from './ownMap';
import { childIdsOf, clipMaskOf } from './lookup';
import { currentWriteScope, runWriteScope as runScope } from './writeScope';

/** Runs `fn` with copy-on-write maps shared by all its writes; for the apply pipeline. */
export const runWriteScope = runScope;

/** The artboards written through the primitives since the last call, each with its record
 * before the first write; empty outside a write scope. */
export function takeArtboardWrites(): Map<Id, Artboard | undefined> {
  const scope = currentWriteScope();
  if (!scope) return new Map();
  const written = scope.artboardWrites;
  scope.artboardWrites = new Map();
  return written;
}

/** True when `map` was created by the current write scope (and may be written in place). */
export function isScopeOwned(map: object): boolean {
  return currentWriteScope()?.owned.has(map) ?? false;
}

function writableMap<T>(map: Record<Id, T>): Record<Id, T> {
  const scope = currentWriteScope();
  if (scope && scope.owned.has(map)) return map;
  const copy = { ...map };
  scope?.owned.add(copy);
  return copy;
}

function notePrevious<T>(writes: Map<Id, T | undefined> | undefined, id: Id, previous: T | undefined): void {
  if (writes && !writes.has(id)) writes.set(id, previous);
}

/** Writes each node record under its id; an empty list (or only unchanged records) returns `doc`. */
export function putNodes(doc: Document, nodes: readonly Node[]): Document {
  const map = doc.nodes.setEntries(nodes.map((node) => [node.id, node]));
  return map === doc.nodes ? doc : { ...doc, nodes: map };
}

/** Writes one artboard record under its id. */
export function putArtboard(doc: Document, artboard: Artboard): Document {
  if (getOwn(doc.artboards, artboard.id) === artboard) return doc;
  const map = writableMap(doc.artboards);
  notePrevious(currentWriteScope()?.artboardWrites, artboard.id, getOwn(map, artboard.id));
  setOwn(map, artboard.id, artboard);
  return { ...doc, artboards: map };
}

/** Deletes the ids from `nodes` (parents' children untouched); nothing to delete returns `doc`. */
export function removeNodes(doc: Document, ids: readonly Id[]): Document {
  const map = doc.nodes.deleteAll(ids);
  return map === doc.nodes ? doc : { ...doc, nodes: map };
}

/** Replaces the children of the artboard `parentId`, else of the container `parentId`. */
export function setChildren(doc: Document, parentId: Id, childIds: Id[]): Document {
  const artboard = getOwn(doc.artboards, parentId);
  if (artboard) {
    return artboard.children === childIds ? doc : putArtboard(doc, { ...artboard, children: childIds });
  }
  const node = doc.nodes.get(parentId);
  if (node && (node.type === 'layer' || node.type === 'group')) {
    return node.children === childIds ? doc : putNodes(doc, [{ ...node, children: childIds }]);
  }
  throw new CommandError('not_found', `親 ${quote(parentId)} が見つかりません`);
}

/** A new list with `items` inserted before min(index, length); no index appends. */
export function insertAt<T>(list: readonly T[], items: readonly T[], index?: number): T[] {
  const at = index === undefined ? list.length : Math.min(index, list.length);
  return [...list.slice(0, at), ...items, ...list.slice(at)];
}

/**
 * `setChildren` of the parent with `ids` inserted by `insertAt`. Inside a write scope the
 * parent's list is copied on the first insert and written in place by the later ones, so a
 * batch of inserts into one layer does not copy its list each time; the records of documents
 * earlier in the batch see the longer list, as they see the scope's artboards map.
 */
export function insertChildren(doc: Document, parentId: Id, ids: readonly Id[], index?: number): Document {
  const scope = currentWriteScope();
  const list = childIdsOf(doc, parentId);
  if (scope && scope.ownedChildren.get(parentId) === list && ids.every((id) => typeof id === 'string')) {
    const at = index === undefined ? list.length : Math.min(index, list.length);
    list.splice(at, 0, ...ids);
    return { ...doc };
  }
  const copy = insertAt(list, ids, index);
  const next = setChildren(doc, parentId, copy);
  scope?.ownedChildren.set(parentId, copy);
  return next;
}

/** Removes `clipMaskId` from every group whose mask does not hold; none returns `doc`. */
export function dropInvalidClipMasks(doc: Document): Document {
  return dropInvalidClipMasksAmong(doc, doc.nodes.keys());
}

/** `dropInvalidClipMasks` limited to the given ids (those that are not groups are skipped). */
export function dropInvalidClipMasksAmong(doc: Document, ids: Iterable<Id>): Document {
  const fixed: GroupNode[] = [];
  for (const id of ids) {
    const node = doc.nodes.get(id);
    if (node?.type !== 'group' || node.clipMaskId === undefined) continue;
    if (clipMaskOf(doc, node) !== null) continue;
    const { clipMaskId: _dropped, ...rest } = node;
    fixed.push(rest);
  }
  return putNodes(doc, fixed);
}
