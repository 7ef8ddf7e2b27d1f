import { describe, expect, it, vi } from 'vitest';
import { CLOSE_REQUESTED_EVENT, installWindowCloseHandler, type WindowCloseDeps } from './windowClose';

function deps(flush: () => Promise<void>) {
  const handlers = new Map<string, () => void>();
  const order: string[] = [];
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
    allow: async () => void order.push('allow'),
  };
  return { d, handlers, order, unlisten };
}

const turns = () => new Promise((done) => setTimeout(done, 0));

describe('window close', () => {
  it.each([
    ['after every editor saved', () => Promise.resolve(), ['flush', 'flushed', 'allow']],
    ['also when a save failed', () => Promise.reject(new Error('書けません')), ['flush', 'allow']],
  ])('lets the window close %s', async (_name, flush, expected) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { d, handlers, order } = deps(flush);
    installWindowCloseHandler(d);
    await turns();
    expect(order).toEqual([]);
    handlers.get(CLOSE_REQUESTED_EVENT)?.();
    await turns();
    expect(order).toEqual(expected);
    vi.restoreAllMocks();
  });

  it('stops listening when removed, even before the listener was in place', async () => {
    const { d, unlisten } = deps(() => Promise.resolve());
    installWindowCloseHandler(d)();
    await turns();
    expect(unlisten).toHaveBeenCalledOnce();
  });
});
