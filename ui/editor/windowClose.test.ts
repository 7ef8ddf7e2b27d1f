import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  CLOSE_ANYWAY_LABEL,
  CLOSE_REQUESTED_EVENT,
  KEEP_OPEN_LABEL,
  UNSAVED_CLOSE_NOTE,
  closeAfterSaving,
  installWindowCloseHandler,
  isWindowClosing,
  resetWindowClosing,
  type WindowCloseDeps,
} from './windowClose';

interface Setup {
  flush?: () => Promise<void>;
  hold?: boolean;
  answer?: () => Promise<boolean>;
  /** Whether letting the window close closes one (false: a page without a window of its own). */
  closes?: boolean;
}

function deps({ flush = () => Promise.resolve(), hold = true, answer = () => Promise.resolve(true), closes = true }: Setup = {}) {
  const handlers = new Map<string, () => void>();
  const order: string[] = [];
  const questions: { message: string; okLabel?: string; cancelLabel?: string }[] = [];
  const unlisten = vi.fn();
  const d: WindowCloseDeps = {
    listen: async (event, handler) => {
      handlers.set(event, handler);
      return unlisten;
    },
    flush: async () => {
      order.push('flush');
      await flush();
      order.push('flushed');
    },
    allow: async () => {
      order.push('allow');
      return closes;
    },
    hold: async () => {
      order.push('hold');
      return hold;
    },
    ask: async (message, options) => {
      order.push('ask');
      questions.push({ message, okLabel: options.okLabel, cancelLabel: options.cancelLabel });
      return answer();
    },
    keep: async () => void order.push('keep'),
  };
  return { d, handlers, order, questions, unlisten };
}

const turns = () => new Promise((done) => setTimeout(done, 0));
const failing = () => Promise.reject(new Error('保存できませんでした: 書き込みに失敗しました: 空きがありません'));

describe('window close', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    resetWindowClosing();
  });

  it.each<[string, Setup, string[]]>([
    ['closes after every editor saved, asking nothing', {}, ['flush', 'flushed', 'allow']],
    ['after a failed save, closes when the user chooses to lose the edits', { flush: failing, answer: async () => true }, ['flush', 'hold', 'ask', 'allow']],
    ['after a failed save, stays open when the user says no', { flush: failing, answer: async () => false }, ['flush', 'hold', 'ask', 'keep']],
    ['after a failed save, closes at once when the shell cannot wait (a termination signal)', { flush: failing, hold: false }, ['flush', 'hold', 'allow']],
    ['after a failed save, closes when the question cannot be shown', { flush: failing, answer: () => Promise.reject(new Error('no dialog')) }, ['flush', 'hold', 'ask', 'allow']],
  ])('%s', async (_name, setup, expected) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { d, handlers, order } = deps(setup);
    installWindowCloseHandler(d);
    await turns();
    expect(order).toEqual([]);
    handlers.get(CLOSE_REQUESTED_EVENT)?.();
    await turns();
    expect(order).toEqual(expected);
  });

  it('names the cause and what is lost, with buttons that say what they do', async () => {
    const { d, questions } = deps({ flush: failing, answer: async () => false });
    await closeAfterSaving(d);
    expect(questions).toEqual([
      { message: `保存できませんでした: 書き込みに失敗しました: 空きがありません\n${UNSAVED_CLOSE_NOTE}`, okLabel: CLOSE_ANYWAY_LABEL, cancelLabel: KEEP_OPEN_LABEL },
    ]);
  });

  it('asks once when the close is asked for again while the question is open, and asks again after a no', async () => {
    let answer: (yes: boolean) => void = () => undefined;
    const { d, order } = deps({ flush: failing, answer: () => new Promise((settle) => (answer = settle)) });
    const first = closeAfterSaving(d);
    await turns();
    await closeAfterSaving(d);
    expect(order).toEqual(['flush', 'hold', 'ask']);
    answer(false);
    await first;
    expect(order.at(-1)).toBe('keep');
    const again = closeAfterSaving(d);
    await turns();
    answer(true);
    await again;
    expect(order.slice(4)).toEqual(['flush', 'hold', 'ask', 'allow']);
  });

  it.each<[string, Setup, boolean]>([
    ['the window closes', {}, true],
    ['the user keeps the window after a failed save', { flush: failing, answer: async () => false }, false],
    ['the saves are done where no window closes (the page in a browser)', { closes: false }, false],
  ])('holds the agent off from the start of the close until %s', async (_name, setup, after) => {
    const seen: boolean[] = [];
    const { d } = deps({ ...setup, flush: () => (seen.push(isWindowClosing()), (setup.flush ?? (() => Promise.resolve()))()) });
    expect(isWindowClosing()).toBe(false);
    await closeAfterSaving(d);
    expect(seen).toEqual([true]);
    expect(isWindowClosing()).toBe(after);
  });

  it('stops listening when removed, even before the listener was in place', async () => {
    const { d, unlisten } = deps();
    installWindowCloseHandler(d)();
    await turns();
    expect(unlisten).toHaveBeenCalledOnce();
  });
});
