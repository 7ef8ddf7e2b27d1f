import { useEffect, useRef, useState } from 'react';
import { errorText } from '../editor/errorText';
import { useOneAtATime } from '../shell/useOneAtATime';
import { agentState, agentStateLabels, lastContactText, relativeTime, type AgentState } from './agentStatus';
import { mcpStatusApi, type McpStatus } from './mcpStatusApi';
import { useMcpStatus } from './useMcpStatus';

/** How long the indicator stays busy after a call ends, so calls in a row keep one pulse going. */
export const BUSY_HOLD_MS = 500;

/** The indicator's tooltip lines: state, last contact, newest call, and what a click does. */
export function indicatorTooltip(status: McpStatus, nowMs: number, state: AgentState = agentState(status, nowMs)): string {
  const lines = [`Claude: ${agentStateLabels[state]}`];
  const contact = lastContactText(status, nowMs);
  if (contact !== null) lines.push(contact);
  const newest = status.recent[0];
  if (newest) lines.push(`最後の操作: ${newest.tool}（${relativeTime(newest.atMs, nowMs)}）`);
  lines.push(status.paused ? 'クリックで受け付けを再開' : 'クリックで受け付けを止める');
  return lines.join('\n');
}

/**
 * The state as the indicator shows it: busy stays for `BUSY_HOLD_MS` after the last call ended
 * while the agent stays connected, so a pulse is not restarted (and the button redrawn) for
 * every call of a series; paused and error show at once.
 */
function useHeldState(state: AgentState | null): AgentState | null {
  const [holding, setHolding] = useState(false);
  useEffect(() => {
    if (state === 'busy') {
      setHolding(true);
      return;
    }
    if (!holding) return;
    if (state !== 'connected' && state !== 'idle') {
      setHolding(false);
      return;
    }
    const timer = setTimeout(() => setHolding(false), BUSY_HOLD_MS);
    return () => clearTimeout(timer);
  }, [state, holding]);
  return holding && (state === 'connected' || state === 'idle') ? 'busy' : state;
}

/** Everything the button shows of a status in `state`. */
function buttonLook(status: McpStatus, nowMs: number, state: AgentState): string {
  return `${state}\n${status.paused}\n${indicatorTooltip(status, nowMs, state)}`;
}

/** The top bar's agent button: the summarised state; a click pauses or resumes the agent. */
export function AgentIndicator({ onError }: { onError(text: string): void }) {
  // What the button shows now: a change that would show the same (a call of a series, whose
  // end is held as busy anyway) waits instead of taking a frame.
  const shown = useRef<{ state: AgentState; look: string } | null>(null);
  const { status, nowMs, replace } = useMcpStatus({
    unchanged: (next, at) => {
      if (shown.current === null) return false;
      const raw = agentState(next, at);
      const state = shown.current.state === 'busy' && (raw === 'connected' || raw === 'idle') ? 'busy' : raw;
      return buttonLook(next, at, state) === shown.current.look;
    },
  });
  const once = useOneAtATime();
  const state = useHeldState(status === null ? null : agentState(status, nowMs));
  shown.current = status === null || state === null ? null : { state, look: buttonLook(status, nowMs, state) };
  if (status === null || state === null) return null;

  const toggle = async () => {
    const before = status;
    const offset = nowMs - Date.now();
    // The tooltip stays on screen under the pointer: it shows the state asked for at once, not the
    // one before the core's answer.
    replace({ ...before, paused: !before.paused, nowMs: Date.now() + offset });
    try {
      replace(await mcpStatusApi.setPaused(!before.paused));
    } catch (failure) {
      replace({ ...before, nowMs: Date.now() + offset });
      onError(`切り替えられませんでした: ${errorText(failure)}`);
    }
  };

  return (
    <button type="button" className={`claude-indicator ${state}`} title={indicatorTooltip(status, nowMs, state)} onClick={() => once(toggle)}>
      <span className="claude-dot" />
      Claude{status.paused && '（停止中）'}
    </button>
  );
}
