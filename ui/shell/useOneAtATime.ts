import { useCallback, useRef } from 'react';

/**
 * A runner for a button's asynchronous job that ignores further presses until the job ends. The
 * flag is set within the press itself: a second click can arrive before React has re-rendered the
 * button as disabled, so state or the disabled attribute alone would let it through.
 */
export function useOneAtATime(): (job: () => Promise<unknown> | void) => void {
  const running = useRef(false);
  return useCallback((job) => {
    if (running.current) return;
    running.current = true;
    let settled: Promise<unknown>;
    try {
      settled = Promise.resolve(job());
    } catch (error) {
      settled = Promise.reject(error);
    }
    // The job reports its own failures; this only frees the button again.
    settled
      .catch((error: unknown) => console.error(error))
      .finally(() => {
        running.current = false;
      });
  }, []);
}
