// What the indicator and the panel show of a status: the summarised state, times relative to the
// core's clock and the command line that registers this server with Claude Code.

import type { CallOutcome, McpStatus } from './mcpStatusApi';

/** The summarised state of the agent connection. */
export type AgentState = 'error' | 'paused' | 'busy' | 'connected' | 'idle';

/** Activity at most this long ago counts as connected. */
export const AGENT_ACTIVE_WINDOW_MS = 300_000;

/** How often relative times are redrawn. */
export const STATUS_TICK_MS = 5_000;

/** How late a status change that shows nothing new may be drawn. */
export const STATUS_SETTLE_MS = 100;

/** The state labels. */
export const agentStateLabels: Readonly<Record<AgentState, string>> = {
  error: '停止（エラー）',
  paused: '受け付けを停止中',
  busy: '操作中',
  connected: '接続中',
  idle: '待ち受け中',
};

/** The icon of each call outcome. */
export const CALL_OUTCOME_ICONS: Readonly<Record<CallOutcome, string>> = {
  running: '…',
  ok: '✓',
  error: '✕',
  refused: '⏸',
};

/** Where a registration applies. */
export type RegistrationScope = 'local' | 'user';

/** The scopes in the order offered, the first being the default. */
export const REGISTRATION_SCOPES: readonly RegistrationScope[] = ['local', 'user'];

/** The scope choices' labels. */
export const SCOPE_LABELS: Readonly<Record<RegistrationScope, string>> = {
  local: 'このフォルダだけ（local）',
  user: 'どこからでも（user）',
};

/** What each scope means for the user. */
export const SCOPE_NOTES: Readonly<Record<RegistrationScope, string>> = {
  local: 'コマンドを実行したフォルダで起動した Claude Code からだけ使えます',
  user: 'どのフォルダで起動した Claude Code からでも使えます',
};

/** The latest session contact or call, or null when there was none. */
export function lastActivityMs(status: McpStatus): number | null {
  const times = [...status.sessions.map((session) => session.lastSeenMs), ...status.recent.map((call) => call.atMs)];
  return times.length > 0 ? Math.max(...times) : null;
}

/** The first session's client label that is set, else the first recent call's, else null. */
export function clientLabel(status: McpStatus): string | null {
  return status.sessions.find((session) => session.client)?.client ?? status.recent.find((call) => call.client)?.client ?? null;
}

/** The state at `nowMs`: error, paused, busy, connected or idle, tested in that order. */
export function agentState(status: McpStatus, nowMs: number): AgentState {
  if (!status.running) return 'error';
  if (status.paused) return 'paused';
  if (status.recent.some((call) => call.outcome === 'running')) return 'busy';
  const last = lastActivityMs(status);
  if (last !== null && nowMs - last <= AGENT_ACTIVE_WINDOW_MS) return 'connected';
  return 'idle';
}

/** "たった今", "{s} 秒前", "{m} 分前" or "{h} 時間前"; a time in the future counts as now. */
export function relativeTime(timeMs: number, nowMs: number): string {
  const s = Math.max(0, Math.round((nowMs - timeMs) / 1000));
  if (s < 5) return 'たった今';
  if (s < 60) return `${s} 秒前`;
  if (s < 3600) return `${Math.floor(s / 60)} 分前`;
  return `${Math.floor(s / 3600)} 時間前`;
}

/** The line "{client}・最後の通信 {time}", or null without activity. */
export function lastContactText(status: McpStatus, nowMs: number): string | null {
  const last = lastActivityMs(status);
  if (last === null) return null;
  return `${clientLabel(status) ?? 'クライアント'}・最後の通信 ${relativeTime(last, nowMs)}`;
}

/** The shell line that (re)registers this server with Claude Code in `scope`. */
export function registrationCommand(status: Pick<McpStatus, 'url' | 'token'>, scope: RegistrationScope): string {
  return (
    `claude mcp remove vantrel-draw -s ${scope} 2>/dev/null; ` +
    `claude mcp add --transport http -s ${scope} vantrel-draw ${status.url} --header "Authorization: Bearer ${status.token}"`
  );
}
