// No change lands after the core has stopped waiting: a tool that changes the document checks
// the request's deadline right before its change is applied.

import type { EditorStore } from '../editor/editorStore';
import { errorResult, NOTHING_CHANGED_NOTE } from './toolResults';
import type { ToolResult } from './toolTypes';

/** How long after a request's arrival a tool may still change the document (the core waits 30 s). */
export const CHANGE_WINDOW_MS = 29_000;

/** Thrown instead of applying a change once the request's deadline has passed. */
export class TooLateError extends Error {
  constructor() {
    super('too late to change the document');
    this.name = 'TooLateError';
  }
}

/** The answer of a tool whose change came too late. */
export function tooLateResult(): ToolResult {
  return errorResult(
    `応答の待ち時間に間に合わないので、変更を適用しませんでした。${NOTHING_CHANGED_NOTE}`,
    'get_document で今の状態を確かめてから、変更を小さく分けてもう一度呼んでください',
  );
}

/** Rethrows the deadline's error so that a handler's own catch-all does not swallow it. */
export function rethrowIfTooLate(error: unknown): void {
  if (error instanceof TooLateError) throw error;
}

/** The store with every history change (execute, undo, redo) refused from `deadline` on. */
export function deadlineStore(store: EditorStore, deadline: number, now: () => number = Date.now): EditorStore {
  const check = () => {
    if (now() >= deadline) throw new TooLateError();
  };
  return {
    ...store,
    execute(commands, options) {
      check();
      return store.execute(commands, options);
    },
    undo() {
      check();
      return store.undo();
    },
    redo() {
      check();
      return store.redo();
    },
  };
}
