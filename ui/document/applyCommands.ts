// The apply pipeline: the only way a document changes. A batch is checked and
// applied command by command, all or nothing.

import { allFinite } from './allFinite';
import { CommandError, toErrorInfo, type ErrorInfo, quote } from './commandError';
import { randomIdEnv, type CommandEnv } from './commandEnv';
import { COORDINATE_LIMIT, fieldName, newOutOfRangeField } from './coordinateRange';
import { commandHandler, type CommandOutcome } from './commandRegistry';
import type { EditCommand } from './commandSchema';
import { isIdUsed } from './lookup';
import { createEmptyDocument, type Artboard, type ArtboardPrint, type Document, type Id, type Node } from './model';
import { getOwn, hasOwn } from './ownMap';
import { relayoutTexts } from './relayoutText';
import { assertCommandStrings } from './stringBounds';
import { dropInvalidClipMasks, dropInvalidClipMasksAmong, isScopeOwned, runWriteScope, takeArtboardWrites } from './update';
import { validateCommand } from './validateCommand';

/** The answer of a batch: the new document and the created ids, or the first error. */
export type CommandResult = { ok: true; doc: Document; createdIds: Id[] } | { ok: false; error: ErrorInfo };

/** Applies one checked command through its registered implementation; throws on failure. */
export function applyCommand(doc: Document, command: EditCommand, env: CommandEnv): CommandOutcome {
  const handler = commandHandler(command.type);
  if (!handler) throw new CommandError('constraint', `内部エラー: コマンド ${command.type} の処理が登録されていません`);
  return handler(doc, command, env);
}

// Documents this pipeline produced: their clip masks are known to hold. Any other document
// (one just read from a file) gets one full clip-mask check after its first command.
const clipClean = new WeakSet<Document>();

const ID_ATTEMPTS = 10_000;

/** Checks and applies `commands` in order; on any failure nothing is kept and the error names the command. */
export function applyCommands(doc: Document, commands: readonly unknown[], env: CommandEnv = randomIdEnv): CommandResult {
  if (commands.length === 0) return { ok: true, doc, createdIds: [] };
  return runWriteScope(() => {
    let current = doc;
    const created: Id[] = [];
    const checkedLists = new WeakSet<object>();
    const batchEnv = withFreshIds(env, () => current);
    for (let i = 0; i < commands.length; i++) {
      try {
        assertCommandStrings(commands[i], i);
        const command = validateCommand(commands[i]);
        takeArtboardWrites();
        const outcome = applyCommand(current, command, batchEnv);
        current = settle(current, outcome.doc, env, checkedLists);
        created.push(...outcome.createdIds);
      } catch (error) {
        return { ok: false, error: toErrorInfo(error, i) };
      }
    }
    clipClean.add(current);
    return { ok: true, doc: current, createdIds: created };
  });
}

// Re-lays out the texts a command changed, drops clip masks that no longer hold and refuses
// non-finite numbers and positions or sizes out of range, visiting only the records that changed.
function settle(before: Document, after: Document, env: CommandEnv, checkedLists: WeakSet<object>): Document {
  const artboardWrites = takeArtboardWrites();
  if (after === before && clipClean.has(before)) return after;
  const nodeChanges = after.nodes.changesSince(before.nodes);
  const artboardChanges = changedEntries(before.artboards, after.artboards, artboardWrites);
  const texts = [...nodeChanges].map(([id, previous]) => ({ id, existedBefore: previous !== undefined }));
  let doc = relayoutTexts(after, texts, env);
  doc = clipClean.has(before) ? dropInvalidClipMasksAmong(doc, clipCandidates(doc, nodeChanges)) : dropInvalidClipMasks(doc);
  const settled = doc.nodes.changesSince(after.nodes);
  const nodeIds = new Set([...nodeChanges.keys(), ...settled.keys()]);
  assertFinite(before, doc, nodeIds, artboardChanges.keys(), checkedLists);
  assertInRange(before, doc, nodeIds, artboardChanges);
  clipClean.add(doc);
  return doc;
}

// Groups whose mask may have stopped holding: changed groups and the old and new parents of
// every changed node.
function clipCandidates(doc: Document, changes: ReadonlyMap<Id, Node | undefined>): Set<Id> {
  const groups = new Set<Id>();
  for (const [id, previous] of changes) {
    const node = doc.nodes.get(id);
    if (node?.type === 'group') groups.add(id);
    if (node) groups.add(node.parentId);
    if (previous) groups.add(previous.parentId);
  }
  return groups;
}

