// The document's guide and sequence lists: writing them back, finding entries
// and checking who may belong to a sequence.

import { CommandError, cutEcho, quote } from '../commandError';
import { getArtboard } from '../lookup';
import type { Document, Guide, Id, Sequence, SequenceItem } from '../model';

/** The document with `guides` moved to the end, or without the key for an empty list. */
export function withGuides(doc: Document, guides: Guide[]): Document {
  const { guides: _old, ...rest } = doc;
  return guides.length > 0 ? { ...rest, guides } : rest;
}

/** The document with `sequences` moved to the end, or without the key for an empty list. */
export function withSequences(doc: Document, sequences: Sequence[]): Document {
  const { sequences: _old, ...rest } = doc;
  return sequences.length > 0 ? { ...rest, sequences } : rest;
}

/** The items without the given artboards; an emptied item is dropped, a halved spread becomes a single page. */
export function removeFromItems(items: readonly SequenceItem[], artboardIds: readonly Id[]): SequenceItem[] {
  const removed = new Set(artboardIds);
  const kept: SequenceItem[] = [];
  for (const item of items) {
    if (!item.artboardIds.some((id) => removed.has(id))) {
      kept.push(item);
      continue;
    }
    const left = item.artboardIds.filter((id) => !removed.has(id));
    if (left.length > 0) kept.push({ artboardIds: left });
  }
  return kept;
}

/** The guide `id`, or `not_found`. */
export function findGuide(doc: Document, id: Id): Guide {
  const guide = doc.guides?.find((g) => g.id === id);
  if (guide) return guide;
  throw new CommandError('not_found', `構図ガイド ${quote(id)} が見つかりません`, '文書の guides にある id を指定してください');
}

/** The sequence `id`, or `not_found` listing the document's sequences. */
export function findSequence(doc: Document, id: Id): Sequence {
  const sequences = doc.sequences ?? [];
  const sequence = sequences.find((s) => s.id === id);
  if (sequence) return sequence;
  const existing = sequences.length > 0 ? sequences.map((s) => `${cutEcho(s.id)}（${cutEcho(s.name)}）`).join(', ') : '(なし)';
  throw new CommandError('not_found', `並び ${quote(id)} が見つかりません`, `文書の並び: ${existing}`);
}

/**
 * Checks the pages of a sequence named `name` in order: each must be an artboard, not a
 * reference board, and not named before in the same items.
 */
export function assertSequenceMembers(doc: Document, name: string, items: readonly SequenceItem[]): void {
  const seen = new Set<Id>();
  for (const item of items) {
    for (const artboardId of item.artboardIds) {
      const artboard = getArtboard(doc, artboardId);
      if (artboard.kind === 'reference') {
        throw new CommandError(
          'constraint',
          `素材置き場 ${quote(artboardId)} は並びに入れられません`,
          '書き出すページだけを入れてください（素材置き場は書き出さない）',
        );
      }
      if (seen.has(artboardId)) {
        throw new CommandError(
          'constraint',
          `アートボード ${quote(artboardId)} はすでに並び「${cutEcho(name)}」に入っています`,
          '同じ並びには 1 回だけ入れられます。順番を変えるなら updateSequence の items で並べ直してください',
        );
      }
      seen.add(artboardId);
    }
  }
}
