import { describe, expect, it, vi } from 'vitest';
import type { ExportItem } from '../export/exportTypes';
import { EXPORT_TOO_LATE_TEXT } from '../export/exportApi';
import { tooLateResult } from './changeGrant';
import { callTool } from './dispatchTool';
import { serializeDocumentForAgent } from './documentView';
import { exportBaseName } from './exportFileTool';
import { fakeContext, resultValue, testDocument, testStore } from './testToolContext';
import type { McpToolContext } from './toolContext';

const RECT = { type: 'createShape', parentId: 'layer_1', id: 'r', shape: { type: 'rect', x: 10, y: 10, width: 20, height: 20 } };
const SECOND_ARTBOARD = { type: 'createArtboard', id: 'ab2', layerId: 'l2', name: '二枚目', x: 300, y: 0, width: 50, height: 40 };

function run(name: string, args: unknown, store = testStore(), overrides: Partial<McpToolContext> = {}) {
  return callTool(name, args, fakeContext(store, overrides));
}

describe('get_document', () => {
  it('lists every artboard for an empty artboardId and refuses an unknown one with the order as hint', async () => {
    const store = testStore(testDocument(200, 100, [SECOND_ARTBOARD]));
    const all = resultValue(await run('get_document', { artboardId: '' }, store)) as { artboards: Array<{ id: string }> };
    expect(all.artboards.map((a) => a.id)).toEqual(['artboard_1', 'ab2']);
    expect(resultValue(await run('get_document', { artboardId: 'x' }, store))).toEqual({
      error: 'アートボード "x" が見つかりません',
      hint: '存在するアートボード: artboard_1, ab2',
    });
  });

  it('answers each time the text a fresh view of the present document gives, across edits, undo, selection and detail', async () => {
    const store = testStore(testDocument(200, 100, [RECT, SECOND_ARTBOARD]));
    const steps: Array<[string, () => Promise<unknown> | void, Record<string, unknown>]> = [
      ['first', () => undefined, {}],
      ['again', () => undefined, {}],
      ['detailed', () => undefined, { detail: 'detailed' }],
      ['one artboard', () => undefined, { artboardId: 'ab2' }],
      ['concise again', () => undefined, {}],
      ['selected', () => store.setSelection(['r']), {}],
      ['edited', () => run('apply_commands', { commands: [{ type: 'updateNode', id: 'r', props: { x: 42 } }] }, store), {}],
      ['undone', () => run('undo', {}, store), {}],
      ['redone', () => run('redo', {}, store), {}],
    ];
    const texts: string[] = [];
    for (const [label, act, args] of steps) {
      await act();
      const { history, selection } = store.getState();
      const fresh = JSON.stringify(serializeDocumentForAgent(history.present, { detail: args.detail as 'detailed' | undefined, artboardId: args.artboardId as string | undefined, selection }), null, 2);
      const result = await run('get_document', args, store);
      expect(result.content, label).toEqual([{ type: 'text', text: fresh }]);
      texts.push(fresh);
    }
    // The selection and the edit do change the answer, so a kept text could not pass for them.
    expect([texts[5] !== texts[4], texts[6] !== texts[5], texts[7] === texts[5], texts[8] === texts[6]]).toEqual([true, true, true, true]);
  });

  it('shows the store selection', async () => {
    const store = testStore(testDocument(200, 100, [RECT]));
    store.setSelection(['r']);
    expect(resultValue(await run('get_document', {}, store))).toMatchObject({ selection: ['r'] });
  });
});

