/** A failed script run: its message and the console lines collected until then. */
export class ScriptError extends Error {
  readonly logs: string[];

  constructor(message: string, logs: string[] = []) {
    super(message);
    this.name = 'ScriptError';
    this.logs = logs;
  }
}
