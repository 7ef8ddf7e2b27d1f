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
 */
export function useMcpStatus(): McpStatusView {
  const [status, setStatus] = useState<McpStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [, setTick] = useState(0);
  const offset = useRef(0);
  const alive = useRef(false);

  const replace = useCallback((next: McpStatus) => {
    if (!alive.current) return;
    offset.current = next.nowMs - Date.now();
    setStatus(next);
  }, []);

  useEffect(() => {
    let gone = false;
    alive.current = true;
    let stop: (() => void) | null = null;
    const accept = (next: McpStatus) => {
      if (!gone) replace(next);
    };
    const fail = (failure: unknown) => {
      if (!gone) setError(errorText(failure));
    };
    mcpStatusApi.get().then(accept, fail);
    mcpStatusApi.subscribe(accept).then((unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    }, fail);
    const timer = setInterval(() => setTick((tick) => tick + 1), STATUS_TICK_MS);
    return () => {
      gone = true;
      alive.current = false;
      stop?.();
      clearInterval(timer);
    };
  }, [replace]);

  return { status, error, nowMs: Date.now() + offset.current, replace };
}
