// Where new content goes: the artboard under or nearest a point, the layer of an artboard
// that receives new nodes, the rectangle of a drag, and fresh asset ids. Pure reads of a
// document.

import type { Box } from '../document/geometry';
import type { Artboard, Document, Id, Point } from '../document/model';
import { getOwn, hasOwn } from '../document/ownMap';

function artboardsInOrder(doc: Document): Artboard[] {
  const out: Artboard[] = [];
  for (const id of doc.artboardOrder) {
    const artboard = getOwn(doc.artboards, id);
    if (artboard) out.push(artboard);
  }
  return out;
}

function containsPoint(artboard: Artboard, p: Point): boolean {
  return p.x >= artboard.x && p.x <= artboard.x + artboard.width && p.y >= artboard.y && p.y <= artboard.y + artboard.height;
}

/** The artboard whose rectangle is closest to the point (0 inside or on an edge); ties go to the later one; null without artboards. */
export function nearestArtboard(doc: Document, point: Point): Id | null {
  let best: Id | null = null;
  let bestDistance = Infinity;
  for (const artboard of artboardsInOrder(doc)) {
    const dx = Math.max(artboard.x - point.x, 0, point.x - (artboard.x + artboard.width));
    const dy = Math.max(artboard.y - point.y, 0, point.y - (artboard.y + artboard.height));
    const d = Math.hypot(dx, dy);
    if (d <= bestDistance) {
      best = artboard.id;
      bestDistance = d;
    }
  }
  return best;
}

/** The topmost artboard (last in `artboardOrder`) containing the point, edges included; null when none does. */
export function artboardAt(doc: Document, point: Point): Id | null {
  const artboards = artboardsInOrder(doc);
  for (let i = artboards.length - 1; i >= 0; i--) {
    if (containsPoint(artboards[i], point)) return artboards[i].id;
  }
  return null;
}

function isUsableLayer(doc: Document, id: Id): boolean {
  const node = doc.nodes.get(id);
  return node !== undefined && node.type === 'layer' && node.visible && !node.locked;
}

/** The layer of the artboard that receives new nodes: the preferred one when it is the artboard's, visible and unlocked, else the frontmost such layer; null when none. */
export function targetLayer(doc: Document, artboardId: Id, preferredLayerId: Id | null): Id | null {
  const artboard = getOwn(doc.artboards, artboardId);
  if (!artboard) return null;
  if (preferredLayerId !== null && artboard.children.includes(preferredLayerId) && isUsableLayer(doc, preferredLayerId)) {
    return preferredLayerId;
  }
  for (let i = artboard.children.length - 1; i >= 0; i--) {
    if (isUsableLayer(doc, artboard.children[i])) return artboard.children[i];
  }
  return null;
}

/** The editor state `placementTarget` reads. */
export interface PlacementContext {
  selection: readonly Id[];
  selectedArtboard: Id | null;
  activeLayer: Id | null;
}

/** Where placed content goes: an artboard and its target layer. */
export interface PlacementTarget {
  artboardId: Id;
  layerId: Id;
}

// The artboard of a node through its layer (a layer's own artboard for a layer).
function artboardOfNode(doc: Document, id: Id): Id | null {
  let node = doc.nodes.get(id);
  // The bound only matters for a malformed tree whose parents form a loop.
  let steps = doc.nodes.size;
  while (node && node.type !== 'layer' && steps-- > 0) node = doc.nodes.get(node.parentId);
  if (!node || node.type !== 'layer') return null;
  return hasOwn(doc.artboards, node.parentId) ? node.parentId : null;
}

function placementArtboard(doc: Document, context: PlacementContext): Id | null {
  if (context.selectedArtboard !== null && hasOwn(doc.artboards, context.selectedArtboard)) return context.selectedArtboard;
  if (context.selection.length > 0) {
    const fromSelection = artboardOfNode(doc, context.selection[0]);
    if (fromSelection !== null) return fromSelection;
  }
  if (context.activeLayer !== null && doc.nodes.get(context.activeLayer)?.type === 'layer') {
    const fromLayer = artboardOfNode(doc, context.activeLayer);
    if (fromLayer !== null) return fromLayer;
  }
  return artboardsInOrder(doc)[0]?.id ?? null;
}

/** The artboard and layer placed content goes to (selected artboard, first selected node, active layer, first artboard); null when none qualifies. */
export function placementTarget(doc: Document, context: PlacementContext): PlacementTarget | null {
  const artboardId = placementArtboard(doc, context);
  if (artboardId === null) return null;
  const layerId = targetLayer(doc, artboardId, context.activeLayer);
  return layerId === null ? null : { artboardId, layerId };
}

/** The rectangle of a drag from `start` to `current`; `square` makes both sides the larger one, `fromCenter` centres it on `start`. */
export function dragRect(start: Point, current: Point, square: boolean, fromCenter: boolean): Box {
  let dx = current.x - start.x;
  let dy = current.y - start.y;
  if (square) {
    const side = Math.max(Math.abs(dx), Math.abs(dy));
    dx = dx < 0 ? -side : side;
    dy = dy < 0 ? -side : side;
  }
  const width = Math.abs(dx);
  const height = Math.abs(dy);
  if (fromCenter) return { x: start.x - width, y: start.y - height, width: 2 * width, height: 2 * height };
  return { x: Math.min(start.x, start.x + dx), y: Math.min(start.y, start.y + dy), width, height };
}

/** A new "asset_" id not used by any asset, node or artboard; `random` gives fractions in [0, 1). */
export function newAssetId(doc: Document, random: () => number = Math.random): Id {
  for (;;) {
    const id = `asset_${random().toString(36).slice(2, 10)}`;
    const taken = (doc.assets !== undefined && hasOwn(doc.assets, id)) || doc.nodes.has(id) || hasOwn(doc.artboards, id);
    if (!taken) return id;
  }
}
