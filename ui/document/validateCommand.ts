// Checking one command against the schema, with every failure in one message.

import type { z } from 'zod';
import { CommandError, cutEcho, listedEchoes, LISTED_ECHOES } from './commandError';
import { commandSchema, type EditCommand } from './commandSchema';

const INVALID = 'Invalid input';

interface Failure {
  path: PropertyKey[];
  message: string;
}

/** The normalised command, or `invalid_input` listing every failed rule as "path: message". */
export function validateCommand(value: unknown): EditCommand {
  const result = parsed(value) ?? parsed(withListsCut(value));
  if (result === null) throw new CommandError('invalid_input', 'コマンドの形式が正しくありません');
  if (result.success) return withoutUndefined(result.data) as EditCommand;
  const failures: Failure[] = [];
  collectFailures(result.error.issues, [], failures);
  // A key named in a failure comes from the caller and may be of any length.
  const text = failures.slice(0, LISTED_ECHOES + 1).map((f) => `${f.path.length > 0 ? cutEcho(f.path.map(String).join('.')) : '(root)'}: ${cutEcho(f.message)}`);
  throw new CommandError('invalid_input', `コマンドの形式が正しくありません: ${listedEchoes(text).join('; ')}`);
}

// The schema library gathers an element's failures into its parent's by spreading them as call
// arguments, so tens of thousands of bad entries in one list exceed the engine's stack.
function parsed(value: unknown): ReturnType<typeof commandSchema.safeParse> | null {
  try {
    return commandSchema.safeParse(value, { error: () => INVALID });
  } catch (error) {
    if (error instanceof RangeError) return null;
    throw error;
  }
}

// Such a command is refused all the same; its first entries name the failures at their own paths.
const CUT_LIST = 100;

function withListsCut(value: unknown): unknown {
  if (Array.isArray(value)) return value.slice(0, CUT_LIST).map(withListsCut);
  if (typeof value !== 'object' || value === null) return value;
  const out: Record<string, unknown> = {};
  for (const [key, entry] of Object.entries(value)) out[key] = withListsCut(entry);
  return out;
}

// A union that fails reports the failures of the one alternative whose kind matches the value
// (a colour text or a gradient object for a paint); when none or several match, "Invalid input".
function collectFailures(issues: readonly z.core.$ZodIssue[], base: PropertyKey[], out: Failure[]): void {
  for (const issue of issues) {
    const path = [...base, ...issue.path];
    if (issue.code === 'invalid_union' && issue.errors.length > 0) {
      const matching = issue.errors.filter((option) => !isKindMismatch(option));
      if (matching.length === 1) collectFailures(matching[0], path, out);
      else out.push({ path, message: INVALID });
      continue;
    }
    out.push({ path, message: issue.message });
  }
}

function isKindMismatch(option: readonly z.core.$ZodIssue[]): boolean {
  return option.length === 1 && option[0].code === 'invalid_type' && option[0].path.length === 0;
}

// Script callers may pass `undefined` for an optional field; such a key counts as absent.
function withoutUndefined(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(withoutUndefined);
  if (typeof value !== 'object' || value === null) return value;
  const out: Record<string, unknown> = {};
  for (const [key, entry] of Object.entries(value)) {
    if (entry !== undefined) out[key] = withoutUndefined(entry);
  }
  return out;
}
