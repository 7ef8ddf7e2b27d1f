// No change lands after the core has stopped waiting. Every change is worked out first and
// committed only if the request's deadline has not passed by then, so a slow batch, file write or
// document switch cannot land after the agent was told that the call failed. Nor does one land
// while the window closes, when it would be answered as done and lost with the window.

import type { EditorStore } from '../editor/editorStore';
import { isWindowClosing } from '../editor/windowClose';
import { failedValueResult, NOTHING_CHANGED_NOTE } from './toolResults';
import type { ToolResult } from './toolTypes';

/** How long after the core sent a request a tool may still change the document (the core waits 30 s). */
export const CHANGE_WINDOW_MS = 29_000;

/** What the core answers when the page does not answer in time; a late page says the same. */
export const NOT_RESPONDING_TEXT = 'アプリが 30 秒以内に応答しませんでした。アプリが起動しているか確認してください';

/** Thrown instead of committing a change once the request's deadline has passed. */
export class TooLateError extends Error {
  constructor() {
    super('too late to change the document');
    this.name = 'TooLateError';
  }
}

/** Thrown instead of committing a change while the window closes (its last save has begun). */
export class ClosingError extends TooLateError {
  constructor() {
    super();
    this.message = 'the window is closing';
    this.name = 'ClosingError';
  }
}

export const CLOSING_TEXT = 'アプリを閉じているところです';

/** The answer of a tool whose change came while the window closes. */
export function closingResult(): ToolResult {
  return failedValueResult({
    error: CLOSING_TEXT,
    hint: 'アプリがまた開かれてから、get_document で今の状態を確かめてもう一度呼んでください',
    note: NOTHING_CHANGED_NOTE,
  });
}

/** The answer of a tool whose change came too late: the core's own timeout text, and that nothing changed. */
export function tooLateResult(): ToolResult {
  return failedValueResult({
    error: NOT_RESPONDING_TEXT,
    hint: 'get_document で今の状態を確かめてから、変更を小さく分けてもう一度呼んでください',
    note: NOTHING_CHANGED_NOTE,
  });
}

/** Rethrows the deadline's error so that a handler's own catch-all does not swallow it. */
export function rethrowIfTooLate(error: unknown): void {
  if (error instanceof TooLateError) throw error;
}

/**
 * Throws `TooLateError` from `deadline` (epoch ms) on, and `ClosingError` while the window closes;
 * called right before a change is committed.
 */
export function checkDeadline(deadline: number, now: () => number = Date.now, closing: () => boolean = isWindowClosing): void {
  if (closing()) throw new ClosingError();
  if (now() >= deadline) throw new TooLateError();
}

function finiteNumber(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

/**
 * The deadline of one request (epoch ms): the core's own `deadline` when it sends one, else its
 * send time plus the change window, else the page's receipt time plus `fallbackWindowMs`.
 */
export function requestDeadline(payload: unknown, receivedAt: number, fallbackWindowMs: number = CHANGE_WINDOW_MS): number {
  const fields = (typeof payload === 'object' && payload !== null ? payload : {}) as { deadline?: unknown; sentAt?: unknown };
  const deadline = finiteNumber(fields.deadline);
  if (deadline !== null) return deadline;
  const sentAt = finiteNumber(fields.sentAt);
  if (sentAt !== null) return sentAt + CHANGE_WINDOW_MS;
  return receivedAt + fallbackWindowMs;
}

/**
 * The store with every history change refused from `deadline` on. A batch is computed in full
 * and checked just before it replaces the state, so a slow batch is dropped rather than landing late.
 */
export function deadlineStore(store: EditorStore, deadline: number, now: () => number = Date.now): EditorStore {
  const check = () => checkDeadline(deadline, now);
  return {
    ...store,
    execute(commands, options = {}) {
      const before = options.beforeCommit;
      return store.execute(commands, {
        ...options,
        beforeCommit: () => {
          before?.();
          check();
        },
      });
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
