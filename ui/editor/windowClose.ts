// Closing the desktop window: the shell asks first, every open editor saves its pending edits,
// then the page lets the window close (the shell closes it anyway after a few seconds). When a
// save fails, the user decides whether to close and lose those edits or keep the window.

import { flushAllEditors } from '../document/flushRegistry';
import { allowWindowClose, ask, holdWindowClose, keepWindowOpen, listenEvent, type AskRequest, type UnlistenFn } from '../shell/bridge';

/** The event the shell sends when the user closes the window. */
export const CLOSE_REQUESTED_EVENT = 'close-requested';

export const UNSAVED_CLOSE_TITLE = '保存されていない変更';
export const UNSAVED_CLOSE_NOTE = '閉じると、保存されていない変更は失われます。';
export const CLOSE_ANYWAY_LABEL = '保存せずに閉じる';
export const KEEP_OPEN_LABEL = '閉じない';

/** What the close handling uses; the defaults are the real bridge and flush registry. */
export interface WindowCloseDeps {
  listen: (event: string, handler: () => void) => Promise<UnlistenFn>;
  flush: () => Promise<void>;
  /** Lets the window close; true when one closes (a page without a window of its own stays). */
  allow: () => Promise<boolean>;
  /** Stops the shell's time limit while the user decides; false when the close cannot wait. */
  hold: () => Promise<boolean>;
  ask: (message: string, options: Omit<AskRequest, 'message'>) => Promise<boolean>;
  keep: () => Promise<void>;
}

const realDeps: WindowCloseDeps = {
  listen: (event, handler) => listenEvent(event, handler),
  flush: flushAllEditors,
  allow: allowWindowClose,
  hold: holdWindowClose,
  ask,
  keep: keepWindowOpen,
};

// One close at a time: a second request while the user is being asked changes nothing.
let closing = false;
// From the start of a close until the window is kept, the agent's tools change nothing: the close
// saves what was done before it, and an agent must not be told of a change that then goes unsaved.
let windowClosing = false;

/** Whether the window is closing: agent tools must leave the documents alone. */
export function isWindowClosing(): boolean {
  return windowClosing;
}

/** Forgets a close that let the window go (tests start from a fresh window). */
export function resetWindowClosing(): void {
  windowClosing = false;
}

/** Saves every editor, then lets the window close; after a failed save only if the user says so. */
export async function closeAfterSaving(deps: Omit<WindowCloseDeps, 'listen'> = realDeps): Promise<void> {
  if (closing) return;
  closing = true;
  windowClosing = true;
  let closes = false;
  try {
    if (!(await savedOrDiscarded(deps))) {
      await deps.keep();
      return;
    }
    closes = await deps.allow();
  } finally {
    closing = false;
    if (!closes) windowClosing = false;
  }
}

async function savedOrDiscarded(deps: Omit<WindowCloseDeps, 'listen'>): Promise<boolean> {
  try {
    await deps.flush();
    return true;
  } catch (error) {
    const cause = error instanceof Error ? error.message : String(error);
    if (!(await deps.hold().catch(() => false))) {
      console.error('the window closes with edits that could not be saved', cause);
      return true;
    }
    try {
      return await deps.ask(`${cause}\n${UNSAVED_CLOSE_NOTE}`, { title: UNSAVED_CLOSE_TITLE, kind: 'warning', okLabel: CLOSE_ANYWAY_LABEL, cancelLabel: KEEP_OPEN_LABEL });
    } catch (askError) {
      // Without a question the window must still be closable.
      console.error('the window closes with edits that could not be saved', cause, askError);
      return true;
    }
  }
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
