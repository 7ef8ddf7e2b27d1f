import { afterEach, describe, expect, it, vi } from 'vitest';
import { PART_CHARS, invokeCommand, listenEvent, setTransportForTests, textParts, type Transport } from './bridge';
import { SaveConflict, storageApi } from '../document/storageApi';

function fakeTransport(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  let deliver: (event: string, payload: unknown) => void = () => {};
  const transport: Transport = {
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      const answer = answers[cmd];
      if (!answer) throw `Command ${cmd} not found`;
      return answer(args);
    },
    async ask() {
      return true;
    },
    startEvents(d) {
      deliver = d;
    },
  };
  return { transport, calls, emit: (event: string, payload: unknown) => deliver(event, payload) };
}

afterEach(() => {
  setTransportForTests(null);
  vi.unstubAllGlobals();
});

describe('invokeCommand', () => {
  it('defaults the arguments to an empty object and resolves with the answer', async () => {
    const fake = fakeTransport({ storage_dir: () => '/docs' });
    setTransportForTests(fake.transport);
    await expect(invokeCommand('storage_dir')).resolves.toBe('/docs');
    expect(fake.calls).toEqual([{ cmd: 'storage_dir', args: {} }]);
  });

  it('rejects with the plain error text, not an error object', async () => {
    setTransportForTests(fakeTransport({}).transport);
    const rejection = await invokeCommand('nope').catch((e: unknown) => e);
    expect(rejection).toBe('Command nope not found');
  });
});

describe('listenEvent', () => {
  it('delivers payloads to listeners of that event until they unlisten', async () => {
    const fake = fakeTransport({});
    setTransportForTests(fake.transport);
    const seen: unknown[] = [];
    const other: unknown[] = [];
    const stop = await listenEvent('mcp-status', (e) => seen.push(e.payload));
    await listenEvent('mcp-request', (e) => other.push(e.payload));
    fake.emit('mcp-status', { running: true });
    stop();
    fake.emit('mcp-status', { running: false });
    expect(seen).toEqual([{ running: true }]);
    expect(other).toEqual([]);
  });

  it('keeps delivering to the other listeners when one throws', async () => {
    const fake = fakeTransport({});
    setTransportForTests(fake.transport);
    const seen: unknown[] = [];
    const quiet = console.error;
    console.error = () => {};
    try {
      await listenEvent('e', () => {
        throw new Error('listener fault');
      });
      await listenEvent('e', (e) => seen.push(e.payload));
      fake.emit('e', 1);
    } finally {
      console.error = quiet;
    }
    expect(seen).toEqual([1]);
  });
});

// A page of the test harness: the token in its address, a socket the test opens or refuses, and
// the HTTP endpoints as stubs that record what reached them.
function harnessPage() {
  const sockets: FakeSocket[] = [];
  const posted: Array<{ path: string; body: unknown }> = [];
  const streams: string[] = [];
  class FakeSocket {
    static OPEN = 1;
    readyState = 0;
    sent: Array<{ id: number; cmd: string; args: unknown }> = [];
    onopen: (() => void) | null = null;
    onmessage: ((m: { data: string }) => void) | null = null;
    onclose: ((e: { code: number }) => void) | null = null;
    constructor(readonly url: string) {
      sockets.push(this);
    }
    send(text: string) {
      this.sent.push(JSON.parse(text));
    }
    open() {
      this.readyState = 1;
      this.onopen?.();
    }
    receive(data: unknown) {
      this.onmessage?.({ data: JSON.stringify(data) });
    }
    close(code: number) {
      this.readyState = 3;
      this.onclose?.({ code });
    }
  }
  class FakeEventSource {
    onmessage: ((m: { data: string }) => void) | null = null;
    constructor(url: string) {
      streams.push(url);
    }
  }
  vi.stubGlobal('location', { search: '?token=t%2Bk', protocol: 'http:', host: '127.0.0.1:4000' });
  vi.stubGlobal('WebSocket', FakeSocket);
  vi.stubGlobal('EventSource', FakeEventSource);
  vi.stubGlobal('fetch', async (path: string, init: { body: string }) => {
    posted.push({ path, body: JSON.parse(init.body) });
    return { ok: true, json: async () => ({ ok: 'over http' }) };
  });
  return { sockets, posted, streams };
}

