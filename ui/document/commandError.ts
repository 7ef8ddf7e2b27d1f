// The error record of every refused edit command.

import { cutText } from './cutText';

/** Kinds of command failure. */
export type CommandErrorCode = 'not_found' | 'wrong_type' | 'constraint' | 'locked' | 'invalid_input';

/** A refused command: a code, a Japanese message and an optional hint for the agent. */
export class CommandError extends Error {
  readonly code: CommandErrorCode;
  readonly hint?: string;

  constructor(code: CommandErrorCode, message: string, hint?: string) {
    super(message);
    this.name = 'CommandError';
    this.code = code;
    if (hint !== undefined) this.hint = hint;
  }
}

/** What a failed batch reports: the error and the index of the failing command. */
export interface ErrorInfo {
  code: CommandErrorCode;
  message: string;
  hint?: string;
  commandIndex: number;
}

/** The report of any failure; anything but a CommandError becomes an internal `constraint`. */
export function toErrorInfo(error: unknown, commandIndex: number): ErrorInfo {
  if (error instanceof CommandError) {
    if (error.hint === undefined) return { code: error.code, message: error.message, commandIndex };
    return { code: error.code, message: error.message, hint: error.hint, commandIndex };
  }
  return { code: 'constraint', message: `内部エラー: ${failureText(error)}`, commandIndex };
}

function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  try {
    return String(error);
  } catch {
    return Object.prototype.toString.call(error);
  }
}

/** How many characters of an input an error text echoes; the rest is cut with "…". */
export const ECHO_LIMIT = 200;

/** An id, a name or a value echoed in an error text, cut to `ECHO_LIMIT` characters. */
export function cutEcho(value: string): string {
  return cutText(value, ECHO_LIMIT);
}

/** How many items of a list (ids, failed fields) an error text names; the rest is one "…". */
export const LISTED_ECHOES = 10;

/** The first `LISTED_ECHOES` of `items`, and "…" in place of any more. */
export function listedEchoes(items: readonly string[]): string[] {
  return items.length > LISTED_ECHOES ? [...items.slice(0, LISTED_ECHOES), '…'] : [...items];
}

/** An id, a name or a value echoed in an error text: in double quotes, cut to `ECHO_LIMIT` characters. */
export function quote(value: string): string {
  return `"${cutEcho(value)}"`;
}
