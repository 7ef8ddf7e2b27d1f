// An id, a name or a key of a mebibyte quoted in an error text is cut: each refusal stays a short
// text that still says which field it is about.

import { describe, expect, it } from 'vitest';
import { ECHO_LIMIT } from '../document/commandError';
import { parseDocument } from '../document/parseDocument';
import { serializeDocument } from '../document/serializeDocument';
import { artboard, layer, makeDocument, rect, sampleDocument } from '../document/testFixtures';
import { validateCommand } from '../document/validateCommand';
import { validateDocumentStructure } from '../document/validateDocumentStructure';
import { sourceImage } from '../convert/sourceImage';
import { imagePlacementCommands } from '../editor/imagePlacement';
import { checkPrinterOptions } from '../export/printing';
import { resolveExportTargets, sequencePagesOrThrow } from '../export/exportJobs';
import { documentToSvg } from '../render/documentToSvg';
import { artboardNamesHint, artboardOrderHint } from './artboardHints';
import { handleFocusView } from './coreTools';
import { serializeDocumentForAgent } from './documentView';
import { parseArguments } from './parseArguments';
import { focusViewArgs } from './toolSchemas';
import { resultValue, storeContext, testStore } from './testToolContext';

const HUGE = 'x'.repeat(1024 * 1024);
// What is left of a cut echo: its start, then "…" (a path or a list of ids is cut as a whole).
const CUT = /x{100,}…/;

/** The message of what `run` throws. */
function thrown(run: () => unknown): string {
  try {
    run();
  } catch (e) {
    return (e as Error).message;
  }
  throw new Error('nothing was thrown');
}

/** A document whose artboard, layer and node keys are `HUGE` where their records say otherwise. */
function storedWith(change: (file: { artboards: Record<string, unknown>; nodes: Record<string, unknown> }) => void): string {
  const file = JSON.parse(serializeDocument(sampleDocument()));
  change(file);
  return JSON.stringify(file);
}

describe('a 1 MiB id or name in an error text', () => {
  it.each<[string, () => string, string]>([
    ['a stored artboard key that is not its id', () => validateDocumentStructure(makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1')], { artboards: { [HUGE]: artboard('a1', ['l1']) } }))[0], 'アートボード'],
    ['a stored child that is missing', () => validateDocumentStructure(makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', [HUGE])]))[0], 'children'],
    ['a stored node out of any tree', () => validateDocumentStructure(makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1'), rect(HUGE, 'l1')]))[0], 'ノード'],
    [
      'a stored node key that is not its id',
      () =>
        thrown(() =>
          parseDocument(
            storedWith((file) => {
              file.nodes[HUGE] = file.nodes.r1;
              delete file.nodes.r1;
            }),
          ),
        ),
      '文書の構造が壊れています: ノード',
    ],
    [
      'a stored node of the wrong form under a long key',
      () =>
        thrown(() =>
          parseDocument(
            storedWith((file) => {
              file.nodes[HUGE] = { id: HUGE };
            }),
          ),
        ),
      '文書の形式が正しくありません: nodes.',
    ],
    ['get_document of an unknown artboard', () => thrown(() => serializeDocumentForAgent(sampleDocument(), { artboardId: HUGE })), 'アートボード'],
    ['focus_view of unknown artboards', () => (resultValue(handleFocusView({ artboardIds: [HUGE, HUGE, 'a'] }, storeContext(testStore()))) as { error: string }).error, 'アートボード'],
    ['focus_view of unknown nodes', () => (resultValue(handleFocusView({ nodeIds: [HUGE] }, storeContext(testStore()))) as { error: string }).error, '図形'],
    ['the artboards hint of a document with a long artboard id', () => artboardOrderHint(makeDocument([artboard(HUGE, [])], [])), '存在するアートボード'],
    ['the artboards hint of a document with a long artboard name', () => artboardNamesHint(makeDocument([artboard('a1', [], { name: HUGE })], [])), '存在するアートボード'],
    ['an export of an unknown artboard', () => thrown(() => resolveExportTargets(sampleDocument(), HUGE)), 'アートボード'],
    ['an export of an unknown sequence', () => thrown(() => sequencePagesOrThrow(sampleDocument(), HUGE)), '並び'],
    [
      'an export of an empty sequence with a long name',
      () => thrown(() => sequencePagesOrThrow({ ...sampleDocument(), sequences: [{ id: 's1', name: HUGE, items: [] }] }, 's1')),
      '並び',
    ],
    ['an SVG of an unknown artboard', () => thrown(() => documentToSvg(sampleDocument(), { artboardId: HUGE })), 'アートボード'],
    ['an image step on an id that names no image', () => thrown(() => sourceImage(sampleDocument(), HUGE, (message) => new Error(message))), '画像ではありません'],
    [
      'an image placed on an unknown artboard',
      () => thrown(() => imagePlacementCommands(sampleDocument(), { data: '', mime: 'image/png', pixelWidth: 2, pixelHeight: 2 } as never, { artboardId: HUGE, parentId: 'l1' } as never)),
      'artboard',
    ],
    ['a print setting the printer does not have', () => checkPrinterOptions(printer, { [HUGE]: 'A4' }) ?? '', '設定'],
    ['a print setting value the printer does not offer', () => checkPrinterOptions(printer, { PageSize: HUGE }) ?? '', 'PageSize'],
  ])('%s', (_case, message, field) => {
    const text = message();
    // At most two echoes and the text around them (checked first: a failure then prints a number).
    expect(text.length).toBeLessThan(3 * ECHO_LIMIT);
    expect(text).toContain(field);
    expect(text).toMatch(CUT);
  });
});

const printer = {
  name: 'Office',
  isDefault: true,
  state: 'idle' as const,
  acceptingJobs: true,
  stateReasons: [],
  options: [{ key: 'PageSize', label: '用紙', choices: ['A4'], default: 'A4' }],
};

it('names at most ten of any number of missing ids', () => {
  const nodeIds = Array.from({ length: 100_000 }, (_, i) => `n${i}`);
  const { error } = resultValue(handleFocusView({ nodeIds }, storeContext(testStore()))) as { error: string };
  expect(error).toBe(`図形 ${nodeIds.slice(0, 10).map((id) => `"${id}"`).join(', ')}, … が見つかりません`);
});

it.each<[string, () => string, string]>([
  ['a tool argument', () => thrown(() => parseArguments(focusViewArgs, { nodeIds: Array.from({ length: 100_000 }, (_, i) => i) })), '引数が正しくありません: nodeIds.0: '],
  [
    'a command',
    () => thrown(() => validateCommand({ type: 'createShape', parentId: 'l1', shape: { type: 'path', contours: [{ closed: true, anchors: Array.from({ length: 1_000 }, () => ({})) }] } })),
    'コマンドの形式が正しくありません: ',
  ],
])('names at most ten of any number of failures in %s', (_case, message, start) => {
  const text = message();
  expect(text.length).toBeLessThan(12 * ECHO_LIMIT);
  expect(text.startsWith(start)).toBe(true);
  expect(text.endsWith('; …')).toBe(true);
  expect(text.split('; ')).toHaveLength(11);
});