function assertFinite(before: Document, doc: Document, nodeIds: Iterable<Id>, artboardIds: Iterable<Id>, checkedLists: WeakSet<object>): void {
  for (const id of nodeIds) {
    const node = doc.nodes.get(id);
    if (node && !recordFinite(node, checkedLists)) throw nonFinite(id);
  }
  for (const id of artboardIds) {
    const artboard: Artboard | undefined = getOwn(doc.artboards, id);
    if (artboard && !recordFinite(artboard, checkedLists)) throw nonFinite(id);
  }
  if (doc.guides !== before.guides) {
    for (const guide of doc.guides ?? []) if (!allFinite(guide)) throw nonFinite(guide.id);
  }
  if (doc.assets !== before.assets && doc.assets) {
    for (const [id, asset] of Object.entries(doc.assets)) if (!allFinite(asset)) throw nonFinite(id);
  }
}

// `allFinite` of a node or artboard record, walking each children list once per batch: a list
// found finite stays so, since the batch only ever adds ids to it.
function recordFinite(record: Node | Artboard, checkedLists: WeakSet<object>): boolean {
  const children: unknown = (record as { children?: unknown }).children;
  if (typeof children !== 'object' || children === null) return allFinite(record);
  for (const [key, value] of Object.entries(record)) {
    if (key !== 'children' && typeof value !== 'string' && !allFinite(value)) return false;
  }
  if (checkedLists.has(children)) return true;
  if (!allFinite(children)) return false;
  checkedLists.add(children);
  return true;
}

// Beyond this range the canvas and the exports can no longer draw, so a command may not put a
// position or size there; a stored file that already holds one is still read.
// Artboards are compared with their records before the change: within a batch the map itself
// is written in place.
function assertInRange(before: Document, doc: Document, nodeIds: Iterable<Id>, artboardChanges: Map<Id, Artboard | undefined>): void {
  for (const id of nodeIds) {
    const node = doc.nodes.get(id);
    if (node) throwIfOutOfRange(id, newOutOfRangeField(node, before.nodes.get(id)));
  }
  for (const [id, previous] of artboardChanges) {
    const artboard: Artboard | undefined = getOwn(doc.artboards, id);
    if (artboard) throwIfOutOfRange(id, newOutOfRangeField(artboard, previous));
  }
  if (doc.guides !== before.guides) {
    for (const guide of doc.guides ?? []) {
      throwIfOutOfRange(guide.id, newOutOfRangeField(guide, before.guides?.find((g) => g.id === guide.id)));
    }
  }
}

function throwIfOutOfRange(id: Id, found: { path: (string | number)[]; value: number } | null): void {
  if (!found) return;
  throw new CommandError(
    'constraint',
    `${quote(id)} の ${fieldName(found.path)} が範囲外です（${found.value}、±${COORDINATE_LIMIT.toLocaleString('en-US')} まで）`,
    '位置・大きさ・オフセット・半径・文字サイズ・ぼかしは ±10,000,000 以内にしてください',
  );
}

function nonFinite(id: Id): CommandError {
  return new CommandError('constraint', `計算結果が有限の数値になりません（${quote(id)}）`);
}

// Wraps the generator so that an id already in use, or already issued in this batch, is drawn again.
function withFreshIds(env: CommandEnv, current: () => Document): CommandEnv {
  const issued = new Set<Id>();
  return {
    ...env,
    newId(prefix: string): Id {
      for (let attempt = 0; attempt < ID_ATTEMPTS; attempt++) {
        const id = env.newId(prefix);
        const doc = current();
        if (issued.has(id) || isIdUsed(doc, id) || (doc.assets !== undefined && hasOwn(doc.assets, id))) continue;
        issued.add(id);
        return id;
      }
      throw new Error(`${prefix} の新しい id を作れません`);
    },
  };
}

// The artboard ids whose record differs between the two maps, each with its record before.
// Writes made through the update primitives are known; a map rebuilt by hand is compared entry
// by entry.
function changedEntries<T>(before: Record<Id, T>, after: Record<Id, T>, written: Map<Id, T | undefined>): Map<Id, T | undefined> {
  const changes = new Map<Id, T | undefined>();
  for (const [id, previous] of written) {
    if (previous !== getOwn(after, id)) changes.set(id, previous);
  }
  if (after !== before && !isScopeOwned(after)) {
    for (const id of Object.keys(after)) {
      if (!written.has(id) && getOwn(before, id) !== after[id]) changes.set(id, getOwn(before, id));
    }
    for (const id of Object.keys(before)) {
      if (!written.has(id) && !hasOwn(after, id)) changes.set(id, before[id]);
    }
  }
  return changes;
}

/** A new document holding one artboard (with `print` settings, when given) with one layer; throws the CommandError of a refused size. */
export function createDocumentWithArtboard(
  id: Id,
  name: string,
  width: number,
  height: number,
  env: CommandEnv = randomIdEnv,
  print?: ArtboardPrint,
): Document {
  const result = applyCommands(createEmptyDocument(id, name), [{ type: 'createArtboard', width, height, ...(print ? { print } : {}) }], env);
  if (!result.ok) throw new CommandError(result.error.code, result.error.message, result.error.hint);
  return result.doc;
}