describe('the harness transport', () => {
  it('sends commands over the socket and matches answers by id, in any order', async () => {
    const page = harnessPage();
    const events: unknown[] = [];
    await listenEvent('mcp-status', (e) => events.push(e.payload));
    const [socket] = page.sockets;
    expect(socket.url).toBe('ws://127.0.0.1:4000/__bridge/socket?token=t%2Bk');
    const first = invokeCommand('storage_dir');
    const second = invokeCommand('storage_list', { x: 1 });
    socket.open();
    await vi.waitFor(() => expect(socket.sent).toHaveLength(2));
    const [a, b] = socket.sent;
    expect([a.cmd, b.cmd, b.args]).toEqual(['storage_dir', 'storage_list', { x: 1 }]);
    socket.receive({ event: 'mcp-status', payload: { paused: true } });
    socket.receive({ id: b.id, err: 'no such folder' });
    socket.receive({ id: a.id, ok: '/docs' });
    await expect(second).rejects.toBe('no such folder');
    await expect(first).resolves.toBe('/docs');
    expect(events).toEqual([{ paused: true }]);
    expect(page.posted).toEqual([]);
    expect(page.streams).toEqual([]);
  });

  it('rejects the commands waiting on a socket that closes, and every later one', async () => {
    const page = harnessPage();
    const waiting = invokeCommand('storage_dir');
    page.sockets[0].open();
    await vi.waitFor(() => expect(page.sockets[0].sent).toHaveLength(1));
    page.sockets[0].close(1001);
    await expect(waiting).rejects.toBe('bridge transport failed: the connection closed (1001)');
    await expect(invokeCommand('storage_dir')).rejects.toBe('bridge transport failed: the connection closed (1001)');
  });

  it('falls back to HTTP and the event stream when the socket cannot open', async () => {
    const page = harnessPage();
    const answer = invokeCommand('storage_dir', { a: 1 });
    page.sockets[0].close(1006);
    await expect(answer).resolves.toBe('over http');
    expect(page.posted).toEqual([{ path: '/__bridge/invoke', body: { cmd: 'storage_dir', args: { a: 1 } } }]);
    expect(page.streams).toEqual(['/__bridge/events?token=t%2Bk']);
  });
});

describe('textParts', () => {
  it.each([
    ['', 4, []],
    ['abcdefgh', 4, ['abcd', 'efgh']],
    ['abcdefghi', 4, ['abcd', 'efgh', 'i']],
    ['abc😀def', 4, ['abc', '😀de', 'f']],
    ['😀😀😀', 3, ['😀', '😀', '😀']],
  ])('cuts %j into parts of %i', (text, size, parts) => {
    expect(textParts(text, size)).toEqual(parts);
    expect(textParts(text, size).join('')).toBe(text);
  });
});

// The desktop core's side of the message handler, as far as the page can tell: parts of uploads
// joined by number, every answer enveloped, its long strings kept apart and taken part by part.
function desktopCore(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const uploads = new Map<number, Map<number, string>>();
  const kept = new Map<number, string[]>();
  const messages: Array<Record<string, unknown>> = [];
  const sent: unknown[] = [];
  let nextAnswer = 1;
  const handler = {
    async postMessage(posted: Record<string, unknown> | string) {
      sent.push(posted);
      // Messages without a lifted text come as JSON text, which the core parses.
      const message = typeof posted === 'string' ? (JSON.parse(posted) as Record<string, unknown>) : posted;
      messages.push(message);
      if (message.kind === 'part') {
        const parts = uploads.get(message.upload as number) ?? new Map<number, string>();
        parts.set(message.index as number, message.text as string);
        uploads.set(message.upload as number, parts);
        return null;
      }
      if (message.kind === 'take') {
        const parts = kept.get(message.answer as number);
        if (!parts) throw new Error('bridge transport failed: no such part of an answer');
        return parts[message.index as number];
      }
      const args = { ...(message.args as Record<string, unknown>) };
      if (typeof message.text === 'string') args[message.textArg as string] = message.text;
      if (typeof message.upload === 'number') {
        const parts = uploads.get(message.upload)!;
        uploads.delete(message.upload);
        args[message.textArg as string] = Array.from({ length: message.parts as number }, (_, i) => parts.get(i)).join('');
      }
      const value = answers[message.cmd as string](args);
      const longs: Array<{ path: Array<string | number>; long: number; parts: number }> = [];
      const lift = (node: unknown, path: Array<string | number>): unknown => {
        if (typeof node === 'string' && node.length >= 1 << 16) {
          const id = nextAnswer++;
          kept.set(id, textParts(node, PART_CHARS));
          longs.push({ path, long: id, parts: kept.get(id)!.length });
          return null;
        }
        if (Array.isArray(node)) return node.map((item, i) => lift(item, [...path, i]));
        if (typeof node === 'object' && node !== null) return Object.fromEntries(Object.entries(node).map(([key, item]) => [key, lift(item, [...path, key])]));
        return node;
      };
      const v = lift(value, []);
      if (longs.length > 0) return { v, longs };
      // A text answer goes as it is, any other value as its JSON text.
      return typeof value === 'string' ? { v: value } : { j: JSON.stringify(value) };
    },
  };
  vi.stubGlobal('webkit', { messageHandlers: { vd: handler } });
  return { messages, sent };
}

