// The editor's short messages: one at a time, each replacing the one before and disappearing
// after a while; errors stay shorter than information.

import { useCallback, useEffect, useRef, useState } from 'react';

/** A message shown as a toast. */
export interface Toast {
  text: string;
  kind: 'info' | 'error';
}

/** How long a toast stays, by kind. */
export const TOAST_DURATIONS_MS: Readonly<Record<Toast['kind'], number>> = { info: 6000, error: 4000 };

/** The current toast and the function that shows one; `initial` (the opening notice) starts its timer at mount. */
export function useToast(initial: Toast | null = null): [Toast | null, (toast: Toast) => void] {
  const [toast, setToast] = useState<Toast | null>(initial);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const show = useCallback((next: Toast) => {
    if (timer.current !== null) clearTimeout(timer.current);
    setToast(next);
    timer.current = setTimeout(() => {
      timer.current = null;
      setToast(null);
    }, TOAST_DURATIONS_MS[next.kind]);
  }, []);

  useEffect(() => {
    if (initial !== null) show(initial);
    return () => {
      if (timer.current !== null) clearTimeout(timer.current);
    };
    // The opening notice is shown once, at mount.
  }, []);

  return [toast, show];
}

/** The toast box: a status for information, an alert for errors. */
export function ToastView({ toast }: { toast: Toast | null }) {
  if (toast === null) return null;
  return (
    <div className={`toast ${toast.kind}`} role={toast.kind === 'info' ? 'status' : 'alert'}>
      {toast.text}
    </div>
  );
}
