import { beforeEach, describe, expect, it, vi } from 'vitest';
import { preloadAgentToolsOnConnect, startAgentBridge } from './agentBridge';
import { startMcpBridge } from './startMcpBridge';

vi.mock('./startMcpBridge', () => ({ startMcpBridge: vi.fn() }));
const start = vi.mocked(startMcpBridge);

beforeEach(() => start.mockReset());

describe('the page’s one agent bridge', () => {
  it('is started once for the entry and the root, and anew after it was stopped', async () => {
    const stopped = vi.fn();
    start.mockResolvedValue(stopped);
    const [first, second] = await Promise.all([startAgentBridge(), startAgentBridge()]);
    expect(first).toBe(second);
    expect(start).toHaveBeenCalledTimes(1);
    first();
    expect(stopped).toHaveBeenCalledTimes(1);
    const again = await startAgentBridge();
    expect(start).toHaveBeenCalledTimes(2);
    again();
  });

  it('is tried again after a failed start', async () => {
    start.mockRejectedValueOnce('内部状態が壊れています').mockResolvedValue(() => undefined);
    await expect(startAgentBridge()).rejects.toBe('内部状態が壊れています');
    const stop = await startAgentBridge();
    expect(start).toHaveBeenCalledTimes(2);
    stop();
  });
});

describe('loading the tools’ handlers once an agent connects', () => {
  const session = { id: 's1', client: 'agent', connectedAtMs: 1, lastSeenMs: 1 };
  // The status the page reads first, then the events it hears, in order.
  it.each([
    ['no agent, ever', [], [[], []], 0],
    ['an agent already connected', [session], [], 1],
    ['an agent connecting later', [], [[], [session], [session]], 1],
    ['both at once', [session], [[session]], 1],
  ] as const)('%s', async (_name, first, events, loads) => {
    type Heard = (event: { sessions: unknown[] }) => void;
    const preload = vi.fn();
    const heard: Heard[] = [];
    const unlisten = vi.fn();
    const answers: Heard[] = [];
    const status = {
      get: () => new Promise((resolve) => answers.push(resolve)),
      subscribe: async (listener: Heard) => {
        heard.push(listener);
        return unlisten;
      },
    };
    preloadAgentToolsOnConnect(status as unknown as Parameters<typeof preloadAgentToolsOnConnect>[0], preload);
    await Promise.resolve();
    answers[0]({ sessions: [...first] });
    await Promise.resolve();
    for (const sessions of events) heard[0]({ sessions: [...sessions] });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(preload).toHaveBeenCalledTimes(loads);
    // Once loaded, the status is no longer listened to.
    expect(unlisten).toHaveBeenCalledTimes(loads);
  });
});
