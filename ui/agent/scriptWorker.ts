// The script worker: one per run, for one message and one reply. Before any message it takes
// away the globals that reach the network, storage or other contexts, so that even a script that
// finds the real global object (through `Function("return this")()`) cannot use them. The page
// policy still applies here: its response forbids every connection.

import { jsonTextWithin, TooLargeError } from './jsonSize';
import { ScriptError } from './scriptError';
import { REPLY_TOO_LARGE_TEXT, SCRIPT_REPLY_LIMIT_BYTES } from './scriptLimits';
import { failureMessage, runScriptInSandbox, type StoredDocument } from './scriptSandbox';

/** The globals removed before any script runs. */
export const REMOVED_GLOBALS = [
  'fetch',
  'XMLHttpRequest',
  'WebSocket',
  'EventSource',
  'importScripts',
  'indexedDB',
  'caches',
  'BroadcastChannel',
  'Worker',
  'SharedWorker',
  'cookieStore',
  'requestFileSystem',
  'webkitRequestFileSystem',
  'webkitRequestFileSystemSync',
  'webkitResolveLocalFileSystemURL',
  'webkitResolveLocalFileSystemSyncURL',
] as const;

/** The members of `navigator` removed with them: storage that outlives the run, and locks shared with the page. */
export const REMOVED_NAVIGATOR_MEMBERS = ['storage', 'locks', 'serviceWorker'] as const;

// Each name is defined on the object and on every holder up its prototype chain (many globals
// live on WorkerGlobalScope.prototype), where a script could otherwise still read it.
function fix(target: object, name: string, value: unknown): void {
  for (let holder: object | null = target; holder !== null; holder = Object.getPrototypeOf(holder)) {
    if (holder !== target && !Object.hasOwn(holder, name)) continue;
    try {
      Object.defineProperty(holder, name, { value, writable: false, configurable: false });
    } catch {
      // Fixed by the engine; nothing to take away here.
    }
  }
}

for (const name of REMOVED_GLOBALS) fix(globalThis, name, undefined);
for (const name of REMOVED_NAVIGATOR_MEMBERS) fix(navigator, name, undefined);

// Kept before any script runs. The global `postMessage` a script can find is replaced by the
// same bounded, single reply, so that not even a reply posted in our name carries more.
const post = postMessage.bind(globalThis);
let replied = false;

function replyOnce(message: unknown): void {
  if (replied) return;
  try {
    jsonTextWithin(message, SCRIPT_REPLY_LIMIT_BYTES);
  } catch (error) {
    if (error instanceof TooLargeError) throw new Error(REPLY_TOO_LARGE_TEXT);
    throw error;
  }
  post(message);
  replied = true;
}

fix(globalThis, 'postMessage', replyOnce);

function linesOf(reply: { ok: boolean; output?: { logs: string[] }; logs?: string[] }): string[] {
  return (reply.ok ? reply.output?.logs : reply.logs) ?? [];
}

let started = false;

addEventListener('message', (event: MessageEvent<{ code: string; doc: StoredDocument }>) => {
  if (started) return;
  started = true;
  const { code, doc } = event.data;
  let reply: { ok: true; output: ReturnType<typeof runScriptInSandbox> } | { ok: false; message: string; logs?: string[] };
  try {
    reply = { ok: true, output: runScriptInSandbox(code, doc) };
  } catch (error) {
    reply = error instanceof ScriptError ? { ok: false, message: error.message, logs: error.logs } : { ok: false, message: failureMessage(error) };
  }
  try {
    replyOnce(reply);
  } catch (error) {
    // Too large, not describable as JSON, or not copyable between threads (a function, a symbol):
    // the run fails instead, keeping its lines only when the size was the trouble.
    const message = failureMessage(error);
    const logs = message === REPLY_TOO_LARGE_TEXT ? linesOf(reply) : undefined;
    replyOnce({ ok: false, message, ...(logs !== undefined ? { logs } : {}) });
  }
});
