// Step and repeat: a duplicate followed by moves of the copies remembers the offset, so the
// next duplicate lands at the same offset from the copy.

import { commandSchema, type EditCommand, type EditCommandInput } from '../document/commandSchema';
import type { Document, Id } from '../document/model';
import { getOwn } from '../document/ownMap';
import { selectionSubject } from './selectionRules';

/** The offset a repeated duplicate applies, to the copied nodes or to the copied artboard. */
export type DuplicateMemo =
  | { kind: 'nodes'; ids: readonly Id[]; dx: number; dy: number }
  | { kind: 'artboard'; id: Id; dx: number; dy: number };

/** The batch that duplicates the selection and what it duplicates. */
export interface DuplicatePlan {
  target: 'nodes' | 'artboard';
  commands: EditCommandInput[];
}

// Same length and every id of `memo` among `ids`.
function sameIds(memoIds: readonly Id[], ids: readonly Id[]): boolean {
  if (memoIds.length !== ids.length) return false;
  const listed = new Set(ids);
  return memoIds.every((id) => listed.has(id));
}

/** The duplicate batch for the selected nodes or artboard, offset by the memo when it is theirs; null with nothing selected. */
export function duplicateCommands(
  doc: Document,
  selection: readonly Id[],
  selectedArtboard: Id | null,
  memo: DuplicateMemo | null,
): DuplicatePlan | null {
  const subject = selectionSubject(doc, selection, selectedArtboard);
  if (!subject) return null;
  if (subject.kind === 'nodes') {
    const repeat = memo?.kind === 'nodes' && sameIds(memo.ids, subject.ids);
    const dx = repeat ? memo.dx : 0;
    const dy = repeat ? memo.dy : 0;
    return { target: 'nodes', commands: [{ type: 'duplicateNodes', ids: [...subject.ids], dx, dy }] };
  }
  const artboard = getOwn(doc.artboards, subject.id);
  if (memo?.kind === 'artboard' && memo.id === subject.id && artboard) {
    return { target: 'artboard', commands: [{ type: 'duplicateArtboard', id: subject.id, x: artboard.x + memo.dx, y: artboard.y + memo.dy }] };
  }
  return { target: 'artboard', commands: [{ type: 'duplicateArtboard', id: subject.id }] };
}

function parseAll(commands: readonly unknown[]): EditCommand[] | null {
  const parsed: EditCommand[] = [];
  for (const command of commands) {
    const result = commandSchema.safeParse(command);
    if (!result.success) return null;
    parsed.push(result.data);
  }
  return parsed;
}

/** The memo after a successful batch: set by a lone duplicate, grown by moves of exactly the memo's subject, else null. */
export function nextDuplicateMemo(
  memo: DuplicateMemo | null,
  before: Document,
  after: Document,
  commands: readonly unknown[],
  createdIds: readonly Id[],
): DuplicateMemo | null {
  // Without a memo only a lone duplicate sets one: a long batch is not read again.
  if (memo === null && commands.length !== 1) return null;
  const batch = parseAll(commands);
  if (!batch || batch.length === 0) return null;
  const first = batch[0];
  if (batch.length === 1 && first.type === 'duplicateNodes') {
    return { kind: 'nodes', ids: [...createdIds], dx: first.dx ?? 0, dy: first.dy ?? 0 };
  }
  if (batch.length === 1 && first.type === 'duplicateArtboard') {
    const source = getOwn(before.artboards, first.id);
    const copy = createdIds.length > 0 ? getOwn(after.artboards, createdIds[0]) : undefined;
    if (!source || !copy) return null;
    return { kind: 'artboard', id: copy.id, dx: copy.x - source.x, dy: copy.y - source.y };
  }
  if (memo?.kind === 'nodes') {
    let dx = memo.dx;
    let dy = memo.dy;
    for (const command of batch) {
      if (command.type !== 'translateNodes' || !sameIds(memo.ids, command.ids)) return null;
      dx += command.dx;
      dy += command.dy;
    }
    return { kind: 'nodes', ids: memo.ids, dx, dy };
  }
  if (memo?.kind === 'artboard') {
    const moveOnly = batch.every(
      (command) =>
        command.type === 'updateArtboard' &&
        command.id === memo.id &&
        command.width === undefined &&
        command.height === undefined &&
        command.keepContentInPlace === undefined,
    );
    const was = getOwn(before.artboards, memo.id);
    const now = getOwn(after.artboards, memo.id);
    if (!moveOnly || !was || !now) return null;
    return { kind: 'artboard', id: memo.id, dx: memo.dx + (now.x - was.x), dy: memo.dy + (now.y - was.y) };
  }
  return null;
}
