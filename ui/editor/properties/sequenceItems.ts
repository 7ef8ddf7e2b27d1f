// Names and page numbering of sequences as the properties panel shows them.

import type { Document, SequenceItem } from '../../document/model';

/** "並び {n}" for the smallest n ≥ 1 that no sequence of the document is named. */
export function nextSequenceName(doc: Document): string {
  const names = new Set((doc.sequences ?? []).map((sequence) => sequence.name));
  let n = 1;
  while (names.has(`並び ${n}`)) n++;
  return `並び ${n}`;
}

/** The "見開き" button of one item: on for a spread; a single page can join only a following single page. */
export function spreadState(items: readonly SequenceItem[], index: number): { on: boolean; enabled: boolean } {
  const item = items[index];
  const on = item.artboardIds.length === 2;
  if (on) return { on, enabled: true };
  const next = items[index + 1];
  return { on, enabled: next !== undefined && next.artboardIds.length === 1 };
}

/** The page label of each item, pages counted across items: "p3–4" for a spread, else "p3". */
export function itemPageLabels(items: readonly SequenceItem[]): string[] {
  let page = 1;
  return items.map((item) => {
    const first = page;
    page += item.artboardIds.length;
    return item.artboardIds.length === 2 ? `p${first}–${first + 1}` : `p${first}`;
  });
}

/** The items with the one at `index` swapped with its neighbour `index + step`; null when there is none. */
export function swapItems(items: readonly SequenceItem[], index: number, step: -1 | 1): SequenceItem[] | null {
  const other = index + step;
  if (index < 0 || index >= items.length || other < 0 || other >= items.length) return null;
  const next = [...items];
  [next[index], next[other]] = [next[other], next[index]];
  return next;
}
