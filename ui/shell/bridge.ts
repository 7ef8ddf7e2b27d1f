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

/** A string argument at least this long crosses the bridge as it is, outside the JSON message. */
export const LONG_TEXT = 1 << 16;

// The longest string argument of at least LONG_TEXT characters, with the other arguments. Escaping
// a document's text into a JSON message, and the core parsing it back, costs more than the rest of
// a save. Only well-formed text is lifted out: JSON can carry a lone surrogate as an escape, the
// transports' own text encoding could not.
function liftLongText(args: Record<string, unknown>): { key: string; text: string; rest: Record<string, unknown> } | null {
  let key: string | null = null;
  for (const [name, value] of Object.entries(args)) {
    if (typeof value !== 'string' || value.length < LONG_TEXT) continue;
    if (key === null || value.length > (args[key] as string).length) key = name;
  }
  if (key === null) return null;
  const text = args[key] as string;
  const wellFormed = (text as unknown as { isWellFormed?: () => boolean }).isWellFormed;
  if (typeof wellFormed !== 'function' || !wellFormed.call(text)) return null;
  const rest: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(args)) if (name !== key) rest[name] = value;
  return { key, text, rest };
}

/**
 * Texts longer than this cross the desktop bridge in parts of at most this many characters, all
 * sent at once: WebKit passes one message of tens of megabytes several times slower than the same
 * text in parts of a megabyte.
 */
export const PART_CHARS = 1 << 20;

/** `text` cut into parts of at most `size` characters (at least 2), never between the halves of a surrogate pair. */
export function textParts(text: string, size: number = PART_CHARS): string[] {
  const step = Math.max(2, size);
  const parts: string[] = [];
  for (let at = 0; at < text.length; ) {
    let end = Math.min(text.length, at + step);
    const last = text.charCodeAt(end - 1);
    if (end < text.length && last >= 0xd800 && last <= 0xdbff) end -= 1;
    parts.push(text.slice(at, end));
    at = end;
  }
  return parts;
}

// A string of an answer the desktop core kept apart: where it goes (keys and indices from the
// answer's root, none for the root itself), and the number and count of its parts.
type LongString = { path: Array<string | number>; long: number; parts: number };

// How the desktop core answers a page that takes long answers in parts: the value, or its JSON text in `j`.
type Envelope = { v?: unknown; j?: string; longs?: LongString[] };

function rejectionText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

function webkitTransport(handler: WebKitHandler): Transport {
  let nextUpload = 1;

  // The core takes a lifted text from the message's own `text` property as a string, or, for a
  // text longer than a part, joins the parts sent ahead under one upload number.
  async function invokeMessage(cmd: string, args: Record<string, unknown>): Promise<Record<string, unknown>> {
    const lifted = liftLongText(args);
    if (lifted === null) return { kind: 'invoke', cmd, args, longAnswers: true };
    if (lifted.text.length <= PART_CHARS) return { kind: 'invoke', cmd, args: lifted.rest, textArg: lifted.key, text: lifted.text, longAnswers: true };
    const upload = nextUpload++;
    const parts = textParts(lifted.text);
    await Promise.all(parts.map((text, index) => handler.postMessage({ kind: 'part', upload, index, text })));
    return { kind: 'invoke', cmd, args: lifted.rest, textArg: lifted.key, upload, parts: parts.length, longAnswers: true };
  }

  return {
    async invoke(cmd, args) {
      try {
        const message = await invokeMessage(cmd, args);
        // A message without a lifted text goes as JSON text: WebKit copies a string at once, while
        // an object is cloned here and rebuilt as JS objects in the core's process, which turns it into JSON anyway.
        const reply = (await handler.postMessage('text' in message || 'upload' in message ? message : JSON.stringify(message))) as Envelope;
        const box: { v: unknown } = { v: reply.j !== undefined ? JSON.parse(reply.j) : (reply.v ?? null) };
        // Each string's parts are taken together, all strings at once.
        await Promise.all(
          (reply.longs ?? []).map(async ({ path, long, parts }) => {
            const pieces = await Promise.all(Array.from({ length: parts }, (_, index) => handler.postMessage({ kind: 'take', answer: long, index })));
            let at: Record<string | number, unknown> = box;
            let key: string | number = 'v';
            for (const step of path) {
              at = at[key] as Record<string | number, unknown>;
              key = step;
            }
            Object.defineProperty(at, key, { value: pieces.join(''), writable: true, enumerable: true, configurable: true });
          }),
        );
        return box.v;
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

const TEXT_ANSWER = '{"textAnswer":';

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
        // A lifted text follows the JSON head after a line break (JSON without indentation
        // has no line break of its own).
        const lifted = liftLongText(args);
        if (lifted === null) open.send(JSON.stringify({ id, cmd, args }));
        else open.send(`${JSON.stringify({ id, cmd, args: lifted.rest, textArg: lifted.key })}\n${lifted.text}`);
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
          const raw = message.data as string;
          // A long text answer comes as it is after a JSON head: `{"textAnswer":ID}`, a line break, the text.
          if (raw.startsWith(TEXT_ANSWER)) {
            const lineEnd = raw.indexOf('\n');
            const head = JSON.parse(raw.slice(0, lineEnd)) as { textAnswer: number };
            const entry = waiting.get(head.textAnswer);
            if (!entry) return;
            waiting.delete(head.textAnswer);
            entry.resolve(raw.slice(lineEnd + 1));
            return;
          }
          const data = JSON.parse(raw) as { event?: string; payload?: unknown; id?: number; ok?: unknown; err?: string };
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

/**
 * Lets the desktop window close, after it asked the page first ("close-requested"); nothing where
 * the page has no window of its own. True when a window closes.
 */
export async function allowWindowClose(): Promise<boolean> {
  const handler = webkitHandler();
  if (!handler) return false;
  await handler.postMessage({ kind: 'close' });
  return true;
}

/**
 * Asks the desktop window to wait for the page's decision instead of closing after its time
 * limit; false when it will not wait (a termination signal asked for the close). True where the
 * page has no window of its own.
 */
export async function holdWindowClose(): Promise<boolean> {
  const handler = webkitHandler();
  return handler ? (await handler.postMessage({ kind: 'holdClose' })) === true : true;
}

/** Tells the desktop window that the page keeps it open after all; a later close asks again. */
export async function keepWindowOpen(): Promise<void> {
  const handler = webkitHandler();
  if (handler) await handler.postMessage({ kind: 'keepOpen' });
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