describe('the desktop transport', () => {
  // Long enough for three parts, with a surrogate pair across the first cut.
  const long = 'あ'.repeat(PART_CHARS - 1) + '😀' + 'b'.repeat(PART_CHARS + 5);

  it('sends a long text in numbered parts ahead of the call, and takes a long answer in parts', async () => {
    let written = '';
    const core = desktopCore({
      storage_write: (args) => {
        written = args.content as string;
        return 'stamp';
      },
      storage_read: () => written,
    });
    await expect(invokeCommand('storage_write', { fileName: 'a.json', content: long })).resolves.toBe('stamp');
    expect(written).toBe(long);
    const parts = core.messages.filter((m) => m.kind === 'part');
    expect(parts.map((m) => m.index)).toEqual([0, 1, 2]);
    const call = core.messages.find((m) => m.kind === 'invoke')!;
    expect(call).toMatchObject({ cmd: 'storage_write', args: { fileName: 'a.json' }, textArg: 'content', upload: parts[0].upload, parts: 3 });
    expect(call).not.toHaveProperty('text');

    await expect(invokeCommand('storage_read', { fileName: 'a.json' })).resolves.toBe(long);
    expect(core.messages.filter((m) => m.kind === 'take')).toHaveLength(3);
  });

  it('puts the long strings of an answer back where they were', async () => {
    const picture = 'QUJD'.repeat(1 << 15);
    const answer = { text: '{"a": 1}', strings: [picture, 'short', long], nested: { deep: [{ data: picture + 'x' }] } };
    const core = desktopCore({ storage_read_kept: () => answer });
    await expect(invokeCommand('storage_read_kept', { fileName: 'a.json' })).resolves.toEqual(answer);
    expect(core.messages.filter((m) => m.kind === 'take')).toHaveLength(1 + 3 + 1);
  });

  it.each([
    ['null', null],
    ['a string', 'テキスト'],
    ['an object that looks like the envelope', { v: 1, longs: [{ path: [], long: 1, parts: 2 }] }],
    ['an object that looks like a JSON text answer', { j: '[1]', v: 2 }],
    ['a list', [1, 2]],
  ])('unwraps %s answered in the envelope', async (_, value) => {
    desktopCore({ cmd: () => value });
    await expect(invokeCommand('cmd')).resolves.toEqual(value);
  });

  it('sends a call without a lifted text as JSON text, with what JSON keeps of its arguments', async () => {
    const core = desktopCore({ cmd: (args) => args });
    const args = { lone: 'a\ud800b', gone: undefined, list: [1, 'テキスト'] };
    await expect(invokeCommand('cmd', args)).resolves.toEqual({ lone: 'a\ud800b', list: [1, 'テキスト'] });
    expect(typeof core.sent[0]).toBe('string');
    expect(core.messages[0]).toEqual({ kind: 'invoke', cmd: 'cmd', args: { lone: 'a\ud800b', list: [1, 'テキスト'] }, longAnswers: true });
  });

  it("rejects with the core's error text", async () => {
    desktopCore({
      cmd: () => {
        throw new Error('no such file');
      },
    });
    await expect(invokeCommand('cmd')).rejects.toBe('no such file');
  });
});

