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
  const query = `token=${encodeURIComponent(token)}`;

  async function post(path: string, body: unknown): Promise<unknown> {
    const response = await fetch(path, { method: 'POST', headers, body: JSON.stringify(body) });
    if (!response.ok) throw `bridge transport failed: HTTP ${response.status}`;
    const answer = (await response.json()) as { ok?: unknown; err?: string };
    if ('err' in answer) throw answer.err;
    return answer.ok ?? null;
  }

  // Commands and events go over one WebSocket (a loopback fetch() costs the browser milliseconds,
  // a socket message a fraction of one). Where it cannot open, HTTP and an event stream serve.
  let socket: WebSocket | null = null;
  let closedText: string | null = null;
  let nextId = 1;
  const waiting = new Map<number, { resolve: (value: unknown) => void; reject: (text: string) => void }>();
  let opened: Promise<boolean> = Promise.resolve(false);

  function closeWaiting(text: string): void {
    closedText = text;
    for (const { reject } of waiting.values()) reject(text);
    waiting.clear();
  }

  return {
    async invoke(cmd, args) {
      if (!(await opened)) return post('/__bridge/invoke', { cmd, args });
      if (socket === null || socket.readyState !== WebSocket.OPEN) throw closedText ?? 'bridge transport failed: the connection closed';
      const id = nextId++;
      const open = socket;
      return new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject });
        open.send(JSON.stringify({ id, cmd, args }));
      });
    },
    async ask(request) {
      return (await post('/__bridge/ask', request)) === true;
    },
    startEvents(deliver) {
      const streamEvents = () => {
        const source = new EventSource(`/__bridge/events?${query}`);
        source.onmessage = (message) => {
          const data = JSON.parse(message.data as string) as { event: string; payload: unknown };
          deliver(data.event, data.payload);
        };
      };
      opened = new Promise<boolean>((settle) => {
        const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
        let ws: WebSocket;
        try {
          ws = new WebSocket(`${scheme}//${location.host}/__bridge/socket?${query}`);
        } catch {
          streamEvents();
          settle(false);
          return;
        }
        ws.onopen = () => {
          socket = ws;
          settle(true);
        };
        ws.onmessage = (message) => {
          const data = JSON.parse(message.data as string) as { event?: string; payload?: unknown; id?: number; ok?: unknown; err?: string };
          if (typeof data.event === 'string') {
            deliver(data.event, data.payload);
            return;
          }
          const entry = waiting.get(data.id as number);
          if (!entry) return;
          waiting.delete(data.id as number);
          if ('err' in data) entry.reject(data.err as string);
          else entry.resolve(data.ok ?? null);
        };
        ws.onclose = (event) => {
          if (socket === null) {
            // It never opened: fall back to the HTTP endpoints.
            streamEvents();
            settle(false);
            return;
          }
          socket = null;
          closeWaiting(`bridge transport failed: the connection closed (${event.code})`);
        };
      });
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

/** Lets the desktop window close, after it asked the page first ("close-requested"); nothing where the page has no window of its own. */
export async function allowWindowClose(): Promise<void> {
  const handler = webkitHandler();
  if (handler) await handler.postMessage({ kind: 'close' });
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
