import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../editor/errorText';
import { STATUS_SETTLE_MS, STATUS_TICK_MS } from './agentStatus';
import { applyStatusEvent, mcpStatusApi, type McpStatus, type McpStatusEvent } from './mcpStatusApi';

/** One view's subscription: the latest status, a failure text, the core's time now, and `replace` for answers. */
export interface McpStatusView {
  status: McpStatus | null;
  error: string | null;
  nowMs: number;
  replace(status: McpStatus): void;
}

/** What a view tells its subscription. */
export interface McpStatusOptions {
  /**
   * True when drawing `next` now would show nothing new; it is then drawn within
   * `STATUS_SETTLE_MS` instead of at the next frame.
   */
  unchanged?(next: McpStatus, nowMs: number): boolean;
}

/**
 * Follows the bridge status while the view is shown: asks once, listens to "mcp-status", and
 * redraws every few seconds so that relative times move. Times follow the core's clock.
 * A call's start and end arrive as changes to the kept status; a skipped record asks for the
 * whole status again. Announced statuses are drawn once per frame, the latest one: an agent's
 * calls announce two changes each, and drawing every one held back the calls themselves. A view
 * that says a change shows nothing new has it drawn later still: a frame per call, even one that
 * changes nothing on screen, kept the page's thread from the calls.
 */
export function useMcpStatus(options: McpStatusOptions = {}): McpStatusView {
  const optionsRef = useRef(options);
  optionsRef.current = options;
  const [status, setStatus] = useState<McpStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [, setTick] = useState(0);
  const offset = useRef(0);
  const alive = useRef(false);
  // The newest status shown or waiting to be drawn: announced changes are added to it.
  const latest = useRef<McpStatus | null>(null);

  // The announced status that waits for the next frame, with the clock offset at its arrival.
  const waiting = useRef<{ status: McpStatus; offset: number } | null>(null);

  const show = useCallback((next: McpStatus, nextOffset: number) => {
    offset.current = nextOffset;
    latest.current = next;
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
    let settle: ReturnType<typeof setTimeout> | null = null;
    let asking = false;
    const accept = (next: McpStatus) => {
      if (!gone) replace(next);
    };
    const fail = (failure: unknown) => {
      if (!gone) setError(errorText(failure));
    };
    // A later ask that fails leaves the kept status shown; the next skipped number asks again.
    const failFirst = (failure: unknown) => {
      if (latest.current === null) fail(failure);
    };
    const askAgain = () => {
      if (asking) return;
      asking = true;
      mcpStatusApi.get().then(accept, failFirst).finally(() => {
        asking = false;
      });
    };
    const announce = (event: McpStatusEvent) => {
      if (gone) return;
      const { status: next, missing } = applyStatusEvent(latest.current, event);
      if (missing) askAgain();
      if (next === null) return;
      latest.current = next;
      const nextOffset = next.nowMs - Date.now();
      waiting.current = { status: next, offset: nextOffset };
      const draw = () => {
        const drawn = waiting.current;
        waiting.current = null;
        if (drawn && !gone) show(drawn.status, drawn.offset);
      };
      if (frame === null && optionsRef.current.unchanged?.(next, Date.now() + nextOffset)) {
        settle ??= setTimeout(() => {
          settle = null;
          draw();
        }, STATUS_SETTLE_MS);
        return;
      }
      frame ??= requestAnimationFrame(() => {
        frame = null;
        draw();
      });
    };
    askAgain();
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
      if (settle !== null) clearTimeout(settle);
      waiting.current = null;
      latest.current = null;
    };
  }, [replace, show]);

  return { status, error, nowMs: Date.now() + offset.current, replace };
}