describe('get_snapshot', () => {
  it.each([
    [4000, 1000, undefined, 0.256, '0.256'],
    [4000, 1000, 1, 0.512, '0.512'],
    [200, 100, undefined, 1, '1'],
    [300, 3000, 0.5, 0.5, '0.5'],
    [3000, 3000, undefined, 1024 / 3000, '0.341'],
  ])('draws a %i × %i artboard with scale %s at %d', async (width, height, scale, used, shown) => {
    const rasterize = vi.fn(async () => 'UE5H');
    const warped: unknown[] = [];
    const store = testStore(testDocument(width, height));
    const result = await run('get_snapshot', scale === undefined ? {} : { scale }, store, {
      rasterize,
      ensureWarps: async (doc) => void warped.push(doc),
    });
    expect(rasterize).toHaveBeenCalledWith(expect.stringMatching(/^<svg/), used);
    expect(warped).toEqual([store.getState().history.present]);
    expect(result.content).toEqual([
      { type: 'image', data: 'UE5H', mimeType: 'image/png' },
      { type: 'text', text: `アートボード 1（artboard_1、${width}×${height}px）を ${shown} 倍で描画` },
    ]);
  });

  it('draws the artboard of the first selected node, and refuses a missing one', async () => {
    const store = testStore(testDocument(200, 100, [SECOND_ARTBOARD, { ...RECT, parentId: 'l2' }]));
    store.setSelection(['r']);
    const result = await run('get_snapshot', {}, store, { rasterize: async () => 'x' });
    expect(result.content[1]).toMatchObject({ text: expect.stringContaining('（ab2、50×40px）') });
    expect(resultValue(await run('get_snapshot', { artboardId: 'nope' }, store))).toEqual({
      error: 'アートボード "nope" が見つかりません',
      hint: '存在するアートボード: artboard_1, ab2',
    });
  });

  it('answers a clear error for an artboard too large to picture, without drawing', async () => {
    const rasterize = vi.fn(async () => 'x');
    // As a stored file may hold it: commands refuse such a size.
    const doc = testDocument(200, 100);
    const store = testStore({ ...doc, artboards: { artboard_1: { ...doc.artboards.artboard_1, width: 1e308 } } });
    expect(resultValue(await run('get_snapshot', {}, store, { rasterize }))).toEqual({
      error: 'アートボード "artboard_1" は大きすぎて描画できません（1e+308×100px）',
      hint: '大きさを 10,000,000 以下にしてください',
    });
    expect(rasterize).not.toHaveBeenCalled();
  });
});

describe('apply_commands', () => {
  it('answers the created ids and the font notices, as one undo step', async () => {
    const store = testStore();
    const ensureFonts = vi.fn(async () => ['フォント「X」（400）を読み込めませんでした: なし']);
    const text = { type: 'createShape', parentId: 'layer_1', shape: { type: 'text', x: 0, y: 0, content: 'あ', fontFamily: 'X' } };
    const result = await run('apply_commands', { commands: [RECT, text] }, store, { ensureFonts });
    expect(ensureFonts).toHaveBeenCalledWith([{ family: 'X', weight: 400 }]);
    expect(resultValue(result)).toEqual({ ok: true, createdIds: ['r', 'text_1'], warnings: ['フォント「X」（400）を読み込めませんでした: なし'] });
    expect(store.getState().history.past).toHaveLength(1);
  });

  it('leaves the document and the history unchanged when the second command fails', async () => {
    const store = testStore();
    const before = store.getState().history;
    const result = await run('apply_commands', { commands: [RECT, { type: 'deleteNodes', ids: ['ghost'] }] }, store);
    expect(result.isError).toBe(true);
    expect(resultValue(result)).toMatchObject({ ok: false, code: 'not_found', commandIndex: 1, note: '何も変更されていません' });
    expect(store.getState().history).toBe(before);
  });
});

