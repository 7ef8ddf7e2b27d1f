// The page's one agent bridge, started by the entry beside the home screen's first reads (so its
// registration does not queue behind the rest) and handed to the root, which stops it.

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

/** Loads the tools' handlers ahead of the first call; the home screen asks for it once it has settled. */
export function preloadAgentTools(): void {
  import('./startMcpBridge')
    .then(({ loadToolHandlers }) => loadToolHandlers())
    .catch(() => undefined);
}
