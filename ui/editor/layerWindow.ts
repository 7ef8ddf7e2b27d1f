// The layers panel draws only the rows near its visible part: the blocks as one flat list of
// fixed-height items, their offsets, the range in view and the scroll that reveals an item.

import type { Id } from '../document/model';
import type { ArtboardBlock, LayerRow } from './layerRows';

/** One line of the list: an artboard header or a node row. */
export type PanelItem = { kind: 'header'; artboardId: Id; open: boolean } | { kind: 'row'; row: LayerRow };

/** The heights of the two kinds of line, in pixels (the style sheet's; measured when drawn). */
export interface LineHeights {
  header: number;
  row: number;
}

/** The style sheet's line heights, used until drawn lines are measured. */
export const DEFAULT_LINE_HEIGHTS: LineHeights = { header: 28, row: 26 };

/** Lines drawn beyond each edge of the visible part, so that scrolling shows no gap. */
export const OVERSCAN = 12;

/** The blocks as one list: each header followed by its rows. */
export function flattenBlocks(blocks: readonly ArtboardBlock[]): PanelItem[] {
  const items: PanelItem[] = [];
  for (const block of blocks) {
    items.push({ kind: 'header', artboardId: block.artboardId, open: block.open });
    for (const row of block.rows) items.push({ kind: 'row', row });
  }
  return items;
}

/** The id an item stands for. */
export function itemId(item: PanelItem): Id {
  return item.kind === 'header' ? item.artboardId : item.row.id;
}

/** The top of every item and, last, the list's height. */
export function itemOffsets(items: readonly PanelItem[], heights: LineHeights): Float64Array {
  const offsets = new Float64Array(items.length + 1);
  for (let i = 0; i < items.length; i++) offsets[i + 1] = offsets[i] + (items[i].kind === 'header' ? heights.header : heights.row);
  return offsets;
}

// The last index whose offset is at most y.
function indexAt(offsets: Float64Array, y: number): number {
  let lo = 0;
  let hi = offsets.length - 2;
  if (hi < 0) return 0;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (offsets[mid] <= y) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/** The items [first, end) to draw for a view from `top` of `height` pixels (list coordinates). */
export function visibleRange(offsets: Float64Array, top: number, height: number, overscan = OVERSCAN): { first: number; end: number } {
  const count = offsets.length - 1;
  if (count <= 0) return { first: 0, end: 0 };
  const first = Math.max(0, indexAt(offsets, Math.max(0, top)) - overscan);
  const end = Math.min(count, indexAt(offsets, Math.max(0, top + height)) + 1 + overscan);
  return { first, end };
}

/** The scroll position that brings [itemTop, itemTop + itemHeight) into view by the nearest edge; null when it is in view. */
export function revealScrollTop(itemTop: number, itemHeight: number, scrollTop: number, viewHeight: number): number | null {
  if (itemTop < scrollTop) return itemTop;
  if (itemTop + itemHeight > scrollTop + viewHeight) return itemTop + itemHeight - viewHeight;
  return null;
}