describe('export_file', () => {
  function exporting(doc = testDocument()) {
    const written: Array<{ item: ExportItem; folder: string | null; overwrite: boolean }> = [];
    const context = {
      exportFile: async (item: ExportItem, folder: string | null, overwrite: boolean) => {
        written.push({ item, folder, overwrite });
        return `/exports/${item.fileName}`;
      },
    };
    return { store: testStore(doc), written, context };
  }

  it.each([
    ['logo.PNG', 'png', 'logo'],
    ['logo.png.png', 'png', 'logo.png'],
    ['photo.jpeg', 'jpg', 'photo.jpeg'],
    ['photo.JPG', 'jpg', 'photo'],
    ['表紙', 'pdf', '表紙'],
  ] as const)('takes %s as %s with the base name %s', (fileName, format, base) => {
    expect(exportBaseName(fileName, format)).toBe(base);
  });

  it('writes one PNG of the only artboard into the given folder', async () => {
    const { store, written, context } = exporting();
    const result = await run('export_file', { format: 'png', fileName: 'logo.PNG', scale: 2, folder: '/ok', overwrite: true }, store, context);
    expect(resultValue(result)).toEqual({ ok: true, path: '/exports/logo.png', width: 400, height: 200 });
    expect(written).toMatchObject([{ item: { fileName: 'logo.png', format: 'png', scale: 2 }, folder: '/ok', overwrite: true }]);
  });

  it('answers PDF pages in millimetres to one decimal', async () => {
    const { store, context } = exporting(testDocument(200, 100, [{ type: 'updateArtboard', id: 'artboard_1', print: { mmPerUnit: 0.1234, bleedMm: 3, safeMm: 0 } }]));
    const result = resultValue(await run('export_file', { format: 'pdf', fileName: 'a' }, store, context));
    expect(result).toEqual({ ok: true, path: '/exports/a.pdf', colorMode: 'cmyk', pages: [{ widthMm: 24.7, heightMm: 12.3, bleedMm: 3 }] });
  });

  it.each([
    [true, undefined, 'cmyk'],
    [false, undefined, 'rgb'],
    [false, 'cmyk', 'cmyk'],
  ] as const)('with the CMYK profile found %s and colorMode %s, a print-ready PDF is %s', async (found, colorMode, expected) => {
    const { store, written, context } = exporting(testDocument(200, 100, [{ type: 'updateArtboard', id: 'artboard_1', print: { mmPerUnit: 0.1, bleedMm: 0, safeMm: 0 } }]));
    await run('export_file', { format: 'pdf', fileName: 'a', ...(colorMode ? { colorMode } : {}) }, store, { ...context, cmykProfileFound: async () => found });
    expect(written).toMatchObject([{ item: { pdf: { colorMode: expected } } }]);
  });

  const twoBoards = testDocument(200, 100, [SECOND_ARTBOARD]);
  const hint = '存在するアートボード: artboard_1（アートボード 1）, ab2（二枚目）';
  it.each([
    ['a folder in the name', { format: 'png', fileName: 'a/b' }, { error: 'fileName にフォルダを含めることはできません', hint: '書き出し先のフォルダは folder で指定してください' }],
    ['artboardIds for an image', { format: 'png', fileName: 'a', artboardIds: ['ab2'] }, { error: 'artboardIds は PDF のときだけ使えます' }],
    ['a sequence for an SVG', { format: 'svg', fileName: 'a', sequenceId: 's' }, { error: 'sequenceId は PDF のときだけ使えます' }],
    ['a sequence with artboards', { format: 'pdf', fileName: 'a', sequenceId: 's', artboardId: 'ab2' }, { error: 'sequenceId と artboardId / artboardIds は一緒に使えません' }],
    ['no artboard among several (image)', { format: 'png', fileName: 'a' }, { error: 'アートボードが複数あるので artboardId を指定してください', hint }],
    ['no artboard among several (PDF)', { format: 'pdf', fileName: 'a' }, { error: 'アートボードが複数あるので artboardIds を指定してください', hint }],
    ['a missing artboard', { format: 'pdf', fileName: 'a', artboardIds: ['ab2', 'x'] }, { error: 'アートボード "x" が見つかりません', hint }],
    ['a missing sequence', { format: 'pdf', fileName: 'a', sequenceId: 's' }, { error: '並び "s" が見つかりません', hint: '文書の並び: (なし)' }],
    ['a raster too large', { format: 'png', fileName: 'a', artboardId: 'artboard_1', width: 20000 }, { error: '「アートボード 1」を 100 倍にすると大きすぎます（一辺 16384px まで）', hint: 'scale か width を小さくしてください' }],
  ])('refuses %s', async (_, args, expected) => {
    const { store, written, context } = exporting(twoBoards);
    const result = await run('export_file', args, store, context);
    expect(result.isError).toBe(true);
    expect(resultValue(result)).toMatchObject(expected);
    expect(written).toEqual([]);
  });

  it('answers the core refusal of a folder as it is, without a hint', async () => {
    const result = await run('export_file', { format: 'svg', fileName: 'a', folder: '/etc' }, testStore(), {
      exportFile: async () => {
        throw '許可されていないフォルダです: /etc';
      },
    });
    expect(resultValue(result)).toEqual({ error: '許可されていないフォルダです: /etc' });
  });

  it('answers a file whose write the core did not grant like any refused change', async () => {
    const result = await run('export_file', { format: 'svg', fileName: 'a' }, testStore(), {
      exportFile: async () => {
        throw EXPORT_TOO_LATE_TEXT;
      },
    });
    expect(result.isError).toBe(true);
    expect(resultValue(result)).toEqual(resultValue(tooLateResult()));
  });
});

