// Closing the desktop window: the shell asks first, every open editor saves its pending edits,
// then the page lets the window close (the shell closes it anyway after a few seconds).

import { flushAllEditors } from '../document/flushRegistry';
import { allowWindowClose, listenEvent, type UnlistenFn } from '../shell/bridge';

/** The event the shell sends when the user closes the window. */
export const CLOSE_REQUESTED_EVENT = 'close-requested';

/** What the close handling uses; the defaults are the real bridge and flush registry. */
export interface WindowCloseDeps {
  listen: (event: string, handler: () => void) => Promise<UnlistenFn>;
  flush: () => Promise<void>;
  allow: () => Promise<void>;
}

const realDeps: WindowCloseDeps = { listen: (event, handler) => listenEvent(event, handler), flush: flushAllEditors, allow: allowWindowClose };

/** Saves every editor, then lets the window close; a failed save is reported and the window closes all the same. */
export async function closeAfterSaving(deps: Pick<WindowCloseDeps, 'flush' | 'allow'> = realDeps): Promise<void> {
  try {
    await deps.flush();
  } catch (error) {
    console.error('the window closes with edits that could not be saved', error);
  }
  await deps.allow();
}

/** Answers the shell's close requests while installed; answers the function that removes it. */
export function installWindowCloseHandler(deps: WindowCloseDeps = realDeps): () => void {
  let unlisten: UnlistenFn | null = null;
  let removed = false;
  deps.listen(CLOSE_REQUESTED_EVENT, () => void closeAfterSaving(deps)).then(
    (stop) => {
      if (removed) stop();
      else unlisten = stop;
    },
    // Without a bridge (unit tests) no close request can come.
    () => undefined,
  );
  return () => {
    removed = true;
    unlisten?.();
  };
}
