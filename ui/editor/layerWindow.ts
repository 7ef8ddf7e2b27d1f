// The layers panel draws only the rows near its visible part: the blocks as one flat list of
// fixed-height items, their offsets, the range in view and the scroll that reveals an item.

import type { Id } from '../document/model';
import { finishSteps, partsOfBlock, type ArtboardBlock, type LayerPart, type LayerRow } from './layerRows';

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

// A run of the list: one header, or rows read from a layer part or a block's own rows.
type Run = { kind: 'header'; item: PanelItem } | { kind: 'part'; part: LayerPart } | { kind: 'rows'; rows: readonly LayerRow[] };

function runLength(run: Run): number {
  return run.kind === 'header' ? 1 : run.kind === 'part' ? run.part.length : run.rows.length;
}

/** The blocks as one list, each header followed by its rows; a row's item is made when asked for. */
export class PanelItems {
  readonly length: number;
  readonly #runs: Run[] = [];
  // The index of each run's first item.
  readonly #starts: number[] = [];
  readonly #made = new Map<number, PanelItem>();

  constructor(blocks: readonly ArtboardBlock[]) {
    let length = 0;
    const add = (run: Run) => {
      const count = runLength(run);
      if (count === 0) return;
      this.#runs.push(run);
      this.#starts.push(length);
      length += count;
    };
    for (const block of blocks) {
      add({ kind: 'header', item: { kind: 'header', artboardId: block.artboardId, open: block.open } });
      const parts = partsOfBlock(block);
      if (parts) for (const part of parts) add({ kind: 'part', part });
      else add({ kind: 'rows', rows: block.rows });
    }
    this.length = length;
  }

  // The run holding item `index`.
  #runAt(index: number): number {
    let lo = 0;
    let hi = this.#starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.#starts[mid] <= index) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  /** The item at `index` (0 ≤ index < length); the same object each time. */
  at(index: number): PanelItem {
    const made = this.#made.get(index);
    if (made) return made;
    const r = this.#runAt(index);
    const run = this.#runs[r];
    const within = index - this.#starts[r];
    const item: PanelItem =
      run.kind === 'header' ? run.item : { kind: 'row', row: run.kind === 'part' ? run.part.rowAt(within) : run.rows[within] };
    this.#made.set(index, item);
    return item;
  }

  /** The items [first, end). */
  slice(first: number, end: number): PanelItem[] {
    const items: PanelItem[] = [];
    for (let i = Math.max(0, first); i < Math.min(end, this.length); i++) items.push(this.at(i));
    return items;
  }

  /** The index of the line that stands for `id` (a header's artboard or a row's node); -1 when none. */
  indexOf(id: Id): number {
    for (let r = 0; r < this.#runs.length; r++) {
      const run = this.#runs[r];
      let within = -1;
      if (run.kind === 'header') within = itemId(run.item) === id ? 0 : -1;
      else if (run.kind === 'part') within = run.part.ids.indexOf(id);
      else within = run.rows.findIndex((row) => row.id === id);
      if (within >= 0) return this.#starts[r] + within;
    }
    return -1;
  }

  /** The top of every item and, last, the list's height. */
  offsets(heights: LineHeights): Float64Array {
    return finishSteps(this.offsetsSteps(heights, Infinity));
  }

  /** `offsets`, pausing about every `step` items. */
  *offsetsSteps(heights: LineHeights, step: number): Generator<void, Float64Array, void> {
    const offsets = new Float64Array(this.length + 1);
    let at = 0;
    let count = 0;
    for (let r = 0; r < this.#runs.length; r++) {
      const run = this.#runs[r];
      const height = run.kind === 'header' ? heights.header : heights.row;
      const end = this.#starts[r] + runLength(run);
      for (let i = this.#starts[r]; i < end; i++) {
        offsets[i] = at;
        at += height;
        if (++count >= step) {
          count = 0;
          yield;
        }
      }
    }
    offsets[this.length] = at;
    return offsets;
  }
}

/** The blocks as one list: each header followed by its rows. */
export function flattenBlocks(blocks: readonly ArtboardBlock[]): PanelItems {
  return new PanelItems(blocks);
}

/** The id an item stands for. */
export function itemId(item: PanelItem): Id {
  return item.kind === 'header' ? item.artboardId : item.row.id;
}

/** The top of every item and, last, the list's height. */
export function itemOffsets(items: PanelItems, heights: LineHeights): Float64Array {
  return items.offsets(heights);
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
