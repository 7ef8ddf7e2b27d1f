// Where an exception came from, as a short bracketed list of function, file and line, and the
// guarded calls that report exceptions with it.

import { errorText } from '../errorText';

// "    at fn (http://host/assets/index.js:12:5)" (Chromium) or "fn@http://host/assets/index.js:12:5" (WebKit).
const V8_WITH_FUNCTION = /^\s*at (?:async )?(.+?) \((.+):(\d+):\d+\)\s*$/;
const V8_SCRIPT_ONLY = /^\s*at (?:async )?(.+):(\d+):\d+\s*$/;
const WEBKIT = /^\s*(.*?)@(.+):(\d+):\d+\s*$/;

function fileName(script: string): string {
  const path = script.split(/[?#]/)[0];
  return path.slice(path.lastIndexOf('/') + 1);
}

function describeLine(line: string): string | null {
  let match = V8_WITH_FUNCTION.exec(line);
  if (match) return `${match[1]}（${fileName(match[2])}:${match[3]}）`;
  match = V8_SCRIPT_ONLY.exec(line);
  if (match) return `${fileName(match[1])}:${match[2]}`;
  match = WEBKIT.exec(line);
  if (match) return match[1] ? `${match[1]}（${fileName(match[2])}:${match[3]}）` : `${fileName(match[2])}:${match[3]}`;
  return null;
}

/** "［fn（file.js:12） ← file.js:40］" from the first three lines of the error's stack; empty when nothing is found. */
export function errorLocation(error: unknown): string {
  const stack = error instanceof Error ? error.stack : undefined;
  if (!stack) return '';
  const parts = stack
    .split('\n')
    .slice(0, 3)
    .map(describeLine)
    .filter((part): part is string => part !== null);
  return parts.length > 0 ? `［${parts.join(' ← ')}］` : '';
}

/** The report of an exception thrown during the labelled operation. */
export function failureText(label: string, error: unknown): string {
  return `${label}できませんでした: ${errorText(error)}${errorLocation(error)}`;
}
