// The harness's bridge socket from outside the page: who may open it, and the messages it carries.

import { createHash, randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openSession, type Session } from './harness';
import { RawClient } from './rawSocket';

let session: Session;

beforeAll(async () => {
  session = await openSession();
}, 60_000);

afterAll(async () => {
  await session?.close();
});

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

  it('carries a long text after a one-line head instead of inside the JSON, both ways', async () => {
    const client = await openSocket();
    try {
      // Line breaks, quotes, backslashes and text beyond Latin-1 must cross unchanged.
      const text = `{\n  "name": "写真 \\"1\\"",\n  "data": "${'QUJD'.repeat(20_000)}"\n}\n😀\\\n`;
      const head = (value: unknown) => `${JSON.stringify(value)}\n`;
      client.send(0x1, head({ id: 1, cmd: 'storage_write', args: { fileName: '長い.vdraw.json' }, textArg: 'content' }) + text);
      // A write answers the written file's stamp.
      expect(await client.json()).toEqual({ id: 1, ok: expect.any(String) });
      expect(readFileSync(join(session.dataDir, '長い.vdraw.json'), 'utf8')).toBe(text);

      client.sendJson({ id: 2, cmd: 'storage_read', args: { fileName: '長い.vdraw.json' } });
      const answer = await client.frame();
      expect(answer.opcode).toBe(0x1);
      expect(answer.payload.toString()).toBe(head({ textAnswer: 2 }) + text);

      // Short answers and failures keep the JSON form; so does a lifted text whose command fails.
      client.sendJson({ id: 3, cmd: 'storage_write', args: { fileName: '短い.vdraw.json', content: 'x' } });
      expect(await client.json()).toEqual({ id: 3, ok: expect.any(String) });
      client.sendJson({ id: 4, cmd: 'storage_read', args: { fileName: '短い.vdraw.json' } });
      expect(await client.json()).toEqual({ id: 4, ok: 'x' });
      client.send(0x1, head({ id: 5, cmd: 'storage_write', args: {}, textArg: 'content' }) + text);
      expect(await client.json()).toEqual({ id: 5, err: 'command storage_write missing required key fileName' });
      // A head without `textArg` is not a head: the whole message is read as JSON.
      client.send(0x1, `{"id": 6,\n "cmd": "no_such_command"}`);
      expect(await client.json()).toEqual({ id: 6, err: 'Command no_such_command not found' });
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
