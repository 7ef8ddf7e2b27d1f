// The strict check of a tool's arguments against its runtime schema.

import type { z } from 'zod';
import { listedEchoes, LISTED_ECHOES } from '../document/commandError';
import { cutText } from './cutText';
import { ECHO_LIMIT } from './toolResults';

/** Arguments that do not fit the tool's runtime schema; the message lists every issue. */
export class ArgumentError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'ArgumentError';
  }
}

/**
 * The parsed arguments (defaults and trimming applied); null or absent arguments count as
 * an empty object. Throws ArgumentError "引数が正しくありません: " with "path: message" items.
 */
export function parseArguments<S extends z.ZodType>(schema: S, args: unknown): z.output<S> {
  const parsed = schema.safeParse(args ?? {});
  if (parsed.success) return parsed.data;
  const issues = parsed.error.issues.slice(0, LISTED_ECHOES + 1).map((issue) => {
    const path = issue.path.length === 0 ? '(root)' : issue.path.map(String).join('.');
    // A key or value named in the issue comes from the agent and may be of any length.
    return `${cutText(path, ECHO_LIMIT)}: ${cutText(issue.message, ECHO_LIMIT)}`;
  });
  throw new ArgumentError(`引数が正しくありません: ${listedEchoes(issues).join('; ')}`);
}
