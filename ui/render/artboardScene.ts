// The artboard layer (shadows, backgrounds, labels and sequence badges) and the print lines.
// Both are rebuilt whole when the artboards, the sequences or the zoom change; sizes given in
// screen pixels are divided by the zoom.

import paper from 'paper';
import { withinRange } from '../document/coordinateRange';
import { printRects } from '../document/geometryPrint';
import { sequenceMemberships } from '../document/lookup';
import type { Artboard, Document, Id } from '../document/model';
import { getOwn } from '../document/ownMap';
import { artboardLabel, artboardLabelColor, sequenceBadge } from './artboardStatus';
import { ARTBOARD_BACKGROUND, ARTBOARD_SHADOW, BADGE_COLOR, REFERENCE_BACKGROUND, SAFE_COLOR, TRIM_COLOR } from './canvasColors';
import { glyphRunItem, uiTextRun } from './glyphRunItem';
import { rectangleItem } from './sceneNodes';

/** Font size of artboard labels and badges, in screen pixels. */
export const LABEL_SIZE = 12;
/** Height of a label's baseline above its artboard, in screen pixels. */
export const LABEL_BASELINE_OFFSET = 6;
/** Gap between a label and its sequence badge, in screen pixels. */
export const BADGE_GAP = 8;
/** Offset of an artboard's shadow to the right and down, in screen pixels. */
export const SHADOW_OFFSET = 2;

/** The drawn artboard layer: its items back to front and each artboard's label. */
export interface ArtboardLayerItems {
  items: paper.Item[];
  labels: Map<Id, paper.Item>;
}

/** The artboards in `artboardOrder` that exist. */
export function orderedArtboards(doc: Document): Artboard[] {
  const out: Artboard[] = [];
  for (const id of doc.artboardOrder) {
    const artboard = getOwn(doc.artboards, id);
    if (artboard) out.push(artboard);
  }
  return out;
}

// A text in screen-pixel size with its baseline start at (x, y) in world units.
function screenText(text: string, color: string, x: number, y: number, zoom: number): { item: paper.Item; width: number } {
  const run = uiTextRun(text, LABEL_SIZE, color);
  const item = glyphRunItem(run);
  item.matrix = new paper.Matrix(1 / zoom, 0, 0, 1 / zoom, x, y);
  return { item, width: run.width / zoom };
}

/** Shadow, background, label and badge of every artboard, in `artboardOrder`. */
export function buildArtboardLayer(doc: Document, zoom: number): ArtboardLayerItems {
  const items: paper.Item[] = [];
  const labels = new Map<Id, paper.Item>();
  const memberships = sequenceMemberships(doc);
  const px = 1 / zoom;
  for (const artboard of orderedArtboards(doc)) {
    // A frame beyond the range cannot be drawn (a stored file may hold one).
    if (!withinRange(artboard)) continue;
    const shadow = rectangleItem(artboard.x + SHADOW_OFFSET * px, artboard.y + SHADOW_OFFSET * px, artboard.width, artboard.height);
    shadow.fillColor = new paper.Color(ARTBOARD_SHADOW);
    const background = rectangleItem(artboard.x, artboard.y, artboard.width, artboard.height);
    background.fillColor = new paper.Color(artboard.kind === 'reference' ? REFERENCE_BACKGROUND : ARTBOARD_BACKGROUND);
    items.push(shadow, background);

    const baseline = artboard.y - LABEL_BASELINE_OFFSET * px;
    const label = screenText(artboardLabel(artboard), artboardLabelColor(artboard.status), artboard.x, baseline, zoom);
    items.push(label.item);
    labels.set(artboard.id, label.item);
    const held = memberships.get(artboard.id);
    if (held && held.length > 0) {
      const badgeX = artboard.x + label.width + BADGE_GAP * px;
      items.push(screenText(sequenceBadge(held), BADGE_COLOR, badgeX, baseline, zoom).item);
    }
  }
  return { items, labels };
}

/** The trim and safe rectangles of every artboard with print settings, 1 screen pixel wide. */
export function buildPrintLines(doc: Document, zoom: number): paper.Item[] {
  const items: paper.Item[] = [];
  for (const artboard of orderedArtboards(doc)) {
    const rects = withinRange(artboard) ? printRects(artboard) : null;
    if (!rects) continue;
    for (const [rect, color] of [
      [rects.trim, TRIM_COLOR],
      [rects.safe, SAFE_COLOR],
    ] as const) {
      const line = rectangleItem(artboard.x + rect.x, artboard.y + rect.y, rect.width, rect.height);
      line.strokeColor = new paper.Color(color);
      line.strokeWidth = 1 / zoom;
      items.push(line);
    }
  }
  return items;
}
