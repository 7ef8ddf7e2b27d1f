import { afterEach, describe, expect, it, vi } from 'vitest';
import { sampleDocument } from '../document/testFixtures';
import { runScriptInWorker, type ScriptWorkerHandle } from './runScriptInWorker';
import { ScriptError } from './scriptError';
import { runScriptInSandbox } from './scriptSandbox';

type Behaviour = (worker: FakeWorker, message: { code: string; doc: unknown }) => void;

class FakeWorker implements ScriptWorkerHandle {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = 0;
  posted: { code: string; doc: unknown }[] = [];

  constructor(private behaviour: Behaviour) {}

  postMessage(message: { code: string; doc: unknown }): void {
    // The messaging copies the message; a document that cannot be copied fails here as it would.
    const copy = structuredClone(message);
    this.posted.push(copy);
    this.behaviour(this, copy);
  }

  terminate(): void {
    this.terminated++;
  }

  reply(data: unknown): void {
    this.onmessage?.({ data } as MessageEvent);
  }
}

// Answers as the real worker does, a moment later.
const sandboxed: Behaviour = (worker, { code, doc }) => {
  queueMicrotask(() => {
    try {
      worker.reply({ ok: true, output: runScriptInSandbox(code, doc as never) });
    } catch (error) {
      const e = error as ScriptError;
      worker.reply({ ok: false, message: e.message, logs: e.logs });
    }
  });
};

function start(behaviour: Behaviour, code = 'return 1', timeoutMs = 1000) {
  const worker = new FakeWorker(behaviour);
  const outcome = runScriptInWorker(code, sampleDocument(), timeoutMs, () => worker);
  return { worker, outcome };
}

async function rejection(outcome: Promise<unknown>): Promise<ScriptError> {
  const error = await outcome.then(
    () => null,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(ScriptError);
  return error as ScriptError;
}

afterEach(() => vi.useRealTimers());

describe('runScriptInWorker', () => {
  it('posts the code and the document with its nodes as a plain record, and ends the worker after the answer', async () => {
    const { worker, outcome } = start(sandboxed, 'vd.emit({ type: "deleteNodes", ids: [vd.doc.nodes.r2.id] }); console.log("hi"); return 7');
    await expect(outcome).resolves.toEqual({ commands: [{ type: 'deleteNodes', ids: ['r2'] }], result: 7, logs: ['hi'] });
    expect(worker.terminated).toBe(1);
    expect(Object.keys((worker.posted[0].doc as { nodes: object }).nodes)).toEqual(['l1', 'r1', 'g1', 'r2']);
  });

  it('rejects a failed run with its message and lines', async () => {
    const { worker, outcome } = start(sandboxed, 'console.log("a"); throw new Error("x")');
    const error = await rejection(outcome);
    expect([error.message, error.logs]).toEqual(['スクリプトの実行に失敗しました: x', ['a']]);
    expect(worker.terminated).toBe(1);
  });

  it('terminates a worker that does not answer in time and ignores a late answer', async () => {
    vi.useFakeTimers();
    const { worker, outcome } = start(() => {}, 'for (;;) {}', 100);
    const error = rejection(outcome);
    vi.advanceTimersByTime(99);
    expect(worker.terminated).toBe(0);
    vi.advanceTimersByTime(1);
    expect(await error).toMatchObject({ message: 'スクリプトが 100ms で終わらなかったので止めました（無限ループなど）', logs: [] });
    expect(worker.terminated).toBe(1);
    worker.reply({ ok: true, output: { commands: [], result: 1, logs: [] } });
    expect(worker.terminated).toBe(1);
  });

  it('rejects when the worker cannot run', async () => {
    const { worker, outcome } = start((w) => w.onerror?.({ message: 'SyntaxError: bad bundle', type: 'error' } as ErrorEvent));
    expect((await rejection(outcome)).message).toBe('スクリプトを動かせませんでした: SyntaxError: bad bundle');
    expect(worker.terminated).toBe(1);
  });

  it.each([
    ['10,001 commands', { ok: true, output: { commands: Array(10_001).fill({}), result: null, logs: [] } }, 'コマンドが多すぎます（10000 個まで）'],
    ['commands that are no list', { ok: true, output: { commands: 'x', result: null, logs: [] } }, 'スクリプトを動かせませんでした: 応答の形が正しくありません'],
    ['201 lines', { ok: true, output: { commands: [], result: null, logs: Array(201).fill('') } }, 'スクリプトを動かせませんでした: 応答の形が正しくありません'],
    ['nothing', undefined, 'スクリプトを動かせませんでした: 応答の形が正しくありません'],
    ['a result over 1 MiB', { ok: true, output: { commands: [], result: 'x'.repeat(2 ** 20), logs: [] } }, 'スクリプトの結果が大きすぎます（1 MiB まで）'],
    [
      'commands over 16 MiB in all',
      { ok: true, output: { commands: Array(9).fill({ type: 'renameDocument', name: 'x'.repeat(2 ** 21) }), result: null, logs: [] } },
      'スクリプトの出力が大きすぎます（16 MiB まで）',
    ],
    ['a command JSON cannot describe', { ok: true, output: { commands: [{ n: 1n }], result: null, logs: [] } }, 'スクリプトを動かせませんでした: 応答の形が正しくありません'],
  ])('refuses an answer of %s, which only a script posting in the worker\'s name can send', async (_name, data, message) => {
    const { outcome } = start((w) => w.reply(data));
    expect((await rejection(outcome)).message).toBe(message);
  });

  it('takes the first reply only, cutting lines longer than the worker would send', async () => {
    const { worker, outcome } = start((w) => {
      w.reply({ ok: true, output: { commands: [], result: 1, logs: ['y'.repeat(3000)] } });
      w.reply({ ok: true, output: { commands: [{ type: 'deleteNodes', ids: ['r1'] }], result: 2, logs: [] } });
    });
    await expect(outcome).resolves.toEqual({ commands: [], result: 1, logs: [`${'y'.repeat(2000)}…`] });
    expect(worker.terminated).toBe(1);
  });

  it('rejects a document that cannot be handed to the worker', async () => {
    const worker = new FakeWorker(() => {});
    const doc = { ...sampleDocument(), note: (() => 1) as unknown as string };
    const error = await rejection(runScriptInWorker('return 1', doc, 1000, () => worker));
    expect(error.message).toMatch(/^スクリプトを動かせませんでした: /);
    expect(worker.terminated).toBe(1);
  });
});
