// The harness's bridge socket from outside the page: who may open it, and the messages it carries.

import { createHash, randomBytes } from 'node:crypto';
import { connect, type Socket } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openSession, type Session } from './harness';

let session: Session;

beforeAll(async () => {
  session = await openSession();
}, 60_000);

afterAll(async () => {
  await session?.close();
});

interface Frame {
  opcode: number;
  payload: Buffer;
}

/** A raw connection that sends an upgrade request and then speaks masked frames. */
class RawClient {
  private buffer = Buffer.alloc(0);
  private waiters: Array<() => void> = [];
  ended = false;

  private constructor(private readonly socket: Socket) {
    socket.on('data', (data) => {
      this.buffer = Buffer.concat([this.buffer, data]);
      this.wake();
    });
    socket.on('close', () => {
      this.ended = true;
      this.wake();
    });
  }

  static async open(port: number): Promise<RawClient> {
    const socket = connect(port, '127.0.0.1');
    await new Promise((done, fail) => socket.once('connect', done).once('error', fail));
    return new RawClient(socket);
  }

  private wake() {
    for (const waiter of this.waiters.splice(0)) waiter();
  }

  private async until<T>(take: () => T | undefined): Promise<T> {
    for (;;) {
      const value = take();
      if (value !== undefined) return value;
      if (this.ended) throw new Error('the connection ended');
      await new Promise<void>((done) => this.waiters.push(done));
    }
  }

  /** Sends a request head and returns the status line and headers of the answer. */
  async handshake(target: string, headers: Record<string, string>): Promise<{ status: number; headers: Record<string, string> }> {
    const lines = [`GET ${target} HTTP/1.1`, 'Host: 127.0.0.1', ...Object.entries(headers).map(([k, v]) => `${k}: ${v}`), '', ''];
    this.socket.write(lines.join('\r\n'));
    const head = await this.until(() => {
      const end = this.buffer.indexOf('\r\n\r\n');
      if (end < 0) return undefined;
      const text = this.buffer.subarray(0, end).toString('latin1');
      this.buffer = this.buffer.subarray(end + 4);
      return text;
    });
    const [statusLine, ...rest] = head.split('\r\n');
    const parsed: Record<string, string> = {};
    for (const line of rest) {
      const colon = line.indexOf(':');
      parsed[line.slice(0, colon).toLowerCase()] = line.slice(colon + 1).trim();
    }
    return { status: Number(statusLine.split(' ')[1]), headers: parsed };
  }

  send(opcode: number, payload: Buffer | string) {
    const body = typeof payload === 'string' ? Buffer.from(payload) : payload;
    const mask = randomBytes(4);
    let head: Buffer;
    if (body.length < 126) {
      head = Buffer.from([0x80 | opcode, 0x80 | body.length]);
    } else if (body.length <= 0xffff) {
      head = Buffer.from([0x80 | opcode, 0x80 | 126, body.length >> 8, body.length & 0xff]);
    } else {
      head = Buffer.alloc(10);
      head[0] = 0x80 | opcode;
      head[1] = 0x80 | 127;
      head.writeBigUInt64BE(BigInt(body.length), 2);
    }
    const masked = Buffer.from(body.map((byte, i) => byte ^ mask[i & 3]));
    this.socket.write(Buffer.concat([head, mask, masked]));
  }

  writeRaw(bytes: Buffer) {
    this.socket.write(bytes);
  }

  sendJson(value: unknown) {
    this.send(0x1, JSON.stringify(value));
  }

  /** The next frame from the server (unmasked). */
  async frame(): Promise<Frame> {
    return this.until(() => {
      if (this.buffer.length < 2) return undefined;
      let length = this.buffer[1] & 0x7f;
      let offset = 2;
      if (length === 126) {
        if (this.buffer.length < 4) return undefined;
        length = this.buffer.readUInt16BE(2);
        offset = 4;
      } else if (length === 127) {
        if (this.buffer.length < 10) return undefined;
        length = Number(this.buffer.readBigUInt64BE(2));
        offset = 10;
      }
      if (this.buffer.length < offset + length) return undefined;
      const frame = { opcode: this.buffer[0] & 0x0f, payload: Buffer.from(this.buffer.subarray(offset, offset + length)) };
      this.buffer = this.buffer.subarray(offset + length);
      return frame;
    });
  }

  async json(): Promise<Record<string, unknown>> {
    const frame = await this.frame();
    expect(frame.opcode).toBe(0x1);
    return JSON.parse(frame.payload.toString('utf8')) as Record<string, unknown>;
  }

  destroy() {
    this.socket.destroy();
  }
}

function port(): number {
  return Number(new URL(session.url).port);
}

function upgradeHeaders(key = randomBytes(16).toString('base64')): Record<string, string> {
  return { Upgrade: 'websocket', Connection: 'keep-alive, Upgrade', 'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': key };
}

async function openSocket(): Promise<RawClient> {
  const client = await RawClient.open(port());
  const key = randomBytes(16).toString('base64');
  const answer = await client.handshake(`/__bridge/socket?token=${session.token}`, upgradeHeaders(key));
  expect(answer.status).toBe(101);
  const expected = createHash('sha1').update(`${key}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`).digest('base64');
  expect(answer.headers['sec-websocket-accept']).toBe(expected);
  return client;
}