describe('storageApi', () => {
  it.each([
    ['dir', [], 'storage_dir', {}],
    ['list', [], 'storage_list', {}],
    ['read', ['a.vdraw.json'], 'storage_read', { fileName: 'a.vdraw.json' }],
    // A write names the version of the file the page has seen: none yet.
    ['write', ['a.vdraw.json', '{}'], 'storage_write', { fileName: 'a.vdraw.json', content: '{}', stamp: null }],
    ['create', ['メモ', '{}'], 'storage_create_pieces', { name: 'メモ', pieces: ['{}'] }],
    ['rename', ['a.vdraw.json', 'b'], 'storage_rename', { fileName: 'a.vdraw.json', name: 'b' }],
    ['trash', ['a.vdraw.json'], 'storage_trash', { fileName: 'a.vdraw.json' }],
    ['thumbnails', [], 'storage_thumbnails', {}],
    ['putThumbnail', ['a.vdraw.json', 's1', 'data:image/png;base64,'], 'storage_put_thumbnail', { fileName: 'a.vdraw.json', stamp: 's1', thumbnail: 'data:image/png;base64,' }],
  ] as const)('%s calls %s with camelCase keys', async (operation, args, cmd, expected) => {
    const fake = fakeTransport({ [cmd]: () => (cmd === 'storage_create_pieces' ? { fileName: 'メモ.vdraw.json', stamp: 'e1:1:2:3:4:5:6:0000000000000007' } : null) });
    setTransportForTests(fake.transport);
    await (storageApi[operation] as (...a: string[]) => Promise<unknown>)(...args);
    expect(fake.calls).toEqual([{ cmd, args: expected }]);
  });
});

