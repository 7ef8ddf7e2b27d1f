// Tree operations shared by the command families: copying subtrees, taking
// nodes out of their parents, moving content between artboards and naming layers.

import type { CommandEnv } from '../commandEnv';
import { mapSubtreeShapes, translateNode } from '../geometryTransforms';
import { childIdsOf, getArtboard, getNode, subtreeIds } from '../lookup';
import type { Document, Id, Node } from '../model';
import { isContainer } from '../model';
import { setChildren } from '../update';

/** A copied subtree: the copy's root id and every copied record, root first, depth first. */
export interface ClonedSubtree {
  rootId: Id;
  nodes: Node[];
}

/**
 * Copies the node `id` and everything below it with new ids from `env`; the root copy
 * gets `parentId`. A group's mask is remapped to the copy of the child at its position.
 * Nothing is written to the document; the caller puts the records and links the root.
 */
export function cloneSubtree(doc: Document, id: Id, parentId: Id, env: CommandEnv): ClonedSubtree {
  // subtreeIds walks without recursion, so a deep chain of groups cannot exhaust the stack.
  const order = subtreeIds(doc, id).map((nodeId) => getNode(doc, nodeId));
  const copyIds = new Map<Id, Id>();
  for (const node of order) copyIds.set(node.id, env.newId(node.type));
  const copyParents = new Map<Id, Id>([[id, parentId]]);
  const nodes: Node[] = [];
  for (const node of order) {
    const copyId = copyIds.get(node.id) as Id;
    const copyParentId = copyParents.get(node.id) as Id;
    if (!isContainer(node)) {
      nodes.push({ ...node, id: copyId, parentId: copyParentId });
      continue;
    }
    const children = node.children.map((childId) => copyIds.get(childId) as Id);
    for (const childId of node.children) copyParents.set(childId, copyId);
    const copy = { ...node, id: copyId, parentId: copyParentId, children };
    if (copy.type === 'group' && copy.clipMaskId !== undefined) {
      const at = node.children.indexOf(copy.clipMaskId);
      if (at >= 0) copy.clipMaskId = children[at];
    }
    nodes.push(copy);
  }
  return { rootId: copyIds.get(id) as Id, nodes };
}

/** The document with `id` taken out of the `children` of `parentId` (the record stays). */
export function detachNode(doc: Document, id: Id, parentId: Id): Document {
  return setChildren(
    doc,
    parentId,
    childIdsOf(doc, parentId).filter((childId) => childId !== id),
  );
}

/** Where the detached nodes stood: the frontmost one's parent and its index among the rest. */
export interface DetachedPlace {
  parentId: Id;
  index: number;
  doc: Document;
}

/**
 * Takes every id out of its own parent's `children` (the records stay). `parentId` is the
 * parent of the last id, `index` the number of that parent's other children before it.
 */
export function detachAll(doc: Document, ids: readonly Id[]): DetachedPlace {
  const listed = new Set(ids);
  const last = getNode(doc, ids[ids.length - 1]);
  const siblings = childIdsOf(doc, last.parentId);
  const at = siblings.indexOf(last.id);
  const index = siblings.slice(0, at < 0 ? siblings.length : at).filter((childId) => !listed.has(childId)).length;
  const parents: Id[] = [];
  for (const id of ids) {
    const parentId = getNode(doc, id).parentId;
    if (!parents.includes(parentId)) parents.push(parentId);
  }
  let next = doc;
  for (const parentId of parents) {
    next = setChildren(next, parentId, childIdsOf(next, parentId).filter((childId) => !listed.has(childId)));
  }
  return { parentId: last.parentId, index, doc: next };
}

/** Moves every leaf below `id` so that it keeps its world position on another artboard. */
export function moveBetweenArtboards(doc: Document, id: Id, fromArtboardId: Id, toArtboardId: Id): Document {
  if (fromArtboardId === toArtboardId) return doc;
  const from = getArtboard(doc, fromArtboardId);
  const to = getArtboard(doc, toArtboardId);
  const dx = from.x - to.x;
  const dy = from.y - to.y;
  return mapSubtreeShapes(doc, [id], (node) => translateNode(node, dx, dy));
}

const LAYER_NAME_PREFIX = 'レイヤー ';

/** "レイヤー n", n one more than the largest number among this artboard's own layer names. */
export function nextLayerName(doc: Document, artboardId: Id): string {
  let largest = 0;
  for (const childId of getArtboard(doc, artboardId).children) {
    const name = doc.nodes.get(childId)?.name;
    if (name === undefined || !name.startsWith(LAYER_NAME_PREFIX)) continue;
    const digits = name.slice(LAYER_NAME_PREFIX.length);
    if (/^[0-9]+$/.test(digits)) largest = Math.max(largest, Number(digits));
  }
  return `${LAYER_NAME_PREFIX}${largest + 1}`;
}

/** The document without the artboard record `id` and without it in `artboardOrder`. */
export function removeArtboardRecord(doc: Document, id: Id): Document {
  const artboards = { ...doc.artboards };
  delete artboards[id];
  return { ...doc, artboards, artboardOrder: doc.artboardOrder.filter((artboardId) => artboardId !== id) };
}
