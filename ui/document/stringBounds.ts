// The bounds of the strings a command or tool stores: one very long name or note would be carried
// by every later save, list and answer.

import { CommandError } from './commandError';

/** Names and ids are at most this many characters (Unicode code points). */
export const NAME_LIMIT = 1_000;

/** A text's content and the notes are at most this many bytes in UTF-8. */
export const TEXT_LIMIT_BYTES = 1024 * 1024;

/** The hint of every refusal of a too long string. */
export const STRING_BOUND_HINT = '名前と ID は 1,000 文字まで、文字と注記は 1 MiB までにしてください';

/** What a bounded string holds: a name or an id counts characters, a text counts bytes. */
export type StringKind = 'name' | 'text';

/** The number of code points of `text`: a surrogate pair counts once. */
export function codePointCount(text: string): number {
  let pairs = 0;
  for (let i = 0; i < text.length - 1; i++) {
    const code = text.charCodeAt(i);
    if (code >= 0xd800 && code <= 0xdbff) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        pairs++;
        i++;
      }
    }
  }
  return text.length - pairs;
}

/** The length of `text` in UTF-8 (a lone surrogate counts as the 3 bytes of U+FFFD). */
export function utf8Length(text: string): number {
  let bytes = text.length;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code < 0x80) continue;
    if (code < 0x800) bytes += 1;
    else if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      // A pair is 4 bytes for its 2 units.
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 2;
        i++;
      } else bytes += 2;
    } else bytes += 2;
  }
  return bytes;
}

/** The refusal text of `value` stored at `field`, or null when it is within its bound. */
export function tooLongText(field: string, value: string, kind: StringKind): string | null {
  if (kind === 'name') {
    // Cheap first: a text no longer than the limit in UTF-16 units is within it in code points.
    if (value.length <= NAME_LIMIT) return null;
    const count = codePointCount(value);
    return count > NAME_LIMIT ? `${field} が長すぎます（${count} 文字。1,000 文字まで）` : null;
  }
  if (value.length * 3 <= TEXT_LIMIT_BYTES) return null;
  const bytes = utf8Length(value);
  return bytes > TEXT_LIMIT_BYTES ? `${field} が長すぎます（${bytes} バイト。1 MiB まで）` : null;
}

/** Throws the `constraint` refusal of `value` at `field` when it is past its bound. */
export function assertStringBound(field: string, value: unknown, kind: StringKind): void {
  if (typeof value !== 'string') return;
  const message = tooLongText(field, value, kind);
  if (message !== null) throw new CommandError('constraint', message, STRING_BOUND_HINT);
}

type Bounded = readonly (readonly [path: readonly string[], kind: StringKind])[];

const ID: Bounded = [[['id'], 'name']];
const ID_AND_NAME: Bounded = [
  [['id'], 'name'],
  [['name'], 'name'],
];

// The fields of each command that a document keeps: the names, the ids of what it creates, the
// texts and the notes. Ids that only refer to something are looked up, never stored.
const STORED_FIELDS: Readonly<Record<string, Bounded>> = {
  renameDocument: [[['name'], 'name']],
  setDocumentNote: [[['note'], 'text']],
  createArtboard: [...ID_AND_NAME, [['layerId'], 'name']],
  updateArtboard: [
    [['name'], 'name'],
    [['note'], 'text'],
  ],
  duplicateArtboard: [[['newId'], 'name']],
  createGuide: ID,
  createSequence: ID_AND_NAME,
  updateSequence: [[['name'], 'name']],
  createLayer: ID_AND_NAME,
  createShape: [
    [['id'], 'name'],
    [['shape', 'name'], 'name'],
    [['shape', 'content'], 'text'],
  ],
  updateNode: [
    [['props', 'name'], 'name'],
    [['props', 'content'], 'text'],
  ],
  group: ID_AND_NAME,
  clipNodes: ID_AND_NAME,
  addImageAsset: ID,
  placeImage: ID_AND_NAME,
  booleanNodes: ID,
};

/**
 * Throws the `constraint` refusal of the first stored string of the raw command at `index` that is
 * past its bound. Reads only those fields, before the command is checked, so that a refusal costs
 * no more than the count.
 */
export function assertCommandStrings(command: unknown, index: number): void {
  if (typeof command !== 'object' || command === null) return;
  const type = (command as { type?: unknown }).type;
  if (typeof type !== 'string' || !Object.prototype.hasOwnProperty.call(STORED_FIELDS, type)) return;
  for (const [path, kind] of STORED_FIELDS[type]) {
    let value: unknown = command;
    for (const key of path) {
      value = typeof value === 'object' && value !== null && Object.prototype.hasOwnProperty.call(value, key) ? (value as Record<string, unknown>)[key] : undefined;
    }
    assertStringBound(`commands[${index}].${path.join('.')}`, value, kind);
  }
}
