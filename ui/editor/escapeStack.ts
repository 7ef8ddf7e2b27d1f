// Escape closes only the topmost of the open menu, dialogs and sequence preview: each registers
// while open, and the last one opened is the one closed.

import { useEffect, useRef } from 'react';

const closers: (() => void)[] = [];

// Captured on the window before any other key handling, so the layers below (the preview under a
// dialog, the canvas's own Escape) never see the key.
function onKeyDown(event: KeyboardEvent): void {
  if (event.key !== 'Escape' || closers.length === 0) return;
  event.preventDefault();
  event.stopPropagation();
  closers[closers.length - 1]();
}

/** Puts `close` on top of the Escape stack; answers the function that takes it off. */
export function pushEscapeCloser(close: () => void): () => void {
  if (closers.length === 0) window.addEventListener('keydown', onKeyDown, true);
  closers.push(close);
  return () => {
    const index = closers.lastIndexOf(close);
    if (index >= 0) closers.splice(index, 1);
    if (closers.length === 0) window.removeEventListener('keydown', onKeyDown, true);
  };
}

/** While `open`, Escape calls the latest `close` when this layer is the topmost. */
export function useEscapeToClose(open: boolean, close: () => void): void {
  const latest = useRef(close);
  latest.current = close;
  useEffect(() => {
    if (!open) return undefined;
    return pushEscapeCloser(() => latest.current());
  }, [open]);
}
