// Automatic re-parenting: a direct child of a layer whose centre left its artboard for
// another one moves into that artboard's target layer.

import type { EditCommandInput } from '../document/commandSchema';
import { boxCenter, translateBox } from '../document/geometry';
import { nodeBounds, shapeBounds } from '../document/geometryBounds';
import { isContainer, type Artboard, type Document, type Id, type Node, type Point } from '../document/model';
import { getOwn } from '../document/ownMap';
import { targetLayer } from './placement';

function contains(artboard: Artboard, p: Point): boolean {
  return p.x >= artboard.x && p.x <= artboard.x + artboard.width && p.y >= artboard.y && p.y <= artboard.y + artboard.height;
}

// The world centre of a layer child on `artboard`, or null when it has no bounds. Throws for a
// malformed subtree.
function worldCenter(doc: Document, artboard: Artboard, node: Node): Point | null {
  // A leaf's bounds are its own shape's; only containers need the walk over their subtree.
  const bounds = !isContainer(node) ? shapeBounds(node) : nodeBounds(doc, node.id);
  return bounds ? boxCenter(translateBox(bounds, artboard.x, artboard.y)) : null;
}

/** True when the layer child might have to move: its centre is not inside its own artboard, or that cannot be told. */
export function mayLeaveArtboard(doc: Document, id: Id): boolean {
  const node = doc.nodes.get(id);
  return node !== undefined && childMayLeaveArtboard(doc, node, doc.nodes.get(node.parentId));
}

/** `mayLeaveArtboard` of `node`, whose parent (looked up by the caller) is `parent`. */
export function childMayLeaveArtboard(doc: Document, node: Node, parent: Node | undefined): boolean {
  if (parent?.type !== 'layer') return false;
  const artboard = getOwn(doc.artboards, parent.parentId);
  if (!artboard) return true;
  try {
    const center = worldCenter(doc, artboard, node);
    return center !== null && !contains(artboard, center);
  } catch {
    return true;
  }
}

// Where the child `id` of a layer on `artboard` moves to: the target layer of the topmost other
// artboard under its centre; null when it stays.
function destinationOf(doc: Document, artboard: Artboard, id: Id, activeLayer: Id | null): Id | null {
  const node = doc.nodes.get(id);
  if (!node || node.locked) return null;
  let center: Point | null;
  try {
    center = worldCenter(doc, artboard, node);
  } catch {
    return null;
  }
  if (!center || contains(artboard, center)) return null;
  for (let i = doc.artboardOrder.length - 1; i >= 0; i--) {
    const other = getOwn(doc.artboards, doc.artboardOrder[i]);
    if (other && contains(other, center)) return targetLayer(doc, other.id, activeLayer);
  }
  return null;
}

/** One layer child considered for moving, with the artboard it is on. */
interface Placed {
  artboard: Artboard;
  id: Id;
}

// Every child of every unlocked layer, artboard by artboard, in order; `only` limits the children.
function layerChildren(doc: Document, only?: ReadonlySet<Id>): Placed[] {
  const out: Placed[] = [];
  for (const artboardId of doc.artboardOrder) {
    const artboard = getOwn(doc.artboards, artboardId);
    if (!artboard) continue;
    for (const layerId of artboard.children) {
      const layer = doc.nodes.get(layerId);
      if (!layer || layer.type !== 'layer' || layer.locked) continue;
      for (const id of layer.children) if (!only || only.has(id)) out.push({ artboard, id });
    }
  }
  return out;
}

// The same children as `layerChildren(doc, candidates)` for a few candidates, found from the
// candidates' own parents instead of a walk over every layer.
function placedCandidates(doc: Document, candidates: ReadonlySet<Id>): Placed[] {
  const ranked: { placed: Placed; rank: [number, number, number] }[] = [];
  for (const id of candidates) {
    const node = doc.nodes.get(id);
    const layer = node ? doc.nodes.get(node.parentId) : undefined;
    if (!layer || layer.type !== 'layer' || layer.locked) continue;
    const artboard = getOwn(doc.artboards, layer.parentId);
    if (!artboard) continue;
    const rank: [number, number, number] = [
      doc.artboardOrder.indexOf(artboard.id),
      artboard.children.indexOf(layer.id),
      layer.children.indexOf(id),
    ];
    if (rank.some((r) => r < 0)) continue;
    ranked.push({ placed: { artboard, id }, rank });
  }
  ranked.sort((a, b) => a.rank[0] - b.rank[0] || a.rank[1] - b.rank[1] || a.rank[2] - b.rank[2]);
  return ranked.map((entry) => entry.placed);
}

function movesOf(doc: Document, placed: readonly Placed[], activeLayer: Id | null): EditCommandInput[] {
  const byDestination = new Map<Id, Id[]>();
  for (const { artboard, id } of placed) {
    const destination = destinationOf(doc, artboard, id, activeLayer);
    if (destination === null) continue;
    const ids = byDestination.get(destination);
    if (ids) ids.push(id);
    else byDestination.set(destination, [id]);
  }
  return [...byDestination].map(([parentId, ids]) => ({ type: 'moveToParent', ids, parentId }));
}

/** The `moveToParent` commands, one per destination layer, that bring layer children whose centre left their artboard onto the artboard under it. */
export function autoReparentCommands(doc: Document, activeLayer: Id | null): EditCommandInput[] {
  return movesOf(doc, layerChildren(doc), activeLayer);
}

// Past this many candidates a walk over every layer child is cheaper than ranking each one.
const RANKED_CANDIDATES_LIMIT = 32;

/** `autoReparentCommands` limited to `candidates`, a superset of the layer children whose centre is off their artboard. */
export function autoReparentCommandsAmong(doc: Document, activeLayer: Id | null, candidates: ReadonlySet<Id>): EditCommandInput[] {
  if (candidates.size === 0) return [];
  const placed = candidates.size <= RANKED_CANDIDATES_LIMIT ? placedCandidates(doc, candidates) : layerChildren(doc, candidates);
  return movesOf(doc, placed, activeLayer);
}
