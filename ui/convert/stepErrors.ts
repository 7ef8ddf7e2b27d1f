// The errors of the two image steps and the texts the editor shows for any failure of them.

/** A failure of tracing itself (not of the core), with an optional hint for the agent. */
export class TraceError extends Error {
  readonly hint?: string;

  constructor(message: string, hint?: string) {
    super(message);
    this.name = 'TraceError';
    if (hint !== undefined) this.hint = hint;
  }
}

/** A failure of background removal itself (not of the core), with an optional hint. */
export class BackgroundError extends Error {
  readonly hint?: string;

  constructor(message: string, hint?: string) {
    super(message);
    this.name = 'BackgroundError';
    if (hint !== undefined) this.hint = hint;
  }
}

function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function withHint(error: { message: string; hint?: string }): string {
  return error.hint === undefined ? error.message : `${error.message} — ${error.hint}`;
}

/** A failed trace as the editor shows it: the step's error with its hint, else the failure after a prefix. */
export function traceErrorText(error: unknown): string {
  return error instanceof TraceError ? withHint(error) : `トレースできませんでした: ${failureText(error)}`;
}

/** A failed background removal as the editor shows it (the core's refusal after the prefix). */
export function backgroundErrorText(error: unknown): string {
  return error instanceof BackgroundError ? withHint(error) : `背景を消せませんでした: ${failureText(error)}`;
}
