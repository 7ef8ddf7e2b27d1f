// Placeholder of the run_script tool's body and of the script runner; the script runner's
// own module replaces this file.

import type { Document } from '../document/model';
import type { ScriptOutput, StoreToolContext } from './toolContext';
import type { ToolResult } from './toolTypes';

const NOT_READY = 'スクリプトの実行はまだ使えません';

/** run_script: runs the agent's script and applies its commands as one undo step. */
export async function runScriptTool(_context: StoreToolContext, _args: unknown): Promise<ToolResult> {
  throw new Error(NOT_READY);
}

/** Runs code in a fresh worker with a time limit; answers the emitted commands, result and logs. */
export function runScriptInWorker(_code: string, _doc: Document, _timeoutMs: number): Promise<ScriptOutput> {
  return Promise.reject(new Error(NOT_READY));
}
