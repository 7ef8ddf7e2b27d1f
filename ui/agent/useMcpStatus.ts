import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../editor/errorText';
import { STATUS_TICK_MS } from './agentStatus';
import { mcpStatusApi, type McpStatus } from './mcpStatusApi';

/** One view's subscription: the latest status, a failure text, the core's time now, and `replace` for answers. */
export interface McpStatusView {
  status: McpStatus | null;
  error: string | null;
  nowMs: number;
  replace(status: McpStatus): void;
}

/**
 * Follows the bridge status while the view is shown: asks once, listens to "mcp-status", and
 * redraws every few seconds so that relative times move. Times follow the core's clock.
 * Announced statuses are drawn once per frame, the latest one: an agent's calls announce two
 * statuses each, and drawing every one held back the calls themselves.
 */
export function useMcpStatus(): McpStatusView {
  const [status, setStatus] = useState<McpStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [, setTick] = useState(0);
  const offset = useRef(0);
  const alive = useRef(false);

  // The announced status that waits for the next frame, with the clock offset at its arrival.
  const waiting = useRef<{ status: McpStatus; offset: number } | null>(null);

  const show = useCallback((next: McpStatus, nextOffset: number) => {
    offset.current = nextOffset;
    setStatus(next);
  }, []);

  const replace = useCallback(
    (next: McpStatus) => {
      if (!alive.current) return;
      // An answer is at least as new as any status still waiting.
      waiting.current = null;
      show(next, next.nowMs - Date.now());
    },
    [show],
  );

  useEffect(() => {
    let gone = false;
    alive.current = true;
    let stop: (() => void) | null = null;
    let frame: number | null = null;
    const accept = (next: McpStatus) => {
      if (!gone) replace(next);
    };
    const announce = (next: McpStatus) => {
      if (gone) return;
      waiting.current = { status: next, offset: next.nowMs - Date.now() };
      frame ??= requestAnimationFrame(() => {
        frame = null;
        const latest = waiting.current;
        waiting.current = null;
        if (latest && !gone) show(latest.status, latest.offset);
      });
    };
    const fail = (failure: unknown) => {
      if (!gone) setError(errorText(failure));
    };
    mcpStatusApi.get().then(accept, fail);
    mcpStatusApi.subscribe(announce).then((unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    }, fail);
    const timer = setInterval(() => setTick((tick) => tick + 1), STATUS_TICK_MS);
    return () => {
      gone = true;
      alive.current = false;
      stop?.();
      clearInterval(timer);
      if (frame !== null) cancelAnimationFrame(frame);
      waiting.current = null;
    };
  }, [replace, show]);

  return { status, error, nowMs: Date.now() + offset.current, replace };
}
