// Runs one agent script against a frozen copy of the document. Runs inside the script worker,
// which has already removed the network and storage globals; this module only builds the script
// API and turns whatever the script does into commands, a result and console lines.

import { nodeBounds, nodeWorldBounds } from '../document/geometryBounds';
import type { Box } from '../document/geometry';
import { IdMap } from '../document/idMap';
import { artboardIdOf } from '../document/lookup';
import type { Document, Id, Node } from '../document/model';
import { cutText } from './cutText';
import { jsonTextWithin, TooLargeError, utf8Length } from './jsonSize';
import { ScriptError } from './scriptError';
import {
  RESULT_TOO_LARGE_TEXT,
  SCRIPT_COMMAND_LIMIT,
  SCRIPT_LOG_LIMIT,
  omittedLinesText,
  SCRIPT_LOG_LINE_LIMIT,
  SCRIPT_RESULT_LIMIT_BYTES,
  TOO_MANY_COMMANDS_TEXT,
} from './scriptLimits';

/** The document as stored and as it crosses to the worker: nodes as a plain record. */
export type StoredDocument = Omit<Document, 'nodes'> & { nodes: Record<Id, Node> };

/** What a run answers: the emitted commands, the returned value and the console lines. */
export interface ScriptOutput {
  commands: unknown[];
  result: unknown;
  logs: string[];
}

/** The object a script reads and writes through, passed to it as `vd`. */
export interface ScriptApi {
  readonly doc: StoredDocument;
  emit(...commands: unknown[]): void;
  id(prefix?: string): Id;
  bounds(id: Id): Box | null;
  worldBounds(id: Id): Box | null;
  artboardOf(id: Id): Id;
  find(predicate: (node: Node) => unknown): Node[];
}

/** The console a script sees: four names for one line-collecting function. */
export interface ScriptConsole {
  log(...values: unknown[]): void;
  info(...values: unknown[]): void;
  warn(...values: unknown[]): void;
  error(...values: unknown[]): void;
}

/** The text a run that returned a promise fails with. */
export const SYNC_ONLY_TEXT = 'スクリプトは同期で書いてください（await・Promise は使えません）';

/** The prefix of every failure thrown by the script itself. */
export const SCRIPT_FAILED_PREFIX = 'スクリプトの実行に失敗しました: ';

// The script receives `vd` and `console`; the other names shadow the worker's globals with
// undefined so that a careless script cannot reach them by their plain names.
const PARAMETERS = [
  'vd',
  'console',
  'fetch',
  'XMLHttpRequest',
  'WebSocket',
  'EventSource',
  'importScripts',
  'postMessage',
  'close',
  'self',
  'globalThis',
  'window',
  'document',
] as const;

