import { describe, expect, it } from 'vitest';
import { agentState, clientLabel, lastActivityMs, registrationCommand, relativeTime, type AgentState } from './agentStatus';
import type { ClientSession, McpStatus, ToolCallRecord } from './mcpStatusApi';

const NOW = 1_700_000_000_000;

function status(extra: Partial<McpStatus> = {}): McpStatus {
  return { url: 'http://127.0.0.1:47821/mcp', token: 'tok', running: true, error: null, paused: false, sessions: [], recent: [], seq: 0, nowMs: NOW, ...extra };
}

const session = (lastSeenMs: number, client: string | null = null): ClientSession => ({ id: 'abcd1234', client, connectedAtMs: lastSeenMs, lastSeenMs });
const call = (atMs: number, outcome: ToolCallRecord['outcome'] = 'ok', client: string | null = null): ToolCallRecord => ({ atMs, tool: 'get_document', client, outcome });

describe('relativeTime', () => {
  it.each([
    [2_000, 'たった今'],
    [4_499, 'たった今'],
    [4_500, '5 秒前'],
    [59_000, '59 秒前'],
    [61_000, '1 分前'],
    [3_599_000, '59 分前'],
    [7_200_000, '2 時間前'],
    [-3_000, 'たった今'],
  ])('%i ms ago reads %s', (ago, text) => {
    expect(relativeTime(NOW - ago, NOW)).toBe(text);
  });
});

describe('agentState', () => {
  it.each<[string, Partial<McpStatus>, AgentState]>([
    ['a session seen 299 s ago', { sessions: [session(NOW - 299_000)] }, 'connected'],
    ['a session seen 301 s ago', { sessions: [session(NOW - 301_000)] }, 'idle'],
    ['a call 301 s ago and a session 10 s ago', { sessions: [session(NOW - 10_000)], recent: [call(NOW - 301_000)] }, 'connected'],
    ['no sessions and no calls', {}, 'idle'],
    ['a running call while connected', { sessions: [session(NOW)], recent: [call(NOW - 1, 'running')] }, 'busy'],
    ['a running call long ago', { recent: [call(NOW - 3_600_000, 'running')] }, 'busy'],
    ['paused with a running call', { paused: true, recent: [call(NOW, 'running')] }, 'paused'],
    ['a server error while paused and busy', { running: false, error: 'ポート 47821 を開けません', paused: true, recent: [call(NOW, 'running')] }, 'error'],
  ])('%s is %s', (_name, extra, state) => {
    expect(agentState(status(extra), NOW)).toBe(state);
  });
});

describe('activity and client', () => {
  it('takes the latest of sessions and calls, and the first label that is set', () => {
    const s = status({
      sessions: [session(NOW - 50), session(NOW - 500, 'claude-code 2.0')],
      recent: [call(NOW - 10, 'ok', 'other 1.0'), call(NOW - 900)],
    });
    expect(lastActivityMs(s)).toBe(NOW - 10);
    expect(clientLabel(s)).toBe('claude-code 2.0');
    expect(clientLabel(status({ recent: [call(NOW), call(NOW, 'ok', 'other 1.0')] }))).toBe('other 1.0');
    expect([lastActivityMs(status()), clientLabel(status())]).toEqual([null, null]);
  });
});

describe('registrationCommand', () => {
  it.each([
    ['local', 'claude mcp remove vantrel-draw -s local 2>/dev/null; claude mcp add --transport http -s local vantrel-draw http://127.0.0.1:47821/mcp --header "Authorization: Bearer tok"'],
    ['user', 'claude mcp remove vantrel-draw -s user 2>/dev/null; claude mcp add --transport http -s user vantrel-draw http://127.0.0.1:47821/mcp --header "Authorization: Bearer tok"'],
  ] as const)('registers in the %s scope', (scope, line) => {
    expect(registrationCommand(status(), scope)).toBe(line);
  });
});
