// Commands on sequences: the ordered pages, single or spread, exported and printed together.

import { CommandError, cutEcho, quote } from '../commandError';
import type { CommandEnv } from '../commandEnv';
import { registerCommand } from '../commandRegistry';
import type { CommandOf } from '../commandSchema';
import { assertIdUnused, sequencePages } from '../lookup';
import type { Document, Sequence, SequenceItem } from '../model';
import { insertAt } from '../update';
import { assertSequenceMembers, findSequence, removeFromItems, withSequences } from './documentLists';

function replaceSequence(doc: Document, old: Sequence, sequence: Sequence): Document {
  return withSequences(
    doc,
    (doc.sequences ?? []).map((s) => (s === old ? sequence : s)),
  );
}

function copyItems(items: readonly SequenceItem[]): SequenceItem[] {
  return items.map((item) => ({ artboardIds: [...item.artboardIds] }));
}

function createSequence(doc: Document, command: CommandOf<'createSequence'>, env: CommandEnv) {
  const id = command.id ?? env.newId('seq');
  assertIdUnused(doc, id);
  const items = copyItems(command.items ?? []);
  assertSequenceMembers(doc, command.name, items);
  const sequence: Sequence = { id, name: command.name, items };
  return { doc: withSequences(doc, [...(doc.sequences ?? []), sequence]), createdIds: [id] };
}

function updateSequence(doc: Document, command: CommandOf<'updateSequence'>) {
  const old = findSequence(doc, command.id);
  const sequence: Sequence = {
    id: old.id,
    name: command.name ?? old.name,
    items: command.items !== undefined ? copyItems(command.items) : old.items,
  };
  assertSequenceMembers(doc, sequence.name, sequence.items);
  return { doc: replaceSequence(doc, old, sequence), createdIds: [] };
}

function deleteSequence(doc: Document, command: CommandOf<'deleteSequence'>) {
  const old = findSequence(doc, command.id);
  return { doc: withSequences(doc, (doc.sequences ?? []).filter((s) => s !== old)), createdIds: [] };
}

function addToSequence(doc: Document, command: CommandOf<'addToSequence'>) {
  const old = findSequence(doc, command.id);
  const added = command.artboardIds.map((artboardId) => ({ artboardIds: [artboardId] }));
  const items = insertAt(old.items, added, command.index);
  assertSequenceMembers(doc, old.name, items);
  return { doc: replaceSequence(doc, old, { ...old, items }), createdIds: [] };
}

function removeFromSequence(doc: Document, command: CommandOf<'removeFromSequence'>) {
  const old = findSequence(doc, command.id);
  const pages = sequencePages(old);
  const missing = [...new Set(command.artboardIds)].filter((artboardId) => !pages.includes(artboardId));
  if (missing.length > 0) {
    throw new CommandError(
      'not_found',
      `並び「${cutEcho(old.name)}」に ${missing.map((id) => `${quote(id)}`).join(', ')} は入っていません`,
      `入っているページ: ${pages.length > 0 ? pages.map(cutEcho).join(', ') : '(なし)'}`,
    );
  }
  return { doc: replaceSequence(doc, old, { ...old, items: removeFromItems(old.items, command.artboardIds) }), createdIds: [] };
}

function setSpread(doc: Document, command: CommandOf<'setSpread'>) {
  const old = findSequence(doc, command.id);
  const at = old.items.findIndex((item) => item.artboardIds.includes(command.artboardId));
  if (at < 0) throw new CommandError('not_found', `並び「${cutEcho(old.name)}」に ${quote(command.artboardId)} は入っていません`);
  const item = old.items[at];
  let items: SequenceItem[];
  if (command.spread) {
    // Already a spread: the very document comes back, so no undo step is recorded.
    if (item.artboardIds.length === 2) return { doc, createdIds: [] };
    const partner = old.items[at + 1];
    if (partner === undefined || partner.artboardIds.length !== 1) {
      throw new CommandError(
        'constraint',
        `${quote(command.artboardId)} の次に、見開きの相方にできる単ページがありません`,
        '見開きの右にしたいページを、このページのすぐ後ろに単ページで置いてください',
      );
    }
    const spread = { artboardIds: [item.artboardIds[0], partner.artboardIds[0]] };
    items = [...old.items.slice(0, at), spread, ...old.items.slice(at + 2)];
  } else {
    if (item.artboardIds.length === 1) return { doc, createdIds: [] };
    const pages = item.artboardIds.map((artboardId) => ({ artboardIds: [artboardId] }));
    items = [...old.items.slice(0, at), ...pages, ...old.items.slice(at + 1)];
  }
  return { doc: replaceSequence(doc, old, { ...old, items }), createdIds: [] };
}

registerCommand('createSequence', createSequence);
registerCommand('updateSequence', updateSequence);
registerCommand('deleteSequence', deleteSequence);
registerCommand('addToSequence', addToSequence);
registerCommand('removeFromSequence', removeFromSequence);
registerCommand('setSpread', setSpread);
