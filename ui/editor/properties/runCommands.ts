// The one way the properties panel edits: a batch on the store, a refusal reported as text.

import type { HistoryResult } from '../../document/history';
import { batchErrorText } from '../batchErrorText';
import type { EditorStore, ExecuteOptions } from '../editorStore';

/** Runs a batch of commands as one undo step; answers the store's result. */
export type RunCommands = (commands: readonly unknown[], options?: ExecuteOptions) => HistoryResult;

/** A runner on the store that reports a refused batch's message and hint through `onError`. */
export function runCommands(store: EditorStore, onError: (text: string) => void): RunCommands {
  return (commands, options) => {
    const result = store.execute(commands, options);
    if (!result.ok) onError(batchErrorText(result.error));
    return result;
  };
}
