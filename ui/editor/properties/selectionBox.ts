// The box the selection fields show: the selection's world bounds on its first node's artboard.

import type { Box } from '../../document/geometry';
import { unionBounds } from '../../document/geometry';
import { artboardIdOf } from '../../document/lookup';
import type { Document, Id } from '../../document/model';
import { getOwn } from '../../document/ownMap';
import { worldBoundsOrNull } from '../selectionRules';

/** The union of the nodes' world bounds relative to the first node's artboard; null without bounds or artboard. */
export function selectionBox(doc: Document, ids: readonly Id[]): Box | null {
  if (ids.length === 0) return null;
  const world = unionBounds(ids.map((id) => worldBoundsOrNull(doc, id)));
  if (!world) return null;
  let artboardId: Id;
  try {
    artboardId = artboardIdOf(doc, ids[0]);
  } catch {
    return null;
  }
  const artboard = getOwn(doc.artboards, artboardId);
  if (!artboard) return null;
  return { x: world.x - artboard.x, y: world.y - artboard.y, width: world.width, height: world.height };
}
