// The page's one agent bridge, started by the entry beside the home screen's first reads (so its
// registration does not queue behind the rest) and handed to the root, which stops it.

import { mcpStatusApi } from './mcpStatusApi';

let started: Promise<() => void> | null = null;

/** Starts the bridge once; resolves with the function that stops it, after which a call starts it anew. */
export function startAgentBridge(): Promise<() => void> {
  if (started) return started;
  // The start-up benchmark reads these marks: the bridge asked for, its code evaluated.
  performance.mark('vd-bridge-start');
  const current: Promise<() => void> = import('./startMcpBridge')
    .then(({ startMcpBridge }) => {
      performance.mark('vd-bridge-evaluated');
      return startMcpBridge();
    })
    .then(
      (stop) => () => {
        if (started === current) started = null;
        stop();
      },
      (error: unknown) => {
        // A failed start is tried again by the next caller.
        if (started === current) started = null;
        throw error;
      },
    );
  started = current;
  return current;
}

/** Loads the tools' handlers ahead of the first call. */
export function preloadAgentTools(): void {
  import('./startMcpBridge')
    .then(({ loadToolHandlers }) => loadToolHandlers())
    .catch(() => undefined);
}

/**
 * Loads the tools' handlers once an agent has connected, at once when one already has: they hold
 * several megabytes that a window no agent talks to does not need, and an agent's first call
 * comes after its connection, its session's start and the tools' listing.
 */
export function preloadAgentToolsOnConnect(status: Pick<typeof mcpStatusApi, 'get' | 'subscribe'> = mcpStatusApi, preload = preloadAgentTools): void {
  let done = false;
  let stop: (() => void) | null = null;
  const seen = (event: { sessions?: unknown } | null) => {
    if (done || !Array.isArray(event?.sessions) || event.sessions.length === 0) return;
    done = true;
    stop?.();
    preload();
  };
  status.subscribe(seen).then(
    (unlisten) => {
      if (done) unlisten();
      else stop = unlisten;
    },
    () => undefined,
  );
  status.get().then(seen, () => undefined);
}
