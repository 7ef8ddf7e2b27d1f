// The layers panel's rows, worked out in short slices on a large document: a batch into a
// document of a couple of hundred thousand nodes took the panel's update most of 100 ms in one
// task. The panel keeps showing the last finished rows until the new ones are whole.

import { useEffect, useRef, useState } from 'react';
import type { Document, Id } from '../document/model';
import { ROWS_STEP, layerRowsSteps, type LayerRowsMemo } from './layerRows';
import { flattenBlocks, type LineHeights, type PanelItems } from './layerWindow';

/** How the rows' work is paced; tests shorten it to see the panel between slices. */
export const rowsPacing = {
  /** A document of at most this many nodes gets its rows in the task that changed it. */
  smallDocument: 20_000,
  /** Time given to the rows in the task that changed the document, in milliseconds. */
  firstSliceMs: 4,
  /** Time of each later slice, in milliseconds. */
  sliceMs: 10,
  /** About how many nodes are worked through between two looks at the clock. */
  step: ROWS_STEP,
};

/** Finished rows: the memo, its lines and their offsets for `heights`. */
export interface ShownRows {
  memo: LayerRowsMemo;
  items: PanelItems;
  offsets: Float64Array;
  heights: LineHeights;
}

function* shownRowsSteps(
  base: LayerRowsMemo | null,
  doc: Document,
  toggled: ReadonlySet<Id>,
  open: ReadonlySet<Id>,
  heights: LineHeights,
  step: number,
): Generator<void, ShownRows, void> {
  const memo = yield* layerRowsSteps(base, doc, toggled, open, step);
  // Handed-on blocks keep their lines.
  if (base !== null && memo.blocks === base.blocks && lastShown.get(base.blocks)?.heights === heights) {
    const kept = lastShown.get(base.blocks) as ShownRows;
    return { ...kept, memo };
  }
  const items = flattenBlocks(memo.blocks);
  const offsets = yield* items.offsetsSteps(heights, step * 8);
  const shown = { memo, items, offsets, heights };
  lastShown.set(memo.blocks, shown);
  return shown;
}

// The lines made for a list of blocks.
const lastShown = new WeakMap<object, ShownRows>();

// The rows being worked out for one document and expansion.
class RowsJob {
  result: ShownRows | null = null;
  readonly #steps: Generator<void, ShownRows, void>;

  constructor(
    base: LayerRowsMemo | null,
    readonly doc: Document,
    readonly toggled: ReadonlySet<Id>,
    readonly open: ReadonlySet<Id>,
    heights: LineHeights,
  ) {
    this.#steps = shownRowsSteps(base, doc, toggled, open, heights, rowsPacing.step);
  }

  matches(doc: Document, toggled: ReadonlySet<Id>, open: ReadonlySet<Id>): boolean {
    return this.doc === doc && this.toggled === toggled && this.open === open;
  }

  // Works until done or past `deadline` (at least one step); true when done.
  runUntil(deadline: number): boolean {
    while (this.result === null) {
      const next = this.#steps.next();
      if (next.done) this.result = next.value;
      else if (performance.now() >= deadline) return false;
    }
    return true;
  }
}

const sameShown = (shown: ShownRows | null, doc: Document, toggled: ReadonlySet<Id>, open: ReadonlySet<Id>) =>
  shown !== null && shown.memo.doc === doc && shown.memo.toggled === toggled && shown.memo.open === open;

/**
 * The rows to show for the document and expansion: on a small document (and the first time)
 * always theirs; on a large one the last finished rows until the new ones are done, in slices
 * of later tasks. `pending` tells that the rows shown are not yet the document's. A change that
 * arrives meanwhile starts the work again from the newest finished rows.
 */
export function useLayerRows(doc: Document, toggled: ReadonlySet<Id>, open: ReadonlySet<Id>, heights: LineHeights): { shown: ShownRows; pending: boolean } {
  const shownRef = useRef<ShownRows | null>(null);
  const jobRef = useRef<RowsJob | null>(null);
  const [, setFinished] = useState(0);

  if (!sameShown(shownRef.current, doc, toggled, open)) {
    let job = jobRef.current;
    if (job === null || !job.matches(doc, toggled, open)) {
      const base = job?.result?.memo ?? shownRef.current?.memo ?? null;
      job = jobRef.current = new RowsJob(base, doc, toggled, open, heights);
    }
    const now = shownRef.current === null || doc.nodes.size <= rowsPacing.smallDocument;
    if (job.runUntil(now ? Infinity : performance.now() + rowsPacing.firstSliceMs)) {
      shownRef.current = job.result;
      jobRef.current = null;
    }
  }
  const pending = jobRef.current !== null;

  // The later slices, one task each, always on the newest job; the last one shows the rows.
  const scheduled = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  useEffect(() => {
    if (!pending || scheduled.current) return;
    scheduled.current = true;
    const slice = () => {
      scheduled.current = false;
      const job = jobRef.current;
      if (!mounted.current || job === null || job.result !== null) return;
      if (job.runUntil(performance.now() + rowsPacing.sliceMs)) setFinished((n) => n + 1);
      else {
        scheduled.current = true;
        setTimeout(slice, 0);
      }
    };
    setTimeout(slice, 0);
  });

  return { shown: shownRef.current as ShownRows, pending };
}
