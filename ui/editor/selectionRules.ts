// What a click, a marquee or a menu acts on: pure reads of a document used by the tools,
// the keys and the store's selection rule.

import type { Box } from '../document/geometry';
import { nodeWorldBounds } from '../document/geometryBounds';
import { ancestorsOf, isLocked } from '../document/lookup';
import { isContainer, isShape, type Document, type Id } from '../document/model';
import { getOwn, hasOwn } from '../document/ownMap';

/** The node a click on `nodeId` selects: the child of its layer, or of the isolated group; null when none or locked. */
export function selectionTarget(doc: Document, nodeId: Id, isolated: Id | null): Id | null {
  const node = doc.nodes.get(nodeId);
  if (!node || node.type === 'layer') return null;
  const chain = [node, ...ancestorsOf(doc, nodeId)];
  const at = chain.findIndex((entry) => (isolated !== null ? entry.id === isolated : entry.type === 'layer'));
  if (at <= 0) return null;
  const candidate = chain[at - 1];
  return isLocked(doc, candidate.id) ? null : candidate.id;
}

/** The id when it names a visible group that is not locked (itself or above); else null. */
export function isolatableGroup(doc: Document, id: Id | null): Id | null {
  if (id === null) return null;
  const node = doc.nodes.get(id);
  if (!node || node.type !== 'group' || !node.visible || isLocked(doc, id)) return null;
  return id;
}

/** The nodes a marquee may select: the isolated group's visible, unlocked children, else every visible, unlocked child of every visible, unlocked layer. */
export function selectableNodes(doc: Document, isolated: Id | null): Id[] {
  const out: Id[] = [];
  const pushChildren = (children: readonly Id[]) => {
    for (const childId of children) {
      const child = doc.nodes.get(childId);
      if (child && child.visible && !child.locked) out.push(childId);
    }
  };
  if (isolated !== null) {
    const group = doc.nodes.get(isolated);
    if (group?.type === 'group') pushChildren(group.children);
    return out;
  }
  for (const artboardId of doc.artboardOrder) {
    const artboard = getOwn(doc.artboards, artboardId);
    if (!artboard) continue;
    for (const layerId of artboard.children) {
      const layer = doc.nodes.get(layerId);
      if (layer && isContainer(layer) && layer.visible && !layer.locked) pushChildren(layer.children);
    }
  }
  return out;
}

/** The `selectableNodes` whose world bounds touch the rectangle (edges count). */
export function marqueeHits(doc: Document, rect: Box, isolated: Id | null): Id[] {
  return selectableNodes(doc, isolated).filter((id) => {
    const bounds = worldBoundsOrNull(doc, id);
    return (
      bounds !== null &&
      bounds.x <= rect.x + rect.width &&
      bounds.x + bounds.width >= rect.x &&
      bounds.y <= rect.y + rect.height &&
      bounds.y + bounds.height >= rect.y
    );
  });
}

/** World bounds of a node, or null when it has none or is not placed under a layer of an existing artboard. */
export function worldBoundsOrNull(doc: Document, id: Id): Box | null {
  try {
    return nodeWorldBounds(doc, id);
  } catch {
    return null;
  }
}

/** Null for a missing node, the node itself for a layer, else its nearest layer ancestor (null if none). */
export function layerOfNode(doc: Document, id: Id): Id | null {
  const node = doc.nodes.get(id);
  if (!node) return null;
  if (node.type === 'layer') return id;
  return ancestorsOf(doc, id).find((ancestor) => ancestor.type === 'layer')?.id ?? null;
}

/** The rects, ellipses and paths among the ids and inside the listed layers and groups, in order. */
export function shapesInSubtrees(doc: Document, ids: readonly Id[]): Id[] {
  const out: Id[] = [];
  // Iterative: a deep chain of groups must not exhaust the stack.
  const stack = [...ids].reverse();
  while (stack.length > 0) {
    const id = stack.pop() as Id;
    const node = doc.nodes.get(id);
    if (!node) continue;
    if (isShape(node)) out.push(id);
    else if (isContainer(node)) for (let i = node.children.length - 1; i >= 0; i--) stack.push(node.children[i]);
  }
  return out;
}

/** What an action on "the selection" acts on. */
export type SelectionSubject = { kind: 'nodes'; ids: readonly Id[] } | { kind: 'artboard'; id: Id };

/** The selected nodes when there are any, else the selected artboard when it exists, else null. */
export function selectionSubject(doc: Document, selection: readonly Id[], selectedArtboard: Id | null): SelectionSubject | null {
  if (selection.length > 0) return { kind: 'nodes', ids: selection };
  if (selectedArtboard !== null && hasOwn(doc.artboards, selectedArtboard)) return { kind: 'artboard', id: selectedArtboard };
  return null;
}
