// The interface's side of the agent bridge: registers the tools with the core, then answers
// every "mcp-request" through the active editor with `mcp_respond`, whose answer is the call's end
// for the kept status. Requests are handled as they come, so a slow tool never holds back the next one.
// A tool commits a change only once the core grants its call (`mcp_grant`).

import { LONG_TEXT, invokeCommand, isHarness, listenEvent } from '../shell/bridge';
import { requestGrant, type GrantChange } from './changeGrant';
import { compactJsonOf } from './indentedJson';
import { mcpStatusApi } from './mcpStatusApi';
import type { McpToolContext } from './toolContext';
import { toolDefinitions } from './toolDefinitions';
import type { McpRequest, ToolResult } from './toolTypes';

/** What the bridge talks through; the page's bridge and the active editor by default. */
export interface McpBridgeServices {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Listens for a core event; resolves with the function that stops listening. */
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  /**
   * The tool context of call `callId`, whose changes each wait for `grantChange`; the active
   * editor's when absent.
   */
  makeContext?(grantChange: GrantChange, callId: number): McpToolContext;
  /** Takes what `mcp_respond` answers: the call's end for the kept status, or null. */
  applyAnswered(answer: unknown): void;
}

const appServices: McpBridgeServices = {
  invoke: (cmd, args) => invokeCommand(cmd, args),
  listen: (event, handler) => listenEvent(event, (e) => handler(e.payload)),
  applyAnswered: mcpStatusApi.applyAnswered,
};

/** The test harness's handle on the page's bridge (only against the harness). */
export interface AgentBridgeTestHook {
  /** Stops answering requests, so that a test can play the tool side itself. */
  stop(): void;
  /**
   * Holds the next granted change for `ms` between its grant and its commit, as a slow commit
   * would; `held` turns true once that grant has come.
   */
  holdAfterGrant(ms: number): void;
  held: boolean;
}

let handlers: Promise<typeof import('./toolHandlers')> | null = null;

/**
 * Loads the tools' handlers once: on the first request, or earlier when the page is idle. Their code
 * is most of the bridge's, and registering the tools does not wait for it.
 */
export function loadToolHandlers(): Promise<typeof import('./toolHandlers')> {
  if (!handlers) {
    const loading = import('./toolHandlers');
    handlers = loading;
    // A failed load is tried again by the next request.
    loading.catch(() => {
      if (handlers === loading) handlers = null;
    });
  }
  return handlers;
}

/**
 * The arguments of `mcp_respond` for `result`: a long first text (a whole document's view) goes
 * apart as `longText`, its item left empty, so the bridge carries it as it is instead of escaped
 * inside the result, and the core does not parse it back. A first item made from compact JSON
 * goes apart as that text, `longJson`, which the core writes indented.
 */
export function respondArgs(id: number, result: ToolResult): Record<string, unknown> {
  const first = result.content[0];
  const compact = compactJsonOf(first);
  if (compact !== undefined) return { id, result: { ...result, content: [{ type: 'text', text: '' }, ...result.content.slice(1)] }, longJson: compact };
  if (first === undefined || first.type !== 'text' || first.text.length < LONG_TEXT) return { id, result };
  return { id, result: { ...result, content: [{ type: 'text', text: '' }, ...result.content.slice(1)] }, longText: first.text };
}

function internalErrorResult(error: unknown): ToolResult {
  return { content: [{ type: 'text', text: `内部エラー: ${String(error)}` }], isError: true };
}

/**
 * Answers each "mcp-request" and registers the 20 tools; resolves with the function that stops
 * listening. Rejects when the tools cannot be registered (no listener is left then).
 */
export async function startMcpBridge(overrides: Partial<McpBridgeServices> = {}): Promise<() => void> {
  const services: McpBridgeServices = { ...appServices, ...overrides };
  let holdMs = 0;
  const hook: AgentBridgeTestHook = {
    stop: () => undefined,
    holdAfterGrant: (ms) => {
      holdMs = ms;
      hook.held = false;
    },
    held: false,
  };

  function grantOf(id: number): GrantChange {
    const grant = requestGrant(services.invoke, id);
    return async () => {
      await grant();
      if (holdMs <= 0) return;
      const ms = holdMs;
      holdMs = 0;
      hook.held = true;
      await new Promise((resolve) => setTimeout(resolve, ms));
    };
  }

  async function answer(payload: unknown): Promise<void> {
    const request = payload as McpRequest;
    const marks = request.stages === true ? [performance.now()] : null;
    let result: ToolResult;
    try {
      const { callTool, createAppToolContext } = await loadToolHandlers();
      marks?.push(performance.now());
      const makeContext = services.makeContext ?? createAppToolContext;
      result = await callTool(request.name, request.arguments, makeContext(grantOf(request.id), request.id));
    } catch (e) {
      result = internalErrorResult(e);
    }
    let answered: unknown;
    try {
      let responding: Promise<unknown>;
      if (marks === null) {
        responding = services.invoke('mcp_respond', respondArgs(request.id, result));
      } else {
        marks.push(performance.now());
        const stages: number[] = [];
        const args = { ...respondArgs(request.id, result), stages };
        responding = services.invoke('mcp_respond', args);
        // The message is built synchronously: the stages are filled in before it is sent.
        marks.push(performance.now());
        for (let i = 1; i < marks.length; i++) stages.push(marks[i] - marks[i - 1]);
        stages.push(performance.timeOrigin + marks[0], performance.timeOrigin + marks[marks.length - 1]);
      }
      answered = await responding;
    } catch (e) {
      console.error('mcp_respond failed', e);
      return;
    }
    // The call's end comes back with the answer rather than as a script of its own.
    services.applyAnswered(answered);
  }

  // Listening comes first: the desktop shell sends tool calls to a new page once its tools are
  // registered, and their events must find the listener in place.
  const stop = await services.listen('mcp-request', (payload) => {
    void answer(payload);
  });
  try {
    await services.invoke('mcp_register_tools', { tools: toolDefinitions });
    // The start-up benchmark reads this mark.
    performance.mark('vd-tools-registered');
  } catch (e) {
    stop();
    throw e;
  }
  if (Object.keys(overrides).length === 0 && isHarness()) {
    hook.stop = stop;
    (globalThis as unknown as { __vdAgentBridge?: AgentBridgeTestHook }).__vdAgentBridge = hook;
  }
  return stop;
}
