import { describe, expect, it, vi } from 'vitest';
import { z } from 'zod';
import { closingResult, TooLateError, tooLateResult } from './changeGrant';
import { closeAfterSaving } from '../editor/windowClose';
import { callTool } from './dispatchTool';
import { parseArguments } from './parseArguments';
import { fakeContext, resultValue, testStore } from './testToolContext';
import { TOOL_NAMES } from './toolDefinitions';
import { createDocumentArgs, noArgs } from './toolSchemas';
import { errorResult, textContent } from './toolResults';

const NO_DOCUMENT = {
  error: 'アプリでドキュメントが開かれていません',
  hint: 'list_documents で一覧を見て open_document で開くか、ユーザーに開いてもらってから、もう一度呼んでください',
};

describe('parseArguments', () => {
  it.each([
    ['an unknown key at the top', noArgs, { x: 1 }, '引数が正しくありません: (root): Unrecognized key: "x"'],
    [
      'every issue, joined by "; "',
      createDocumentArgs,
      { name: '  ', width: 0, height: 'a' },
      '引数が正しくありません: name: 名前を入力してください; width: Too small: expected number to be >0; height: Invalid input: expected number, received string',
    ],
    ['a nested key path', z.strictObject({ a: z.array(z.strictObject({ b: z.string() })) }), { a: [{ b: 1 }] }, '引数が正しくありません: a.0.b: Invalid input: expected string, received number'],
  ])('refuses %s', (_, schema, args, message) => {
    expect(() => parseArguments(schema, args)).toThrow(message);
  });

  it.each([null, undefined])('takes %s as no arguments', (args) => {
    expect(parseArguments(noArgs, args)).toEqual({});
  });

  it('answers the parsed value with trimming applied', () => {
    expect(parseArguments(createDocumentArgs, { name: ' 案 ', width: 1, height: 2 })).toEqual({ name: '案', width: 1, height: 2 });
  });
});

describe('tool answers', () => {
  it('writes values as JSON indented by two spaces and strings unchanged', () => {
    expect(textContent({ a: [1] })).toEqual({ type: 'text', text: '{\n  "a": [\n    1\n  ]\n}' });
    expect(textContent('x')).toEqual({ type: 'text', text: 'x' });
    expect(errorResult('m')).toEqual({ content: [{ type: 'text', text: '{\n  "error": "m"\n}' }], isError: true });
  });
});

describe('callTool routing', () => {
  it.each([
    ['list_documents', {}],
    ['list_printers', {}],
    ['cancel_print_job', { jobId: 'p-1' }],
    ['list_fonts', {}],
  ])('runs %s without an open document', async (name, args) => {
    const context = fakeContext(null, {
      documents: { ...fakeContext(null).documents, list: async () => ({ documents: [], legacy: [] }) },
      printing: { ...fakeContext(null).printing, printers: async () => [], jobs: async () => [], cancel: async () => undefined },
      listFonts: async () => [],
    });
    const result = await callTool(name, args, context);
    expect(result.isError).toBeUndefined();
  });

  it.each(['get_document', 'get_snapshot', 'apply_commands', 'place_image', 'print', 'run_script', 'undo', 'no_such_tool'])(
    '%s without an open document answers the no-document error',
    async (name) => {
      const result = await callTool(name, {}, fakeContext(null));
      expect(result.isError).toBe(true);
      expect(resultValue(result)).toEqual(NO_DOCUMENT);
    },
  );

  it('outline_text without an open document answers its own error', async () => {
    const result = await callTool('outline_text', { ids: ['t'] }, fakeContext(null));
    expect(resultValue(result)).toEqual({ error: '文書が開かれていません', hint: 'open_document で文書を開いてください' });
  });

  it('an unknown tool lists the 20 tools in registration order', async () => {
    const result = await callTool('draw', {}, fakeContext(testStore()));
    expect(resultValue(result)).toEqual({
      error: 'ツール "draw" はありません',
      hint:
        '使えるツール: list_documents, open_document, create_document, import_legacy, place_image, trace_image, remove_background, run_script, ' +
        'list_printers, print, cancel_print_job, list_fonts, outline_text, get_document, get_snapshot, apply_commands, export_file, focus_view, undo, redo',
    });
    expect(TOOL_NAMES).toHaveLength(20);
  });

  it.each([
    ['an unknown key', 'undo', { all: true }, { error: '引数が正しくありません: (root): Unrecognized key: "all"' }],
    ['an empty command list', 'apply_commands', { commands: [] }, { error: '引数が正しくありません: commands: Too small: expected array to have >=1 items' }],
  ])('answers %s as an argument error without a hint', async (_, name, args, expected) => {
    expect(resultValue(await callTool(name, args, fakeContext(testStore())))).toEqual(expected);
  });

  it.each([
    ['an Error', new Error('壊れた'), '内部エラー: 壊れた'],
    ['a core error text', 'scale は 0 より大きく 16 以下にしてください: 20', '内部エラー: scale は 0 より大きく 16 以下にしてください: 20'],
  ])('answers %s thrown by a handler as an internal error', async (_, thrown, message) => {
    const context = fakeContext(testStore(), {
      rasterize: async () => {
        throw thrown;
      },
    });
    const result = await callTool('get_snapshot', { scale: 20 }, context);
    expect(result.isError).toBe(true);
    expect(resultValue(result)).toEqual({ error: message });
  });
});

