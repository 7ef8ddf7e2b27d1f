// Building tool answers: the JSON text item, error answers and the report of a refused batch.

import { ECHO_LIMIT, type ErrorInfo } from '../document/commandError';
import { cutText } from './cutText';
import type { ToolContent, ToolResult } from './toolTypes';

/** What every failed change tells the agent: the document is as it was. */
export const NOTHING_CHANGED_NOTE = '何も変更されていません';

/** A text item: a string unchanged, any other value as JSON indented by two spaces. */
export function textContent(value: unknown): ToolContent {
  return { type: 'text', text: typeof value === 'string' ? value : JSON.stringify(value, null, 2) };
}

/** A successful answer holding one value as JSON text. */
export function valueResult(value: unknown): ToolResult {
  return { content: [textContent(value)] };
}

/** A failed answer holding {error, hint} (or {error} without a hint). */
export function errorResult(error: string, hint?: string): ToolResult {
  return { content: [textContent(hint === undefined ? { error } : { error, hint })], isError: true };
}

/** A failed answer holding any value as JSON text. */
export function failedValueResult(value: unknown): ToolResult {
  return { content: [textContent(value)], isError: true };
}

/** The answer to a refused batch: the CommandError fields, `extra` after them, and the note. */
export function commandFailureResult(error: ErrorInfo, extra: Record<string, unknown> = {}): ToolResult {
  const hint = error.hint === undefined ? {} : { hint: error.hint };
  return failedValueResult({
    ok: false,
    code: error.code,
    message: error.message,
    ...hint,
    commandIndex: error.commandIndex,
    ...extra,
    note: NOTHING_CHANGED_NOTE,
  });
}

/** An error's message, or any other thrown value (a core error text, say) as text. */
export function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

export { ECHO_LIMIT } from '../document/commandError';

/** An input echoed in an error text: in double quotes, cut to `ECHO_LIMIT` characters. */
export function quoted(value: string): string {
  return `"${cutText(value, ECHO_LIMIT)}"`;
}

/** `message` (a failure text from elsewhere) with every long input it echoes cut. */
export function cutEchoes(message: string, inputs: readonly (string | undefined)[]): string {
  let text = message;
  for (const input of inputs) {
    if (input !== undefined && input.length > ECHO_LIMIT) text = text.split(input).join(cutText(input, ECHO_LIMIT));
  }
  return text;
}
