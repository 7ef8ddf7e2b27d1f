import { describe, expect, it, vi } from 'vitest';
import type { EditorStore } from '../editor/editorStore';
import { callTool } from './dispatchTool';
import { storedDocument } from './runScriptInWorker';
import { ScriptError } from './scriptError';
import { runScriptInSandbox } from './scriptSandbox';
import { fakeContext, resultValue, testDocument, testStore } from './testToolContext';
import type { McpToolContext } from './toolContext';
import { TooLateError } from './changeGrant';

const RECT = { type: 'createShape', parentId: 'layer_1', id: 'r', shape: { type: 'rect', x: 10, y: 10, width: 20, height: 20 } };

const ELLIPSES = `
  const ab = vd.doc.artboards[vd.doc.artboardOrder[0]];
  for (let i = 0; i < 3; i++) vd.emit({ type: "createShape", parentId: ab.children[0], id: vd.id("e"), shape: { type: "ellipse", x: 20 + i * 40, y: 20, width: 30, height: 30 } });
  console.log("done");
  return "3 個";`;

// The worker's work, in this thread; `during` runs while the script "runs".
function inProcess(during: () => void = () => {}): McpToolContext['runScript'] {
  return async (code, doc) => {
    const output = runScriptInSandbox(code, storedDocument(doc));
    during();
    return output;
  };
}

function run(args: unknown, store: EditorStore, overrides: Partial<McpToolContext> = {}) {
  return callTool('run_script', args, fakeContext(store, { runScript: inProcess(), ...overrides }));
}

describe('run_script', () => {
  it('applies the emitted commands as one undo step and answers what was made', async () => {
    const store = testStore();
    const result = await run({ code: ELLIPSES }, store);
    expect(result.isError).toBeUndefined();
    expect(resultValue(result)).toEqual({ ok: true, commandCount: 3, createdIds: ['e_s1', 'e_s2', 'e_s3'], result: '3 個', logs: ['done'] });
    expect(store.getState().history.past).toHaveLength(1);
    expect(store.undo()).toBe(true);
    expect(store.getState().history.present.nodes.has('e_s1')).toBe(false);
  });

  it('only reads when nothing is emitted: no step, and the default time limit', async () => {
    const store = testStore();
    const runScript = vi.fn(inProcess());
    const result = await run({ code: 'return 42' }, store, { runScript });
    expect(resultValue(result)).toEqual({ ok: true, commandCount: 0, result: 42, logs: [] });
    expect(runScript).toHaveBeenCalledWith('return 42', store.getState().history.present, 5000);
    expect(store.getState().history.past).toHaveLength(0);
  });

  it('applies to the document of the moment the script ends: a node deleted meanwhile fails the whole batch', async () => {
    const store = testStore(testDocument(200, 100, [RECT]));
    const code = 'console.log("moving"); vd.emit({ type: "updateNode", id: "r", props: { x: 1 } }, { type: "updateNode", id: "r", props: { y: 1 } })';
    const result = await run({ code }, store, { runScript: inProcess(() => store.execute([{ type: 'deleteNodes', ids: ['r'] }])) });
    const afterUserEdit = store.getState().history.present;
    expect(result.isError).toBe(true);
    const value = resultValue(result) as Record<string, unknown>;
    expect(value).toMatchObject({ ok: false, code: 'not_found', commandIndex: 0, commandCount: 2, logs: ['moving'], note: '何も変更されていません' });
    expect(Object.keys(value)).toEqual(['ok', 'code', 'message', 'hint', 'commandIndex', 'commandCount', 'logs', 'note']);
    expect(store.getState().history.present).toBe(afterUserEdit);
    expect(store.getState().history.past).toHaveLength(1);
  });

  it.each([
    ['a script error with lines', new ScriptError('スクリプトの実行に失敗しました: x', ['a']), { ok: false, error: 'スクリプトの実行に失敗しました: x', logs: ['a'], note: '何も変更されていません' }],
    ['a script error without lines', new ScriptError('スクリプトが 100ms で終わらなかったので止めました（無限ループなど）'), { ok: false, error: 'スクリプトが 100ms で終わらなかったので止めました（無限ループなど）', note: '何も変更されていません' }],
    ['another failure', 'worker gone', { ok: false, error: 'worker gone', note: '何も変更されていません' }],
  ])('answers %s as a failed run', async (_name, thrown, expected) => {
    const store = testStore();
    const result = await run({ code: 'x', timeoutMs: 100 }, store, { runScript: () => Promise.reject(thrown) });
    expect(result.isError).toBe(true);
    expect(resultValue(result)).toEqual(expected);
    expect(store.getState().history.past).toHaveLength(0);
  });

  it('loads the fonts the commands need and reports their notices as warnings', async () => {
    const store = testStore();
    const ensureFonts = vi.fn(async () => ['フォント「Missing」を読み込めませんでした']);
    const code = 'vd.emit({ type: "createShape", parentId: "layer_1", shape: { type: "text", x: 0, y: 0, content: "a", fontFamily: "Missing", fontWeight: 700 } })';
    const value = resultValue(await run({ code }, store, { ensureFonts })) as Record<string, unknown>;
    expect(ensureFonts).toHaveBeenCalledWith([{ family: 'Missing', weight: 700 }]);
    expect(value.warnings).toEqual(['フォント「Missing」を読み込めませんでした']);
  });

  it.each([
    [undefined, 5_000],
    [25_000, 25_000],
    [25_001, 25_000],
    [30_000, 25_000],
  ])('runs with timeoutMs %s for at most %i ms', async (timeoutMs, limit) => {
    const runScript = vi.fn(inProcess());
    await run({ code: 'return 1', ...(timeoutMs === undefined ? {} : { timeoutMs }) }, testStore(), { runScript });
    expect(runScript).toHaveBeenCalledWith('return 1', expect.anything(), limit);
  });

  it.each([[{ code: '' }], [{ code: 'x', timeoutMs: 50 }], [{ code: 'x', timeoutMs: 30001 }], [{ code: 'x', timeoutMs: 150.5 }], [{ code: 'x', other: 1 }]])(
    'refuses the arguments %j before running anything',
    async (args) => {
      const runScript = vi.fn(inProcess());
      const result = await run(args, testStore(), { runScript });
      expect(resultValue(result)).toEqual({ error: expect.stringMatching(/^引数が正しくありません: /) });
      expect(runScript).not.toHaveBeenCalled();
    },
  );

  it('does not apply a change the core did not grant', async () => {
    const store = testStore();
    const result = await run({ code: ELLIPSES }, store, {
      grantChange: async () => {
        throw new TooLateError();
      },
    });
    expect(result.isError).toBe(true);
    expect(JSON.stringify(resultValue(result))).toContain('何も変更されていません');
    expect(store.getState().history.past).toHaveLength(0);
  });
});
