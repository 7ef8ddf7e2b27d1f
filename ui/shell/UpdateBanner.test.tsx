// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { registerFlush } from '../document/flushRegistry';
import { setTransportForTests } from './bridge';
import { UpdateBanner } from './UpdateBanner';

const ready = { status: 'ready', version: '0.1.2', available: '0.2.0' };
const latest = { status: 'latest', version: '0.1.2', available: null };

interface Deferred {
  promise: Promise<unknown>;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

function deferred(): Deferred {
  let resolve!: (value: unknown) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<unknown>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

let log: string[];
let answers: Record<string, Array<() => Promise<unknown>>>;
let unregister: Array<() => void>;

/** Queues the answers of one command, in order. */
function answer(cmd: string, ...next: Array<() => Promise<unknown>>): void {
  answers[cmd] = [...(answers[cmd] ?? []), ...next];
}

beforeEach(() => {
  vi.useFakeTimers();
  log = [];
  answers = {};
  unregister = [];
  setTransportForTests({
    invoke: async (cmd) => {
      log.push(cmd);
      const next = answers[cmd]?.shift();
      if (!next) throw `unexpected ${cmd}`;
      return next();
    },
    ask: async () => false,
    startEvents() {},
  });
});

afterEach(() => {
  cleanup();
  for (const remove of unregister) remove();
  setTransportForTests(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function advance(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function showReady(): Promise<HTMLButtonElement> {
  answer('update_check', async () => ready);
  render(<UpdateBanner />);
  await advance(3000);
  expect(screen.getByRole('status').textContent).toContain('新しい版 0.2.0 の準備ができました。');
  return screen.getByRole('button') as HTMLButtonElement;
}

async function press(button: HTMLButtonElement): Promise<void> {
  await act(async () => {
    fireEvent.click(button);
  });
}

it('checks once, three seconds after it shows, and stays empty for "latest"', async () => {
  answer('update_check', async () => latest);
  const { container } = render(<UpdateBanner />);
  await advance(2999);
  expect(log).toEqual([]);
  await advance(1);
  expect(log).toEqual(['update_check']);
  await advance(24 * 60 * 60 * 1000);
  expect(log).toEqual(['update_check']);
  expect(container.innerHTML).toBe('');
});

it('writes a failed check only to the console', async () => {
  const consoleError = vi.spyOn(console, 'warn').mockImplementation(() => {});
  answer('update_check', async () => {
    throw '更新を確認できませんでした: 接続できません';
  });
  const { container } = render(<UpdateBanner />);
  await advance(3000);
  expect(consoleError).toHaveBeenCalledWith('更新を確認できませんでした', '更新を確認できませんでした: 接続できません');
  expect(container.innerHTML).toBe('');
});

it('makes no check when it goes away before the three seconds pass', async () => {
  const { unmount } = render(<UpdateBanner />);
  await advance(1000);
  unmount();
  await advance(5000);
  expect(log).toEqual([]);
});

it('saves every editor, then installs, showing the busy text meanwhile', async () => {
  const button = await showReady();
  expect(button.className).toBe('primary-button');
  expect(button.textContent).toBe('再起動して更新');
  const save = deferred();
  unregister.push(
    registerFlush(async () => {
      log.push('flush');
      await save.promise;
    }),
  );
  const install = deferred();
  answer('update_install', () => install.promise);

  await press(button);
  expect(button.textContent).toBe('保存して更新しています…');
  expect(button.disabled).toBe(true);
  expect(log).toEqual(['update_check', 'flush']);
  await act(async () => save.resolve(undefined));
  expect(log).toEqual(['update_check', 'flush', 'update_install']);
  expect(button.disabled).toBe(true);
});

it('shows a failed save and does not install', async () => {
  const button = await showReady();
  unregister.push(
    registerFlush(async () => {
      throw new Error('書き込めませんでした: 読み取り専用です');
    }),
  );
  await press(button);
  expect(screen.getByRole('alert').textContent).toBe('保存できませんでした: 書き込めませんでした: 読み取り専用です');
  expect(log).not.toContain('update_install');
  expect(button.disabled).toBe(false);
  expect(button.textContent).toBe('再起動して更新');
});

it('shows a failed install below the button and enables it again', async () => {
  const button = await showReady();
  answer(
    'update_install',
    async () => {
      throw '更新を入れられませんでした: インストーラーが終了コード 1 で終わりました';
    },
    async () => {
      throw '更新の準備ができていません';
    },
  );
  await press(button);
  expect(screen.getByRole('alert').className).toBe('update-error');
  expect(screen.getByRole('alert').textContent).toBe('更新を入れられませんでした: インストーラーが終了コード 1 で終わりました');
  expect(button.disabled).toBe(false);

  await press(button);
  expect(screen.getByRole('alert').textContent).toBe('更新の準備ができていません');
  expect(log.filter((cmd) => cmd === 'update_install')).toHaveLength(2);
});
