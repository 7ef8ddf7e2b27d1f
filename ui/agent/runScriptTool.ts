// run_script: the agent's script runs in a worker on a copy of the document, and the commands it
// emitted are applied afterwards, as one batch, to the document of that later moment.

import { fontsNeededByBatch } from './batchFonts';
import { parseArguments } from './parseArguments';
import { ScriptError } from './scriptError';
import { DEFAULT_SCRIPT_TIMEOUT_MS, MAX_SCRIPT_TIMEOUT_MS } from './scriptLimits';
import type { ScriptOutput } from './scriptSandbox';
import type { StoreToolContext } from './toolContext';
import { commandFailureResult, failedValueResult, failureText, NOTHING_CHANGED_NOTE, valueResult } from './toolResults';
import { runScriptArgs } from './toolSchemas';
import type { ToolResult } from './toolTypes';

function scriptFailureResult(error: unknown): ToolResult {
  const logs = error instanceof ScriptError && error.logs.length > 0 ? { logs: error.logs } : {};
  return failedValueResult({ ok: false, error: failureText(error), ...logs, note: NOTHING_CHANGED_NOTE });
}

/** run_script: runs the agent's script and applies what it emitted as one undo step; a run without commands only reads. */
export async function runScriptTool(context: StoreToolContext, args: unknown): Promise<ToolResult> {
  const { code, timeoutMs } = parseArguments(runScriptArgs, args);
  const limit = Math.min(timeoutMs ?? DEFAULT_SCRIPT_TIMEOUT_MS, MAX_SCRIPT_TIMEOUT_MS);
  let output: ScriptOutput;
  try {
    output = await context.runScript(code, context.store.getState().history.present, limit);
  } catch (error) {
    return scriptFailureResult(error);
  }
  const { commands, result, logs } = output;
  if (commands.length === 0) return valueResult({ ok: true, commandCount: 0, result, logs });

  // The user may have edited while the script ran: the batch goes to the document of now.
  const notices = await context.ensureFonts(fontsNeededByBatch(context.store.getState().history.present, commands));
  const applied = await context.store.execute(commands);
  if (!applied.ok) return commandFailureResult(applied.error, { commandCount: commands.length, logs });
  return valueResult({
    ok: true,
    commandCount: commands.length,
    createdIds: applied.createdIds,
    result,
    logs,
    ...(notices.length > 0 ? { warnings: notices } : {}),
  });
}
