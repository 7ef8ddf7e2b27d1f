// The page's side of a script run: a fresh worker per run, a timer that ends it, one reply.

import type { Document } from '../document/model';
import { cutText } from './cutText';
import { jsonTextWithin, TooLargeError } from './jsonSize';
import { ScriptError } from './scriptError';
import {
  REPLY_TOO_LARGE_TEXT,
  RESULT_TOO_LARGE_TEXT,
  SCRIPT_COMMAND_LIMIT,
  SCRIPT_LOG_LIMIT,
  SCRIPT_LOG_LINE_LIMIT,
  SCRIPT_REPLY_LIMIT_BYTES,
  SCRIPT_RESULT_LIMIT_BYTES,
  TOO_MANY_COMMANDS_TEXT,
} from './scriptLimits';
import { SCRIPT_FAILED_PREFIX, type ScriptOutput, type StoredDocument } from './scriptSandbox';

/** The part of a worker a run uses; tests hand in a stand-in. */
export interface ScriptWorkerHandle {
  postMessage(message: unknown): void;
  terminate(): void;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

/** Makes the worker of one run. */
export type ScriptWorkerFactory = () => ScriptWorkerHandle;

/** A new module worker from the script worker bundle. */
export function createScriptWorker(): ScriptWorkerHandle {
  return new Worker(new URL('./scriptWorker.ts', import.meta.url), { type: 'module' });
}

/** The document in the form that crosses to the worker (its node map does not survive cloning). */
export function storedDocument(doc: Document): StoredDocument {
  return { ...doc, nodes: doc.nodes.toRecord() };
}

/** The text of a run stopped by its time limit. */
export function timeoutText(timeoutMs: number): string {
  return `スクリプトが ${timeoutMs}ms で終わらなかったので止めました（無限ループなど）`;
}

/** The text of a worker that could not run at all. */
export const WORKER_FAILED_PREFIX = 'スクリプトを動かせませんでした: ';

type Reply = { ok: true; output: ScriptOutput } | { ok: false; message: string; logs?: string[] };

function isStringList(value: unknown, limit: number): value is string[] {
  return Array.isArray(value) && value.length <= limit && value.every((line) => typeof line === 'string');
}

// The lines as the worker cuts them; a forged reply's longer lines are cut here.
function cutLines(lines: string[]): string[] {
  return lines.map((line) => cutText(line, SCRIPT_LOG_LINE_LIMIT));
}

const MALFORMED_TEXT = WORKER_FAILED_PREFIX + '応答の形が正しくありません';

// Measures the reply again as it arrived; a value JSON cannot describe is malformed.
function within(value: unknown, limitBytes: number, tooLargeText: string): void {
  try {
    jsonTextWithin(value, limitBytes);
  } catch (error) {
    throw new ScriptError(error instanceof TooLargeError ? tooLargeText : MALFORMED_TEXT);
  }
}

// The worker's global `postMessage` is within a script's reach, so the reply is checked here
// before anything is applied: the limits hold even for a forged answer.
function settle(data: unknown): ScriptOutput {
  within(data, SCRIPT_REPLY_LIMIT_BYTES, REPLY_TOO_LARGE_TEXT);
  const reply = (data ?? {}) as Partial<Reply>;
  if (reply.ok === true) {
    const output = (reply.output ?? {}) as Partial<ScriptOutput>;
    if (Array.isArray(output.commands) && output.commands.length > SCRIPT_COMMAND_LIMIT) throw new ScriptError(TOO_MANY_COMMANDS_TEXT);
    if (!Array.isArray(output.commands) || !isStringList(output.logs, SCRIPT_LOG_LIMIT)) throw new ScriptError(MALFORMED_TEXT);
    within(output.result, SCRIPT_RESULT_LIMIT_BYTES, RESULT_TOO_LARGE_TEXT);
    return { commands: output.commands, result: output.result ?? null, logs: cutLines(output.logs) };
  }
  const failed = reply as { message?: unknown; logs?: unknown };
  const logs = isStringList(failed.logs, SCRIPT_LOG_LIMIT) ? cutLines(failed.logs) : [];
  throw new ScriptError(typeof failed.message === 'string' ? cutText(failed.message, SCRIPT_LOG_LINE_LIMIT + SCRIPT_FAILED_PREFIX.length) : MALFORMED_TEXT, logs);
}

/**
 * Runs the function body `code` on a copy of `document` in a new worker, ended after
 * `timeoutMs`. Resolves with the emitted commands, the result and the console lines; rejects
 * with a `ScriptError` (with the lines, where the run kept them).
 */
export function runScriptInWorker(
  code: string,
  document: Document,
  timeoutMs: number,
  createWorker: ScriptWorkerFactory = createScriptWorker,
): Promise<ScriptOutput> {
  return new Promise<ScriptOutput>((resolve, reject) => {
    let worker: ScriptWorkerHandle;
    try {
      worker = createWorker();
    } catch (error) {
      reject(new ScriptError(WORKER_FAILED_PREFIX + (error instanceof Error ? error.message : String(error))));
      return;
    }
    let done = false;
    const finish = () => {
      done = true;
      clearTimeout(timer);
      worker.onmessage = null;
      worker.onerror = null;
      worker.terminate();
    };
    const timer = setTimeout(() => {
      if (done) return;
      finish();
      reject(new ScriptError(timeoutText(timeoutMs)));
    }, timeoutMs);
    worker.onmessage = (event) => {
      if (done) return;
      finish();
      try {
        resolve(settle(event.data));
      } catch (error) {
        reject(error);
      }
    };
    worker.onerror = (event) => {
      if (done) return;
      finish();
      reject(new ScriptError(WORKER_FAILED_PREFIX + (event.message || event.type)));
    };
    try {
      worker.postMessage({ code, doc: storedDocument(document) });
    } catch (error) {
      finish();
      reject(new ScriptError(WORKER_FAILED_PREFIX + (error instanceof Error ? error.message : String(error))));
    }
  });
}
