import { describe, expect, it } from 'vitest';
import { applyCommands } from './applyCommands';
import { deterministicEnv } from './commandEnv';
import { twoBoards } from './commands/commandTestKit';
import type { Document } from './model';

const LONG = 'x'.repeat(1024 * 1024);
const CUT = `${'x'.repeat(200)}…`;
const ASTRAL = '😀'.repeat(150);

function stored(): Document {
  // A file may hold an artboard id far past what a command can create.
  const doc = twoBoards();
  const a2 = doc.artboards.a2;
  const { a2: _, ...rest } = doc.artboards;
  return { ...doc, artboards: { ...rest, [LONG]: { ...a2, id: LONG } }, artboardOrder: ['a1', LONG] };
}

function error(doc: Document, commands: unknown[]) {
  const result = applyCommands(doc, commands, deterministicEnv());
  if (result.ok) throw new Error('batch succeeded');
  return result.error;
}

describe('the echoes of command errors', () => {
  it.each([
    ['an unknown parent', { type: 'createShape', parentId: LONG, shape: { type: 'rect', x: 0, y: 0, width: 1, height: 1 } }, `ノード "${CUT}" が見つかりません`],
    ['an unknown node', { type: 'deleteNodes', ids: [LONG] }, `ノード "${CUT}" が見つかりません`],
    ['an unknown guide', { type: 'deleteGuides', ids: [LONG] }, `構図ガイド "${CUT}" が見つかりません`],
    ['an unknown sequence', { type: 'deleteSequence', id: LONG }, `並び "${CUT}" が見つかりません`],
  ])('cut %s to 200 characters', (_name, command, message) => {
    expect(error(twoBoards(), [command]).message).toBe(message);
  });

  it('cuts an id taken in use, counting a character as a whole', () => {
    const id = `${'a'.repeat(199)}${ASTRAL}`;
    const create = { type: 'createLayer', artboardId: 'a1', id };
    // The 200th unit is the first half of a pair: the cut leaves the pair whole, out.
    expect(error(twoBoards(), [create, create]).message).toBe(`id "${'a'.repeat(199)}…" はすでに使われています`);
  });

  it('cuts the stored ids listed in a hint', () => {
    const refused = error(stored(), [{ type: 'updateArtboard', id: 'none', name: 'n' }]);
    expect(refused).toMatchObject({ code: 'not_found', message: 'アートボード "none" が見つかりません', hint: `存在するアートボード: a1, ${CUT}` });
  });
});
