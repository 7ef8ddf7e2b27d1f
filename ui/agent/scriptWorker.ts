// The script worker: one per run. Before any message it takes away the globals that reach the
// network, storage or other contexts, so that even a script that finds the real global object
// (through `Function("return this")()`) cannot use them. The page policy still applies here:
// its response forbids every connection.

import { ScriptError } from './scriptError';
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
] as const;

// Several of them live on the global's prototypes (WorkerGlobalScope.prototype), where a script
// could still read them, so each holder on the chain loses its copy as well.
for (const name of REMOVED_GLOBALS) {
  for (let holder: object | null = globalThis; holder !== null; holder = Object.getPrototypeOf(holder)) {
    if (holder !== globalThis && !Object.hasOwn(holder, name)) continue;
    try {
      Object.defineProperty(holder, name, { value: undefined, writable: false, configurable: false });
    } catch {
      // Fixed by the engine; nothing to take away here.
    }
  }
}

// Kept before any script runs: a script may replace the global one to answer in our name.
const post = postMessage.bind(globalThis);

addEventListener('message', (event: MessageEvent<{ code: string; doc: StoredDocument }>) => {
  const { code, doc } = event.data;
  let reply: unknown;
  try {
    reply = { ok: true, output: runScriptInSandbox(code, doc) };
  } catch (error) {
    reply = error instanceof ScriptError ? { ok: false, message: error.message, logs: error.logs } : { ok: false, message: failureMessage(error) };
  }
  try {
    post(reply);
  } catch (error) {
    // An emitted value that cannot be copied between threads (a function, a symbol).
    post({ ok: false, message: failureMessage(error) });
  }
});
