// The range-select values shared by the export and print dialogs and the editor screen, and
// the entries each dialog's range list offers.

import type { Document, Id } from '../document/model';
import { getOwn } from '../document/ownMap';
import { artboardTargetValue, sequenceTargetValue } from '../editor/editorSlots';
import { exportableArtboards } from './exportJobs';
import type { ExportTarget } from './exportTypes';
import type { PrintRequestInput } from './printRequests';

/** The print dialog's range value for an agent request that names several artboards. */
export const CUSTOM_TARGET = 'custom';

export { artboardTargetValue, sequenceTargetValue };

/** The export target of a range value: a sequence, one artboard, or "all" for anything else. */
export function parseTargetValue(value: string): ExportTarget {
  if (value.startsWith('sequence:')) return { sequenceId: value.slice('sequence:'.length) };
  if (value.startsWith('artboard:')) return value.slice('artboard:'.length);
  return 'all';
}

/** The range value of an agent request's target; a list of several artboards is `CUSTOM_TARGET`. */
export function printRequestTargetValue(request: Pick<PrintRequestInput, 'target'>): string {
  const target = request.target;
  if (target === 'all') return 'all';
  if (typeof target === 'string') return artboardTargetValue(target);
  if (Array.isArray(target)) return target.length === 1 ? artboardTargetValue(target[0]) : CUSTOM_TARGET;
  return sequenceTargetValue((target as { sequenceId: Id }).sequenceId);
}

/** One entry of a range list. */
export interface RangeEntry {
  value: string;
  label: string;
}

/**
 * The range entries of a document: each exportable artboard by name, "all" (labelled by
 * `allLabel`) when there is more than one, then each sequence that has items, labelled by
 * `sequenceLabel` with its page count.
 */
export function rangeEntries(doc: Document, allLabel: string, sequenceLabel: (name: string, pages: number) => string): RangeEntry[] {
  const artboards = exportableArtboards(doc);
  const entries: RangeEntry[] = artboards.map((id) => ({ value: artboardTargetValue(id), label: getOwn(doc.artboards, id)?.name ?? id }));
  if (artboards.length > 1) entries.push({ value: 'all', label: allLabel });
  for (const sequence of doc.sequences ?? []) {
    if (sequence.items.length === 0) continue;
    const pages = sequence.items.reduce((sum, item) => sum + item.artboardIds.length, 0);
    entries.push({ value: sequenceTargetValue(sequence.id), label: sequenceLabel(sequence.name, pages) });
  }
  return entries;
}
