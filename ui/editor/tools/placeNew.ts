// Where the drawing tools put new content: the artboard nearest the press point and that
// artboard's target layer, with coordinates made relative to the artboard.

import type { Document, Id, Point } from '../../document/model';
import { getOwn } from '../../document/ownMap';
import { nearestArtboard, targetLayer } from '../placement';

/** The artboard and layer new content goes to, and the artboard's origin. */
export interface NewContentPlace {
  artboardId: Id;
  layerId: Id;
  origin: Point;
}

/** The place for content drawn from `point`; null without an artboard or a usable layer. */
export function placeForNewContent(doc: Document, point: Point, activeLayer: Id | null): NewContentPlace | null {
  const artboardId = nearestArtboard(doc, point);
  if (artboardId === null) return null;
  const artboard = getOwn(doc.artboards, artboardId);
  const layerId = targetLayer(doc, artboardId, activeLayer);
  if (!artboard || layerId === null) return null;
  return { artboardId, layerId, origin: { x: artboard.x, y: artboard.y } };
}
