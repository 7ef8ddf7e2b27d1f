// The error every job builder throws for a request it cannot fulfil.

/** A refused export or print request: a Japanese message and an optional hint for the agent. */
export class ExportError extends Error {
  readonly hint?: string;

  constructor(message: string, hint?: string) {
    super(message);
    this.name = 'ExportError';
    if (hint !== undefined) this.hint = hint;
  }
}
