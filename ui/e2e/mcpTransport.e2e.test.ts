// The MCP SDK's own client against the harness's endpoint at the transport's edges: a body over
// the cap is answered with its 413 rather than a broken pipe, and a client that idles around the
// server's keep-alive limit between calls never reuses a connection the server is closing.

import type { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { Agent, request } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openSession, type Session } from './harness';
import { call, connect, json } from './mcpClient';

const HUGE_BYTES = 70 * 1024 * 1024;
const PAYLOAD_TOO_LARGE = 'Payload Too Large: a request body may hold at most 64 MiB';
// The issue asks for 100 ms; the bound leaves room for a busy machine (measured 5–35 ms at a load
// of 13 on 8 cores). A call that waits behind the refused body's drain takes 0.2–5 s.
const NEXT_CALL_BOUND_MS = 250;

describe('the MCP transport through the SDK client', () => {
  let session: Session;
  let client: Client;
  let endpoint: { url: string; token: string };

  beforeAll(async () => {
    session = await openSession();
    client = await connect(session);
    endpoint = (await session.invoke('mcp_status')).ok as { url: string; token: string };
    // The first list of fonts reads them; later ones answer from memory.
    await call(client, 'list_fonts', { query: 'Zen' });
  }, 60_000);

  afterAll(async () => {
    await client?.close();
    await session?.close();
  });

  // A trivial call the page answers itself, and its time.
  async function trivialCallMs(): Promise<number> {
    const started = performance.now();
    const answer = await call(client, 'list_fonts', { query: 'Zen' });
    expect(answer.isError).toBeFalsy();
    return performance.now() - started;
  }

  it('reads the 413 text for a 70 MiB body, and the next call is quick', async () => {
    const huge = 'x'.repeat(HUGE_BYTES);
    await expect(client.callTool({ name: 'list_documents', arguments: { note: huge } }, undefined, { timeout: 60_000 })).rejects.toThrow(PAYLOAD_TOO_LARGE);
    expect(await trivialCallMs()).toBeLessThan(NEXT_CALL_BOUND_MS);
    expect(json(await call(client, 'list_documents')).documents).toBeDefined();
  }, 60_000);

  it('a client that keeps connections reads the 413 and sends its next call on a new one', async () => {
    const { url, token } = endpoint;
    const agent = new Agent({ keepAlive: true, maxSockets: 1 });
    const post = (body: string) =>
      new Promise<{ status: number; connection?: string; text: string; reused: boolean }>((done, fail) => {
        const headers = { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream' };
        const sent = request(url, { method: 'POST', agent, headers }, (answer) => {
          let text = '';
          answer.setEncoding('utf8').on('data', (piece) => (text += piece));
          answer.on('end', () => done({ status: answer.statusCode ?? 0, connection: answer.headers.connection, text, reused: sent.reusedSocket }));
        });
        sent.on('error', fail);
        sent.end(body);
      });
    try {
      const refused = await post('x'.repeat(HUGE_BYTES));
      expect(refused).toMatchObject({ status: 413, connection: 'close', text: PAYLOAD_TOO_LARGE });
      // Before the answer said so, the next call went on the same connection, was dropped with
      // the rest of the refused body, and failed when the server closed it (after up to 5 s).
      const started = performance.now();
      const next = await post(JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping' }));
      const tookMs = performance.now() - started;
      expect(next.reused).toBe(false);
      expect(next.status).toBe(400);
      // The client finishes sending its refused body before its one connection is free again.
      expect(tookMs).toBeLessThan(1_500);
    } finally {
      agent.destroy();
    }
  }, 60_000);

  it('answers every call after idle gaps around the server\'s keep-alive limit (5 s)', async () => {
    for (const gapMs of [3_500, 4_000, 4_500, 5_000, 5_500]) {
      await new Promise((resume) => setTimeout(resume, gapMs));
      expect(json(await call(client, 'list_documents')).documents, `after ${gapMs} ms`).toBeDefined();
    }
  }, 60_000);
});