describe('a change the core does not grant', () => {
  const refuse = async () => {
    throw new TooLateError();
  };
  const late = () => fakeContext(testStore(), { grantChange: refuse });

  it.each([
    ['apply_commands', { commands: [{ type: 'renameDocument', name: '後' }] }],
    ['undo', {}],
  ])('%s refused its grant changes nothing and says so', async (name, args) => {
    const context = late();
    const store = context.store!;
    store.execute([{ type: 'renameDocument', name: '前' }]);
    const before = store.getState().history;
    const result = await callTool(name, args, context);
    expect(result).toEqual(tooLateResult());
    expect(store.getState().history).toBe(before);
  });

  it('answers the core\'s timeout text and that nothing changed', () => {
    expect(resultValue(tooLateResult())).toEqual({
      error: 'アプリが 30 秒以内に答えられませんでした（処理に時間がかかっているか、アプリが止まっています）',
      hint: 'get_document で今の状態を確かめてから、変更を小さく分けてもう一度呼んでください',
      note: '何も変更されていません',
    });
  });


  it.each([
    ['open_document', { fileName: 'a.vdraw.json' }, 'open'],
    ['create_document', { name: 'a', width: 1, height: 1 }, 'create'],
    ['import_legacy', { projectId: 'p' }, 'importLegacy'],
  ] as const)('%s refused as too late answers the timeout, not its own failure', async (name, args, operation) => {
    const documents = { ...fakeContext(null).documents, [operation]: async () => Promise.reject(new TooLateError()) };
    expect(await callTool(name, args, fakeContext(null, { documents }))).toEqual(tooLateResult());
  });

  it('still lets read-only tools answer', async () => {
    const result = await callTool('get_document', {}, late());
    expect(result.isError).toBeUndefined();
  });
});

describe('while the window closes', () => {
  it('changes nothing and says so; reading still works, and a kept window takes changes again', async () => {
    let failSave: () => void = () => undefined;
    let asked: () => void = () => undefined;
    const questionShown = new Promise<void>((shown) => (asked = shown));
    const closing = closeAfterSaving({
      flush: () => new Promise<void>((_, reject) => (failSave = () => reject(new Error('保存できませんでした')))),
      allow: async () => true,
      hold: async () => true,
      ask: async () => {
        asked();
        return false;
      },
      keep: async () => undefined,
    });
    const context = fakeContext(testStore());
    const store = context.store!;
    store.execute([{ type: 'renameDocument', name: '前' }]);
    const before = store.getState().history;
    expect(await callTool('apply_commands', { commands: [{ type: 'renameDocument', name: '後' }] }, context)).toEqual(closingResult());
    expect(await callTool('undo', {}, context)).toEqual(closingResult());
    expect(store.getState().history).toBe(before);
    expect(resultValue(closingResult())).toEqual({
      error: 'アプリを閉じているところです',
      hint: 'アプリがまた開かれてから、get_document で今の状態を確かめてもう一度呼んでください',
      note: '何も変更されていません',
    });
    expect((await callTool('get_document', {}, context)).isError).toBeUndefined();

    failSave();
    await questionShown;
    await closing;
    const result = await callTool('apply_commands', { commands: [{ type: 'renameDocument', name: '後' }] }, context);
    expect(result.isError).toBeUndefined();
    expect(store.getState().history.present.name).toBe('後');
  });
});

describe('inputs echoed in error texts', () => {
  const LONG = 'あ'.repeat(300_000);
  const CUT = `${'あ'.repeat(200)}…`;
  const service = (message: (input: string) => string) => {
    const fail = async (input: string) => Promise.reject(new Error(message(input)));
    return { ...fakeContext(null).documents, open: fail, importLegacy: fail, create: fail };
  };

  it.each([
    ['an unknown tool name', () => callTool(LONG, {}, fakeContext(testStore())), `ツール "${CUT}" はありません`],
    ['an artboard id', () => callTool('get_document', { artboardId: LONG }, fakeContext(testStore())), `アートボード "${CUT}" が見つかりません`],
    ['missing node ids, each', () => callTool('focus_view', { nodeIds: [LONG, 'x'] }, fakeContext(testStore())), `図形 "${CUT}", "x" が見つかりません`],
    ['an unknown key', () => callTool('undo', { [LONG]: 1 }, fakeContext(testStore())), `引数が正しくありません: (root): Unrecognized key: "${'あ'.repeat(181)}…`],
    [
      'a file name in the service\'s failure',
      () => callTool('open_document', { fileName: LONG }, fakeContext(null, { documents: service((f) => `文書 "${f}" が見つかりません`) })),
      `文書 "${CUT}" が見つかりません`,
    ],
    [
      'a project id in the service\'s failure',
      () => callTool('import_legacy', { projectId: LONG }, fakeContext(null, { documents: service((p) => `前のバージョンのデータ "${p}" が見つかりません`) })),
      `前のバージョンのデータ "${CUT}" が見つかりません`,
    ],
    [
      'a folder in the core\'s export failure',
      () =>
        callTool('export_file', { format: 'svg', fileName: 'a', folder: LONG }, fakeContext(testStore(), { exportFile: async (_item, folder) => Promise.reject(`${folder} には書き出せません`) })),
      `${CUT} には書き出せません`,
    ],
  ])('cuts %s to 200 characters', async (_name, call, error) => {
    const result = await call();
    expect(result.isError).toBe(true);
    expect((resultValue(result) as { error: string }).error).toBe(error);
  });
});
