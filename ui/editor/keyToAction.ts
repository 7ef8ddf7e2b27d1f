// From a key press to an editor action, and the editor screen's routing of window key presses
// between the canvas's current tool and the actions.

import { isTypingTarget } from './canvas/isTypingTarget';
import { EDITOR_ACTIONS, type EditorAction, type KeyPress } from './editorActions';

/** The parts of a keyboard event the shortcuts read. */
export interface KeyInput {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  target?: EventTarget | null;
}

function pressOf(event: KeyInput): KeyPress {
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  return { key, code: event.code ?? '', shift: event.shiftKey, alt: event.altKey };
}

/**
 * The editor action of a key press, or null. With Ctrl or Meta only the command table counts;
 * without them Alt gives nothing, else the plain keys decide.
 */
export function keyToAction(event: KeyInput): EditorAction | null {
  const press = pressOf(event);
  const command = event.ctrlKey || event.metaKey;
  if (!command && event.altKey) return null;
  for (const entry of EDITOR_ACTIONS) {
    const test = command ? entry.commandKey : entry.plainKey;
    const action = test?.(press);
    if (action) return action;
  }
  return null;
}

/** What the editor screen's key routing works with. */
export interface KeyRouting {
  /** True while the sequence preview is open: the editor's shortcuts are off. */
  previewOpen: boolean;
  /** The canvas's key handling (the current tool), once the view is ready. */
  handleKey: ((key: string) => boolean) | null;
  /** Performs an action. */
  perform: (action: EditorAction) => void;
}

/**
 * Routes a window key press: keys typed into a field and every key while the sequence preview
 * is open are left alone; a key without Ctrl or Meta is offered to the canvas first; otherwise
 * its action, if any, is performed. The key's default is suppressed whenever it was used;
 * answers whether it was.
 */
export function routeEditorKey(event: KeyInput & { preventDefault(): void }, routing: KeyRouting): boolean {
  if (routing.previewOpen || isTypingTarget(event.target ?? null)) return false;
  if (!event.ctrlKey && !event.metaKey && routing.handleKey?.(event.key)) {
    event.preventDefault();
    return true;
  }
  const action = keyToAction(event);
  if (!action) return false;
  event.preventDefault();
  routing.perform(action);
  return true;
}
