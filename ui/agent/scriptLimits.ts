// Limits of one agent script run, shared by the tool, the host and the worker.

/** At most this many commands per run. */
export const SCRIPT_COMMAND_LIMIT = 10_000;

/** At most this many console lines per run; later calls are ignored. */
export const SCRIPT_LOG_LIMIT = 200;

/** The time limit when the agent names none. */
export const DEFAULT_SCRIPT_TIMEOUT_MS = 5_000;

/** The shortest time limit an agent may ask for. */
export const MIN_SCRIPT_TIMEOUT_MS = 100;

/** The longest time limit, also the core's wait for a tool's answer. */
export const MAX_SCRIPT_TIMEOUT_MS = 30_000;

/** The text of a run that emitted more than the limit. */
export const TOO_MANY_COMMANDS_TEXT = `コマンドが多すぎます（${SCRIPT_COMMAND_LIMIT} 個まで）`;
