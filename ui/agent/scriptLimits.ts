// Limits of one agent script run, shared by the tool, the host and the worker.

/** At most this many commands per run. */
export const SCRIPT_COMMAND_LIMIT = 10_000;

/** At most this many console lines per run; past it, the last kept entry says how many were left out. */
export const SCRIPT_LOG_LIMIT = 200;

/** The last log entry of a run that logged more than the limit: `omitted` lines were not kept. */
export function omittedLinesText(omitted: number): string {
  return `（ほかに ${omitted} 行を省略しました）`;
}

/** The time limit when the agent names none. */
export const DEFAULT_SCRIPT_TIMEOUT_MS = 5_000;

/** The shortest time limit an agent may ask for. */
export const MIN_SCRIPT_TIMEOUT_MS = 100;

/** The largest time limit an agent may name; anything above the run limit is treated as it. */
export const MAX_ASKED_SCRIPT_TIMEOUT_MS = 30_000;

/** The longest a script runs: well inside the core's 30 s wait, so that its commands can still land. */
export const MAX_SCRIPT_TIMEOUT_MS = 25_000;

/** The text of a run that emitted more than the limit. */
export const TOO_MANY_COMMANDS_TEXT = `コマンドが多すぎます（${SCRIPT_COMMAND_LIMIT} 個まで）`;

/** Each console line is cut after this many characters, with "…". */
export const SCRIPT_LOG_LINE_LIMIT = 2_000;

/** The returned value, as JSON text in UTF-8, is at most this many bytes. */
export const SCRIPT_RESULT_LIMIT_BYTES = 1024 * 1024;

/** A whole reply (commands, result and lines), as JSON text in UTF-8, is at most this many bytes. */
export const SCRIPT_REPLY_LIMIT_BYTES = 16 * 1024 * 1024;

/** The text of a run whose returned value is larger than its limit. */
export const RESULT_TOO_LARGE_TEXT = 'スクリプトの結果が大きすぎます（1 MiB まで）';

/** The text of a run whose whole reply is larger than its limit. */
export const REPLY_TOO_LARGE_TEXT = 'スクリプトの出力が大きすぎます（16 MiB まで）';
