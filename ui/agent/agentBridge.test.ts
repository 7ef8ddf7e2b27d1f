import { beforeEach, describe, expect, it, vi } from 'vitest';
import { startAgentBridge } from './agentBridge';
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
