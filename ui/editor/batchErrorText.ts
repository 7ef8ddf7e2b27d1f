import type { ErrorInfo } from '../document/commandError';

/** A refused batch as the user reads it: the message, then " — " and the hint when there is one. */
export function batchErrorText(error: Pick<ErrorInfo, 'message' | 'hint'>): string {
  return error.hint === undefined ? error.message : `${error.message} — ${error.hint}`;
}