describe('focus_view', () => {
  const doc = testDocument(200, 100, [SECOND_ARTBOARD, RECT]);

  it.each([
    ['one artboard selects it', { artboardIds: ['ab2'] }, { x: 300, y: 0, width: 50, height: 40 }, { kind: 'artboard', id: 'ab2' }],
    ['two artboards select nothing', { artboardIds: ['artboard_1', 'ab2'] }, { x: 0, y: 0, width: 350, height: 100 }, null],
    ['nodes select the nodes', { artboardIds: ['ab2'], nodeIds: ['r'] }, { x: 10, y: 0, width: 340, height: 40 }, { kind: 'nodes', ids: ['r'] }],
  ])('%s', async (_, args, bounds, selected) => {
    const store = testStore(doc);
    const focus = vi.fn(() => true);
    const result = await run('focus_view', args, store, { focus });
    expect(focus).toHaveBeenCalledWith(bounds);
    expect(resultValue(result)).toEqual({ ok: true, selected });
    const state = store.getState();
    expect(state.history.past).toHaveLength(0);
    if (selected?.kind === 'artboard') expect(state.selectedArtboard).toBe('ab2');
    if (selected?.kind === 'nodes') expect(state.selection).toEqual(['r']);
  });

  it.each([
    ['nothing', {}, { error: 'artboardIds か nodeIds を 1 つ以上指定してください' }],
    ['missing artboards', { artboardIds: ['x', 'ab2', 'y'] }, { error: 'アートボード "x", "y" が見つかりません', hint: '存在するアートボード: artboard_1, ab2' }],
    ['missing nodes', { nodeIds: ['q'] }, { error: '図形 "q" が見つかりません', hint: 'get_document で現在の id を確認してください' }],
    ['an empty group', { nodeIds: ['g'] }, { error: '指定した図形に中身がないので、表示を合わせられません' }],
  ])('refuses %s', async (_, args, expected) => {
    const store = testStore(testDocument(200, 100, [SECOND_ARTBOARD, RECT, { type: 'group', ids: ['r'], id: 'g' }, { type: 'deleteNodes', ids: ['r'] }]));
    expect(resultValue(await run('focus_view', args, store))).toEqual(expected);
  });

  it('selects nothing when the view cannot show the bounds', async () => {
    const store = testStore(doc);
    const result = await run('focus_view', { nodeIds: ['r'] }, store, { focus: () => false });
    expect(resultValue(result)).toEqual({ error: 'キャンバスが表示されていないので、表示を合わせられません', hint: 'アプリで編集画面が開いているか確認してください' });
    expect(store.getState().selection).toEqual([]);
  });
});

describe('undo and redo', () => {
  it('step through the shared history and fail when there is no step', async () => {
    const store = testStore();
    const empty = await run('undo', {}, store);
    expect(empty.isError).toBe(true);
    expect(resultValue(empty)).toEqual({ ok: false, canUndo: false, canRedo: false });

    store.execute([RECT]);
    expect(resultValue(await run('undo', {}, store))).toEqual({ ok: true, canUndo: false, canRedo: true });
    expect(store.getState().history.present.nodes.has('r')).toBe(false);
    expect(resultValue(await run('redo', {}, store))).toEqual({ ok: true, canUndo: true, canRedo: false });
    expect(store.getState().history.present.nodes.has('r')).toBe(true);
  });
});
