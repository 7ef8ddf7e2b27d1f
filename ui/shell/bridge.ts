// The page's side of the command bridge. In the desktop shell the core is reached through a
// WebKit script message handler; in the test harness through loopback HTTP. Both answer with the
// command's JSON value or reject with its error text as a plain string.

/** Options of a call; the transport needs none today but the signature keeps room for them. */
export type InvokeOptions = Record<string, never>;

/** An event as the page's listeners receive it. */
export interface BridgeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type EventHandler<T = unknown> = (event: BridgeEvent<T>) => void;
export type UnlistenFn = () => void;

interface WebKitHandler {
  postMessage(message: unknown): Promise<unknown>;
}

interface Transport {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  ask(request: AskRequest): Promise<boolean>;
  startEvents(deliver: (event: string, payload: unknown) => void): void;
}

export interface AskRequest {
  message: string;
  title?: string;
  kind?: 'info' | 'warning' | 'error';
  okLabel?: string;
  cancelLabel?: string;
}

function webkitHandler(): WebKitHandler | null {
  const w = globalThis as unknown as { webkit?: { messageHandlers?: Record<string, WebKitHandler> } };
  return w.webkit?.messageHandlers?.vd ?? null;
}

function rejectionText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

function webkitTransport(handler: WebKitHandler): Transport {
  return {
    async invoke(cmd, args) {
      try {
        return await handler.postMessage({ kind: 'invoke', cmd, args });
      } catch (e) {
        throw rejectionText(e);
      }
    },
    async ask(request) {
      try {
        return (await handler.postMessage({ kind: 'ask', request })) === true;
      } catch (e) {
        throw rejectionText(e);
      }
    },
    startEvents(deliver) {
      // The core evaluates `window.__vdBridgeEvent(name, payload)` on its main loop.
      (globalThis as unknown as { __vdBridgeEvent: typeof deliver }).__vdBridgeEvent = deliver;
    },
  };
}

function harnessTransport(token: string): Transport {
  const headers = { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` };
  return {
    async invoke(cmd, args) {
      const response = await fetch('/__bridge/invoke', { method: 'POST', headers, body: JSON.stringify({ cmd, args }) });
      if (!response.ok) throw `bridge transport failed: HTTP ${response.status}`;
      const body = (await response.json()) as { ok?: unknown; err?: string };
      if ('err' in body) throw body.err;
      return body.ok ?? null;
    },
    async ask(request) {
      const response = await fetch('/__bridge/ask', { method: 'POST', headers, body: JSON.stringify(request) });
      if (!response.ok) throw `bridge transport failed: HTTP ${response.status}`;
      const body = (await response.json()) as { ok?: unknown; err?: string };
      if ('err' in body) throw body.err;
      return body.ok === true;
    },
    startEvents(deliver) {
      const source = new EventSource(`/__bridge/events?token=${encodeURIComponent(token)}`);
      source.onmessage = (message) => {
        const data = JSON.parse(message.data as string) as { event: string; payload: unknown };
        deliver(data.event, data.payload);
      };
    },
  };
}

function harnessToken(): string | null {
  if (typeof location === 'undefined') return null;
  return new URLSearchParams(location.search).get('token');
}

let transport: Transport | null = null;
const listeners = new Map<string, Map<number, EventHandler>>();
let nextListenerId = 1;

function deliver(event: string, payload: unknown): void {
  const forEvent = listeners.get(event);
  if (!forEvent) return;
  for (const [id, handler] of [...forEvent]) {
    try {
      handler({ event, id, payload });
    } catch (e) {
      console.error(`listener of ${event} failed`, e);
    }
  }
}

function currentTransport(): Transport {
  if (transport) return transport;
  const handler = webkitHandler();
  const token = harnessToken();
  if (handler) transport = webkitTransport(handler);
  else if (token) transport = harnessTransport(token);
  else throw 'no bridge to the core in this page';
  transport.startEvents(deliver);
  return transport;
}

/** True when the page runs against the test harness rather than the desktop shell. */
export function isHarness(): boolean {
  return webkitHandler() === null && harnessToken() !== null;
}

/** Calls a core command; resolves with its JSON answer, rejects with its error text (a string). */
export async function invokeCommand<T = unknown>(
  cmd: string,
  args: Record<string, unknown> = {},
  _options?: InvokeOptions,
): Promise<T> {
  return (await currentTransport().invoke(cmd, args)) as T;
}

/** Listens for a core event; resolves with the function that stops listening. */
export async function listenEvent<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  currentTransport();
  const id = nextListenerId++;
  let forEvent = listeners.get(event);
  if (!forEvent) {
    forEvent = new Map();
    listeners.set(event, forEvent);
  }
  forEvent.set(id, handler as EventHandler);
  return () => unlistenEvent(event, id);
}

/** Removes one listener of an event. */
export function unlistenEvent(event: string, id: number): void {
  const forEvent = listeners.get(event);
  if (!forEvent) return;
  forEvent.delete(id);
  if (forEvent.size === 0) listeners.delete(event);
}

/** The shell's yes/no question; resolves true for yes. */
export async function ask(message: string, options: Omit<AskRequest, 'message'> = {}): Promise<boolean> {
  return currentTransport().ask({ message, ...options });
}

/** Test seam: replaces the transport (unit tests only). */
export function setTransportForTests(next: Transport | null): void {
  transport = next;
  listeners.clear();
  if (next) next.startEvents(deliver);
}
export type { Transport };
