// No change lands unless the core lets it. Every change is worked out first; right before it is
// committed the page asks the core to grant its call (`mcp_grant`), which it does only while the
// call is neither answered nor cancelled, and from then on the core waits for this answer. The
// commit follows the grant's answer at once, with nothing awaited in between, so a call the agent
// was told had failed, or that its client cancelled, changes nothing. Nor does a change land while
// the window closes, when it would be answered as done and lost with the window.

import type { EditorStore, ExecuteOptions } from '../editor/editorStore';
import type { HistoryResult } from '../document/history';
import { isWindowClosing } from '../editor/windowClose';
import { failedValueResult, NOTHING_CHANGED_NOTE } from './toolResults';
import type { ToolResult } from './toolTypes';

/** What the core answers when the page does not answer in time; a page refused its grant says the same. */
export const NOT_RESPONDING_TEXT = 'アプリが 30 秒以内に答えられませんでした（処理に時間がかかっているか、アプリが止まっています）';

/** Thrown instead of committing a change the core did not grant. */
export class TooLateError extends Error {
  constructor() {
    super('the core did not grant the change');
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

/** The answer of a tool whose change was not granted: the core's own timeout text, and that nothing changed. */
export function tooLateResult(): ToolResult {
  return failedValueResult({
    error: NOT_RESPONDING_TEXT,
    hint: 'get_document で今の状態を確かめてから、変更を小さく分けてもう一度呼んでください',
    note: NOTHING_CHANGED_NOTE,
  });
}

/** Rethrows a refused grant so that a handler's own catch-all does not swallow it. */
export function rethrowIfTooLate(error: unknown): void {
  if (error instanceof TooLateError) throw error;
}

/** Throws `ClosingError` while the window closes. */
export function checkClosing(closing: () => boolean = isWindowClosing): void {
  if (closing()) throw new ClosingError();
}

/**
 * Asks the core for leave to commit the call's change: resolves when granted (again and again
 * for one call), throws `TooLateError` when refused and `ClosingError` while the window closes.
 * Its caller commits in the same turn as the resolution.
 */
export type GrantChange = () => Promise<void>;

/** The grant of call `id` through the bridge's `invoke`. */
export function requestGrant(invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>, id: number, closing: () => boolean = isWindowClosing): GrantChange {
  return async () => {
    checkClosing(closing);
    if ((await invoke('mcp_grant', { id })) !== true) throw new TooLateError();
    checkClosing(closing);
  };
}

/** An editor store whose history changes each wait for the call's grant. */
export interface AgentStore extends Omit<EditorStore, 'execute' | 'undo' | 'redo'> {
  execute(commands: readonly unknown[], options?: ExecuteOptions): Promise<HistoryResult>;
  undo(): Promise<boolean>;
  redo(): Promise<boolean>;
}

/**
 * The store with every history change granted first. A batch is worked out in full, then the grant
 * is asked for and the batch committed as soon as it comes; a batch refused leaves the state as it was.
 */
export function grantedStore(store: EditorStore, grant: GrantChange): AgentStore {
  return {
    ...store,
    async execute(commands, options = {}) {
      let commit: (() => boolean) | null = null;
      const result = store.execute(commands, { ...options, deferCommit: (c) => (commit = c) });
      if (!result.ok || commit === null) return result;
      await grant();
      // The user edited during the grant's trip: the batch is worked out again on their edit, at once.
      return (commit as () => boolean)() ? result : store.execute(commands, options);
    },
    async undo() {
      if (store.getState().history.past.length === 0) return false;
      await grant();
      return store.undo();
    },
    async redo() {
      if (store.getState().history.future.length === 0) return false;
      await grant();
      return store.redo();
    },
  };
}
