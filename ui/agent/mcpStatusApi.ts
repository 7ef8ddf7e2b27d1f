// The agent bridge's status as the core reports it, and the commands that read and change it.

import { invokeCommand, listenEvent } from '../shell/bridge';

/** How a recorded tool call went. */
export type CallOutcome = 'running' | 'ok' | 'error' | 'refused';

/** One agent client session as the bridge saw it. */
export interface ClientSession {
  id: string;
  client: string | null;
  connectedAtMs: number;
  lastSeenMs: number;
}

/** One recent tool call. */
export interface ToolCallRecord {
  atMs: number;
  tool: string;
  client: string | null;
  outcome: CallOutcome;
}

/** A snapshot of the bridge: address, token, server state, pause, sessions and recent calls (newest first). */
export interface McpStatus {
  url: string;
  token: string;
  running: boolean;
  error: string | null;
  paused: boolean;
  sessions: ClientSession[];
  recent: ToolCallRecord[];
  /** The newest record's number (records are numbered from 1 without gaps, so recent[i] is seq − i). */
  seq: number;
  nowMs: number;
}

/** At most this many calls are kept, as the core keeps them. */
export const MAX_RECENT_CALLS = 50;

/** A call's start or end: the status without its list, and the one record that changed (null once the core dropped it). */
export interface McpCallChange extends Omit<McpStatus, 'recent' | 'seq'> {
  call: (ToolCallRecord & { seq: number }) | null;
}

/** What "mcp-status" carries: a whole status, or a call's change to the one kept. */
export type McpStatusEvent = McpStatus | McpCallChange;

/**
 * The kept status after an announced one: a whole status replaces it; a call's change adds or
 * updates its record. `missing` says a record number was skipped (an announcement was lost),
 * so the list can only be mended by asking for a whole status. An outcome never goes back to
 * running, so a start that arrives after its end changes nothing.
 */
export function applyStatusEvent(kept: McpStatus | null, event: McpStatusEvent): { status: McpStatus | null; missing: boolean } {
  if (!('call' in event)) return { status: event, missing: false };
  // Nothing to add to before the first whole status; asking for it is already under way.
  if (kept === null) return { status: null, missing: false };
  const { call, ...head } = event;
  let recent = kept.recent;
  let seq = kept.seq;
  let missing = false;
  if (call !== null) {
    const { seq: number, ...record } = call;
    const index = seq - number;
    if (index === -1) {
      recent = [record, ...recent].slice(0, MAX_RECENT_CALLS);
      seq = number;
    } else if (index < -1) {
      missing = true;
    } else if (index < recent.length && !(record.outcome === 'running' && recent[index].outcome !== 'running')) {
      recent = recent.map((old, i) => (i === index ? record : old));
    }
  }
  return { status: { ...head, recent, seq }, missing };
}

/** True for a call's change as the core sends it (a whole status has no `call`). */
export function isCallChange(value: unknown): value is McpCallChange {
  return typeof value === 'object' && value !== null && 'call' in value;
}

// The listeners of the status, who also hear the ends that came back with the page's answers.
const answerListeners = new Set<(event: McpStatusEvent) => void>();

/** The status commands and the status event. */
export const mcpStatusApi = {
  /** The current status. */
  get: () => invokeCommand<McpStatus>('mcp_status'),
  /** Pauses or resumes the agent's tool calls; answers the new status. */
  setPaused: (paused: boolean) => invokeCommand<McpStatus>('mcp_set_paused', { paused }),
  /** Makes a new token (earlier registrations stop working); answers the new status. */
  rotateToken: () => invokeCommand<McpStatus>('mcp_rotate_token'),
  /**
   * Calls back with every announced status or call change (see `applyStatusEvent`), and with the
   * ends handed to `applyAnswered`; resolves to the function that stops listening.
   */
  subscribe: async (callback: (event: McpStatusEvent) => void) => {
    answerListeners.add(callback);
    try {
      const unlisten = await listenEvent<McpStatusEvent>('mcp-status', (event) => callback(event.payload));
      return () => {
        answerListeners.delete(callback);
        unlisten();
      };
    } catch (failure) {
      answerListeners.delete(callback);
      throw failure;
    }
  },
  /**
   * A call's end as `mcp_respond` answers it: the core hands it back with the page's answer
   * instead of announcing it, and the listeners hear it as they would the event. Anything that
   * is not a call's change (a late answer's null) is ignored.
   */
  applyAnswered: (answer: unknown) => {
    if (!isCallChange(answer)) return;
    for (const listener of [...answerListeners]) {
      try {
        listener(answer);
      } catch (e) {
        console.error('listener of mcp-status failed', e);
      }
    }
  },
};
