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
  nowMs: number;
}

/** The status commands and the status event. */
export const mcpStatusApi = {
  /** The current status. */
  get: () => invokeCommand<McpStatus>('mcp_status'),
  /** Pauses or resumes the agent's tool calls; answers the new status. */
  setPaused: (paused: boolean) => invokeCommand<McpStatus>('mcp_set_paused', { paused }),
  /** Makes a new token (earlier registrations stop working); answers the new status. */
  rotateToken: () => invokeCommand<McpStatus>('mcp_rotate_token'),
  /** Calls back with every announced status; resolves to the function that stops listening. */
  subscribe: (callback: (status: McpStatus) => void) => listenEvent<McpStatus>('mcp-status', (event) => callback(event.payload)),
};