describe('the bridge socket', () => {
  it('refuses an upgrade without the token, from another page or without proper WebSocket headers', async () => {
    const own = `http://127.0.0.1:${port()}`;
    const cases: Array<[string, string, Record<string, string>, number]> = [
      ['no token', '/__bridge/socket', upgradeHeaders(), 401],
      ['a wrong token', `/__bridge/socket?token=${session.token}0`, upgradeHeaders(), 401],
      ['a wrong token from a foreign page', `/__bridge/socket?token=x`, { ...upgradeHeaders(), Origin: 'http://evil.example' }, 401],
      ['a foreign page', `/__bridge/socket?token=${session.token}`, { ...upgradeHeaders(), Origin: 'http://evil.example' }, 403],
      ['the same port by another name', `/__bridge/socket?token=${session.token}`, { ...upgradeHeaders(), Origin: `http://localhost:${port()}` }, 403],
      ['an opaque origin', `/__bridge/socket?token=${session.token}`, { ...upgradeHeaders(), Origin: 'null' }, 403],
      ['no upgrade', `/__bridge/socket?token=${session.token}`, { Origin: own }, 400],
      ['another version', `/__bridge/socket?token=${session.token}`, { ...upgradeHeaders(), 'Sec-WebSocket-Version': '8' }, 426],
      ['a short key', `/__bridge/socket?token=${session.token}`, upgradeHeaders(randomBytes(8).toString('base64')), 400],
    ];
    for (const [name, target, headers, status] of cases) {
      const client = await RawClient.open(port());
      try {
        expect((await client.handshake(target, headers)).status, name).toBe(status);
      } finally {
        client.destroy();
      }
    }
    // The page's own origin is let in.
    const client = await RawClient.open(port());
    try {
      expect((await client.handshake(`/__bridge/socket?token=${session.token}`, { ...upgradeHeaders(), Origin: own })).status).toBe(101);
    } finally {
      client.destroy();
    }
  });

  it('answers each command under its id, refuses malformed messages, and sends a command\'s events before its answer', async () => {
    const client = await openSocket();
    try {
      client.sendJson({ id: 'status', cmd: 'mcp_status' });
      const status = await client.json();
      expect(status.id).toBe('status');
      expect((status.ok as { running: boolean }).running).toBe(true);

      client.send(0x1, 'not json');
      expect(await client.json()).toEqual({ id: null, err: 'the message must be {"id": ID, "cmd": NAME, "args": {...}}' });
      client.sendJson({ id: 3, args: {} });
      expect(await client.json()).toEqual({ id: 3, err: 'the message must be {"id": ID, "cmd": NAME, "args": {...}}' });
      client.sendJson({ id: 4, cmd: 'no_such_command' });
      expect(await client.json()).toEqual({ id: 4, err: 'Command no_such_command not found' });

      client.sendJson({ id: 5, cmd: 'mcp_set_paused', args: { paused: true } });
      const event = await client.json();
      expect(event.event).toBe('mcp-status');
      expect((event.payload as { paused: boolean }).paused).toBe(true);
      const paused = await client.json();
      expect([paused.id, (paused.ok as { paused: boolean }).paused]).toEqual([5, true]);
      client.sendJson({ id: 6, cmd: 'mcp_set_paused', args: { paused: false } });
      expect((await client.json()).event).toBe('mcp-status');
      expect((await client.json()).id).toBe(6);

      // A large command crosses in several reads.
      const big = 'あ'.repeat(40_000);
      client.sendJson({ id: 7, cmd: 'no_such_command', args: { big } });
      expect(await client.json()).toEqual({ id: 7, err: 'Command no_such_command not found' });

      client.send(0x9, 'are you there');
      const pong = await client.frame();
      expect([pong.opcode, pong.payload.toString()]).toEqual([0xa, 'are you there']);

      client.send(0x8, Buffer.from([0x03, 0xe8]));
      const close = await client.frame();
      expect([close.opcode, [...close.payload]]).toEqual([0x8, [0x03, 0xe8]]);
      await expect(client.frame()).rejects.toThrow('the connection ended');
    } finally {
      client.destroy();
    }
  });

  it('closes with a protocol error on an unmasked frame', async () => {
    const client = await openSocket();
    try {
      // What a server would send: no mask.
      client.writeRaw(Buffer.from([0x81, 0x02, 0x7b, 0x7d]));
      const close = await client.frame();
      expect(close.opcode).toBe(0x8);
      expect(close.payload.readUInt16BE(0)).toBe(1002);
      expect(close.payload.subarray(2).toString()).toBe('client frames must be masked');
      await expect(client.frame()).rejects.toThrow('the connection ended');
    } finally {
      client.destroy();
    }
  });

  it('carries the page\'s commands and events, not the HTTP endpoints', async () => {
    const used = await session.page.evaluate(async () => {
      const t = (globalThis as unknown as { __vdTest: { invokeCommand: (c: string, a?: unknown) => Promise<unknown> } }).__vdTest;
      await t.invokeCommand('mcp_status');
      await t.invokeCommand('mcp_status');
      return performance
        .getEntriesByType('resource')
        .map((entry) => new URL(entry.name).pathname)
        .filter((path) => path.startsWith('/__bridge/'));
    });
    expect(used).toEqual([]);
  });
});