/** The value's text form; never throws (an object without `toString` gets its tag). */
export function textForm(value: unknown): string {
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

/** The message of anything thrown: an error's message, else its text form. */
export function failureMessage(error: unknown): string {
  try {
    if (error instanceof Error) return String(error.message);
  } catch {
    // A hostile object (a throwing getter or proxy trap) falls through to its text form.
  }
  return textForm(error);
}

/** One console argument as text: a string unchanged, else JSON, else its text form. */
export function logText(value: unknown): string {
  if (typeof value === 'string') return value;
  try {
    return JSON.stringify(value) ?? '';
  } catch {
    return textForm(value);
  }
}

/**
 * The returned value as the agent receives it: JSON data, null for undefined, else text. Throws
 * `TooLargeError` when its JSON text (or its text form) is larger than `limitBytes`.
 */
export function resultValue(value: unknown, limitBytes: number = SCRIPT_RESULT_LIMIT_BYTES): unknown {
  if (value === undefined) return null;
  try {
    const json = jsonTextWithin(value, limitBytes);
    if (json !== undefined) return JSON.parse(json);
  } catch (error) {
    if (error instanceof TooLargeError) throw error;
    // A cycle or a BigInt: the text form below.
  }
  const text = textForm(value);
  if (text.length > limitBytes || utf8Length(text) > limitBytes) throw new TooLargeError(limitBytes);
  return text;
}

function isPromiseLike(value: unknown): boolean {
  if (value instanceof Promise) return true;
  if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return false;
  return typeof (value as { then?: unknown }).then === 'function';
}

/** Freezes every object and list inside `value`, without recursion. */
export function deepFreeze<T>(value: T): T {
  const stack: unknown[] = [value];
  while (stack.length > 0) {
    const item = stack.pop();
    if (item === null || typeof item !== 'object' || Object.isFrozen(item)) continue;
    Object.freeze(item);
    for (const key of Object.keys(item)) stack.push((item as Record<string, unknown>)[key]);
  }
  return value;
}

function buildApi(copy: StoredDocument, commands: unknown[]): ScriptApi {
  const nodes = IdMap.fromRecord(copy.nodes);
  const doc: Document = { ...copy, nodes };
  const isNode = (id: unknown): id is Id => typeof id === 'string' && nodes.has(id);
  const isUsed = (id: Id) => nodes.has(id) || Object.hasOwn(copy.artboards, id);
  const given = new Set<Id>();
  // Every number below a prefix's counter is taken for good (the copy never changes), so each
  // search continues where the last one for that prefix stopped.
  const nextNumber = new Map<string, number>();

  return {
    doc: copy,
    emit(...items) {
      if (commands.length + items.length > SCRIPT_COMMAND_LIMIT) throw new ScriptError(TOO_MANY_COMMANDS_TEXT);
      for (const item of items) commands.push(item);
    },
    id(prefix = 'node') {
      const base = `${prefix}`;
      let n = nextNumber.get(base) ?? 1;
      let id = `${base}_s${n}`;
      while (isUsed(id) || given.has(id)) id = `${base}_s${++n}`;
      nextNumber.set(base, n + 1);
      given.add(id);
      return id;
    },
    bounds: (id) => (isNode(id) ? nodeBounds(doc, id) : null),
    worldBounds: (id) => (isNode(id) ? nodeWorldBounds(doc, id) : null),
    artboardOf: (id) => artboardIdOf(doc, id),
    find(predicate) {
      const found: Node[] = [];
      for (const node of nodes.values()) if (predicate(node)) found.push(node);
      return found;
    },
  };
}

// The console, writing into `logs`: once it is full, each further line only counts, and the last
// entry becomes the note of how many were left out.
function buildConsole(logs: string[]): ScriptConsole {
  let beyond = 0;
  const line = (...values: unknown[]) => {
    if (logs.length >= SCRIPT_LOG_LIMIT) {
      beyond++;
      logs[SCRIPT_LOG_LIMIT - 1] = omittedLinesText(beyond + 1);
      return;
    }
    // Built only as far as the cut, so that a huge value is never copied whole.
    let text = '';
    for (let i = 0; i < values.length && text.length <= SCRIPT_LOG_LINE_LIMIT; i++) {
      const piece = logText(values[i]);
      text += (i > 0 ? ' ' : '') + (piece.length > SCRIPT_LOG_LINE_LIMIT ? piece.slice(0, SCRIPT_LOG_LINE_LIMIT + 1) : piece);
    }
    logs.push(cutText(text, SCRIPT_LOG_LINE_LIMIT));
  };
  return { log: line, info: line, warn: line, error: line };
}

/**
 * Runs the function body `code` with `vd` and `console` on a frozen copy of `document`.
 * Answers the emitted commands, the returned value made JSON and the console lines; throws a
 * `ScriptError` carrying the lines so far when building or running the script fails.
 */
export function runScriptInSandbox(code: string, document: StoredDocument): ScriptOutput {
  const copy = deepFreeze(structuredClone(document));
  const commands: unknown[] = [];
  const logs: string[] = [];
  const vd = buildApi(copy, commands);
  const scriptConsole = buildConsole(logs);
  let returned: unknown;
  try {
    const script = new Function(...PARAMETERS, `"use strict";\n${code}`) as (api: ScriptApi, log: ScriptConsole) => unknown;
    returned = script(vd, scriptConsole);
    if (isPromiseLike(returned)) throw new ScriptError(SYNC_ONLY_TEXT);
  } catch (error) {
    if (error instanceof ScriptError) throw new ScriptError(error.message, [...logs]);
    throw new ScriptError(SCRIPT_FAILED_PREFIX + cutText(failureMessage(error), SCRIPT_LOG_LINE_LIMIT), [...logs]);
  }
  let result: unknown;
  try {
    result = resultValue(returned);
  } catch (error) {
    if (error instanceof TooLargeError) throw new ScriptError(RESULT_TOO_LARGE_TEXT, [...logs]);
    throw new ScriptError(SCRIPT_FAILED_PREFIX + cutText(failureMessage(error), SCRIPT_LOG_LINE_LIMIT), [...logs]);
  }
  return { commands, result, logs };
}
