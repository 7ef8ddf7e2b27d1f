// The page's one agent bridge, started by the entry before the home screen's reads go out (so its
// registration does not queue behind them) and handed to the root, which stops it.

let started: Promise<() => void> | null = null;

/** Starts the bridge once; resolves with the function that stops it, after which a call starts it anew. */
export function startAgentBridge(): Promise<() => void> {
  if (started) return started;
  const current: Promise<() => void> = import('./startMcpBridge')
    .then(({ startMcpBridge }) => startMcpBridge())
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