describe('storageApi.readForEditing and readForDrawing', () => {
  // A core whose reads answer only when the test lets them; every other command answers at once.
  function heldReads() {
    const pending: Array<{ settle: (ok: boolean) => void }> = [];
    let serial = 0;
    const read = () =>
      new Promise((resolve, reject) => {
        const value = { text: `{"n": ${++serial}}`, tag: 't', strings: [], stamp: `e1:1:2:3:4:5:6:${String(serial).padStart(16, '0')}` };
        pending.push({ settle: (ok) => (ok ? resolve(value) : reject('読み込みに失敗しました')) });
      });
    const fake = fakeTransport({
      storage_read_kept: read,
      storage_read_cut: read,
      storage_keep_file: () => null,
      storage_write: () => 'stamp',
      storage_write_pieces: () => 'stamp',
      storage_rename: (args) => `${String(args.name)}.vdraw.json`,
      storage_trash: () => null,
    });
    setTransportForTests(fake.transport);
    const calls = () => fake.calls.filter((c) => c.cmd.startsWith('storage_read') || c.cmd === 'storage_keep_file').map((c) => `${c.cmd} ${String(c.args.fileName)}`);
    const settle = async (ok = true) => {
      for (const held of pending.splice(0)) held.settle(ok);
      await new Promise((resolve) => setTimeout(resolve, 0));
    };
    return { calls, settle };
  }

  it('shares a read of the same file while it is on its way, and asks again once it has arrived or failed', async () => {
    const core = heldReads();
    const first = storageApi.readForEditing('a.vdraw.json');
    const second = storageApi.readForEditing('a.vdraw.json');
    const other = storageApi.readForEditing('b.vdraw.json');
    expect(core.calls()).toEqual(['storage_read_kept a.vdraw.json', 'storage_read_kept b.vdraw.json']);
    await core.settle();
    expect(await second).toBe(await first);
    expect(await other).not.toBe(await first);

    const later = storageApi.readForEditing('a.vdraw.json');
    const laterToo = storageApi.readForDrawing('a.vdraw.json');
    expect(core.calls()).toHaveLength(3);
    await core.settle(false);
    await expect(later).rejects.toBe('読み込みに失敗しました');
    await expect(laterToo).rejects.toBe('読み込みに失敗しました');
    void storageApi.readForEditing('a.vdraw.json');
    expect(core.calls()).toHaveLength(4);
    await core.settle();
  });

  it('has the core keep the pictures of a read for drawing that an editor shares, once', async () => {
    const core = heldReads();
    const drawing = storageApi.readForDrawing('a.vdraw.json');
    const editing = storageApi.readForEditing('a.vdraw.json');
    const again = storageApi.readForEditing('a.vdraw.json');
    expect(storageApi.readForDrawing('a.vdraw.json')).toBe(editing);
    expect(core.calls()).toEqual(['storage_read_cut a.vdraw.json', 'storage_keep_file a.vdraw.json']);
    await core.settle();
    expect(await editing).toBe(await drawing);
    expect(await again).toBe(await drawing);
    // A read for editing already keeps: drawing shares it without asking for more.
    const kept = storageApi.readForEditing('b.vdraw.json');
    expect(storageApi.readForDrawing('b.vdraw.json')).toBe(kept);
    expect(core.calls()).toEqual(['storage_read_cut a.vdraw.json', 'storage_keep_file a.vdraw.json', 'storage_read_kept b.vdraw.json']);
    await core.settle();
  });

  it('reads a file again for an editor that shares a read for drawing answered whole, which names no version', async () => {
    const fake = fakeTransport({
      storage_read_cut: () => '{"n": 1}',
      storage_keep_file: () => null,
      storage_read_kept: () => ({ text: '{"n": 2}', tag: 't', strings: [], stamp: 'e1:1:2:3:4:5:6:0000000000000002' }),
      storage_write: () => 'e1:1:2:3:4:5:6:0000000000000003',
    });
    setTransportForTests(fake.transport);
    const drawing = storageApi.readForDrawing('w.vdraw.json');
    const editing = storageApi.readForEditing('w.vdraw.json');
    expect(await drawing).toBe('{"n": 1}');
    expect((await editing as { text: string }).text).toBe('{"n": 2}');
    // The save names the version the editor's read answered.
    await storageApi.write('w.vdraw.json', '{}');
    expect(fake.calls.map((c) => c.cmd)).toEqual(['storage_read_cut', 'storage_keep_file', 'storage_read_kept', 'storage_write']);
    expect(fake.calls[3].args.stamp).toBe('e1:1:2:3:4:5:6:0000000000000002');
  });

  it('turns a save the core refused as a conflict into a SaveConflict, and the stamp moves with a rename', async () => {
    const fake = fakeTransport({
      storage_read_kept: () => ({ text: '{}', tag: 't', strings: [], stamp: 'e1:1:2:3:4:5:6:0000000000000009' }),
      storage_rename: () => 'r2.vdraw.json',
      storage_write: () => ({ conflict: true }),
    });
    setTransportForTests(fake.transport);
    await storageApi.readForEditing('r.vdraw.json');
    await storageApi.rename('r.vdraw.json', 'r2');
    await expect(storageApi.write('r2.vdraw.json', '{}')).rejects.toBeInstanceOf(SaveConflict);
    expect(fake.calls.at(-1)!.args).toEqual({ fileName: 'r2.vdraw.json', content: '{}', stamp: 'e1:1:2:3:4:5:6:0000000000000009' });
  });

  it.each([
    ['a write', () => storageApi.write('a.vdraw.json', '{}')],
    ['a write in pieces', () => storageApi.writePieces('a.vdraw.json', ['{}'])],
    ['a rename', () => storageApi.rename('a.vdraw.json', 'c')],
    ['a move to the trash', () => storageApi.trash('a.vdraw.json')],
  ])('gives a read asked for after %s of the file its own read', async (_label, change) => {
    const core = heldReads();
    const before = storageApi.readForDrawing('a.vdraw.json');
    const elsewhere = storageApi.readForEditing('b.vdraw.json');
    await change();
    const after = storageApi.readForEditing('a.vdraw.json');
    expect(storageApi.readForEditing('b.vdraw.json')).toBe(elsewhere);
    expect(core.calls()).toEqual(['storage_read_cut a.vdraw.json', 'storage_read_kept b.vdraw.json', 'storage_read_kept a.vdraw.json']);
    await core.settle();
    expect(await after).not.toBe(await before);
  });
});
