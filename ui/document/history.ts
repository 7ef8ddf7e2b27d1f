// Undo history: one step per batch that answers a new document.

import { applyCommands } from './applyCommands';
import type { ErrorInfo } from './commandError';
import { randomIdEnv, type CommandEnv } from './commandEnv';
import type { Document, Id } from './model';

/** At most this many earlier documents are kept. */
export const HISTORY_LIMIT = 200;

/** Earlier documents (oldest first), the current one, and undone ones (next first). */
export interface History {
  past: Document[];
  present: Document;
  future: Document[];
}

/** The answer of `applyToHistory`; a failure carries the history given, unchanged. */
export type HistoryResult =
  | { ok: true; history: History; createdIds: Id[] }
  | { ok: false; history: History; error: ErrorInfo };

/** A history holding only `doc`. */
export function createHistory(doc: Document): History {
  return { past: [], present: doc, future: [] };
}

/** Applies a batch to the present document; a batch that answers the same document records no step. */
export function applyToHistory(history: History, commands: readonly unknown[], env: CommandEnv = randomIdEnv): HistoryResult {
  const result = applyCommands(history.present, commands, env);
  if (!result.ok) return { ok: false, history, error: result.error };
  if (result.doc === history.present) return { ok: true, history, createdIds: result.createdIds };
  const past = [...history.past, history.present].slice(-HISTORY_LIMIT);
  return { ok: true, history: { past, present: result.doc, future: [] }, createdIds: result.createdIds };
}

/** True when there is a step to undo. */
export function canUndo(history: History): boolean {
  return history.past.length > 0;
}

/** True when there is a step to redo. */
export function canRedo(history: History): boolean {
  return history.future.length > 0;
}

/** The history one step back; the same history when there is nothing to undo. */
export function undoHistory(history: History): History {
  if (history.past.length === 0) return history;
  return {
    past: history.past.slice(0, -1),
    present: history.past[history.past.length - 1],
    future: [history.present, ...history.future],
  };
}

/** The history one step forward; the same history when there is nothing to redo. */
export function redoHistory(history: History): History {
  if (history.future.length === 0) return history;
  return {
    past: [...history.past, history.present],
    present: history.future[0],
    future: history.future.slice(1),
  };
}
