import { describe, expect, it } from 'vitest';
import { applyCommands } from './applyCommands';
import { deterministicEnv } from './commandEnv';
import { applied, twoBoards } from './commands/commandTestKit';
import { getOwn } from './ownMap';
import { codePointCount, utf8Length } from './stringBounds';

const HINT = '名前と ID は 1,000 文字まで、文字と注記は 1 MiB までにしてください';
const MIB = 1024 * 1024;

// Strings at a bound and one unit past it. Names and ids count code points: 1,000 astral
// characters are 2,000 UTF-16 units and still fit. Texts count UTF-8 bytes: a Japanese
// character is 3 bytes, an astral one 4.
const NAME_AT = '😀'.repeat(1_000);
const NAME_PAST = `${'名'.repeat(999)}😀😀`;
const TEXT_AT = `${'あ'.repeat((MIB - 4) / 3)}😀`;
const TEXT_PAST = `${'あ'.repeat((MIB - 4) / 3)}😀a`;

type Case = [field: string, build: (value: string) => unknown, kind: 'name' | 'text'];

const cases: Case[] = [
  ['name', (name) => ({ type: 'renameDocument', name }), 'name'],
  ['note', (note) => ({ type: 'setDocumentNote', note }), 'text'],
  ['name', (name) => ({ type: 'createArtboard', width: 10, height: 10, name }), 'name'],
  ['id', (id) => ({ type: 'createArtboard', width: 10, height: 10, id }), 'name'],
  ['layerId', (layerId) => ({ type: 'createArtboard', width: 10, height: 10, layerId }), 'name'],
  ['name', (name) => ({ type: 'updateArtboard', id: 'a1', name }), 'name'],
  ['note', (note) => ({ type: 'updateArtboard', id: 'a1', note }), 'text'],
  ['newId', (newId) => ({ type: 'duplicateArtboard', id: 'a2', newId }), 'name'],
  ['name', (name) => ({ type: 'createLayer', artboardId: 'a1', name }), 'name'],
  ['id', (id) => ({ type: 'createLayer', artboardId: 'a1', id }), 'name'],
  ['name', (name) => ({ type: 'createSequence', name, items: [] }), 'name'],
  ['id', (id) => ({ type: 'createSequence', name: 's', id }), 'name'],
  ['id', (id) => ({ type: 'createShape', parentId: 'l1', id, shape: { type: 'rect', x: 0, y: 0, width: 1, height: 1 } }), 'name'],
  ['shape.name', (name) => ({ type: 'createShape', parentId: 'l1', shape: { type: 'rect', x: 0, y: 0, width: 1, height: 1, name } }), 'name'],
  ['props.name', (name) => ({ type: 'updateNode', id: 'r1', props: { name } }), 'name'],
  ['name', (name) => ({ type: 'group', ids: ['r1'], name }), 'name'],
  ['id', (id) => ({ type: 'createGuide', kind: 'thirds', artboardId: 'a1', id }), 'name'],
];

function lengthOf(value: string, kind: 'name' | 'text'): number {
  return kind === 'name' ? codePointCount(value) : utf8Length(value);
}

describe('the bounds of stored strings', () => {
  it('counts code points and UTF-8 bytes', () => {
    expect([codePointCount(NAME_AT), NAME_AT.length, codePointCount(NAME_PAST)]).toEqual([1_000, 2_000, 1_001]);
    expect([utf8Length(TEXT_AT), utf8Length(TEXT_PAST), utf8Length('a\u00e9\ud800')]).toEqual([MIB, MIB + 1, 1 + 2 + 3]);
  });

  it.each(cases)('keeps %s at its bound and refuses it one past, naming the path (%#)', (field, build, kind) => {
    const at = kind === 'name' ? NAME_AT : TEXT_AT;
    const past = kind === 'name' ? NAME_PAST : TEXT_PAST;
    const doc = twoBoards();
    expect(applyCommands(doc, [build(at)], deterministicEnv()).ok).toBe(true);

    // The refused command is the second: the path names its place in the batch.
    const result = applyCommands(doc, [{ type: 'renameDocument', name: 'ok' }, build(past)], deterministicEnv());
    const unit = kind === 'name' ? `${lengthOf(past, kind)} 文字。1,000 文字まで` : `${lengthOf(past, kind)} バイト。1 MiB まで`;
    expect(result).toEqual({
      ok: false,
      error: { code: 'constraint', message: `commands[1].${field} が長すぎます（${unit}）`, hint: HINT, commandIndex: 1 },
    });
  });

  it('bounds a text shape\'s content in bytes and leaves a lookup id to the lookup', () => {
    const doc = twoBoards();
    const textShape = (content: string) => ({ type: 'createShape', parentId: 'l1', shape: { type: 'text', x: 0, y: 0, content } });
    expect(applyCommands(doc, [textShape(TEXT_AT)], deterministicEnv()).ok).toBe(true);
    expect(applyCommands(doc, [textShape(TEXT_PAST)], deterministicEnv())).toMatchObject({
      ok: false,
      error: { code: 'constraint', message: `commands[0].shape.content が長すぎます（${MIB + 1} バイト。1 MiB まで）` },
    });
    const withText = applied(doc, [textShape('a')]);
    const textId = [...withText.nodes.keys()].find((id) => withText.nodes.get(id)?.type === 'text')!;
    expect(applyCommands(withText, [{ type: 'updateNode', id: textId, props: { content: TEXT_PAST } }], deterministicEnv())).toMatchObject({
      ok: false,
      error: { message: `commands[0].props.content が長すぎます（${MIB + 1} バイト。1 MiB まで）` },
    });
    // An id that only refers to something is not stored: it is not found, not too long.
    expect(applyCommands(doc, [{ type: 'deleteNodes', ids: [NAME_PAST] }], deterministicEnv())).toMatchObject({ ok: false, error: { code: 'not_found' } });
  });

  it('opens a document that already holds longer strings, and edits it', () => {
    const long = 'x'.repeat(5_000);
    const doc = applied(twoBoards(), [{ type: 'renameDocument', name: 'before' }]);
    const stored = { ...doc, name: long, artboards: { ...doc.artboards, a1: { ...getOwn(doc.artboards, 'a1')!, name: long } } };
    const edited = applied(stored, [{ type: 'updateNode', id: 'r1', props: { name: 'short' } }]);
    expect([edited.name, getOwn(edited.artboards, 'a1')?.name]).toEqual([long, long]);
  });
});
