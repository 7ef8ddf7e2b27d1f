// The MCP SDK's own client against the harness's endpoint at the transport's edges: a body over
// the cap is answered with its 413 rather than a broken pipe, and a client that idles around the
// server's keep-alive limit between calls never reuses a connection the server is closing.

import type { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openSession, type Session } from './harness';
import { call, connect, json } from './mcpClient';

describe('the MCP transport through the SDK client', () => {
  let session: Session;
  let client: Client;

  beforeAll(async () => {
    session = await openSession();
    client = await connect(session);
  }, 60_000);

  afterAll(async () => {
    await client?.close();
    await session?.close();
  });

  it('reads the 413 text for a 70 MiB body and goes on', async () => {
    const huge = 'x'.repeat(70 * 1024 * 1024);
    await expect(client.callTool({ name: 'list_documents', arguments: { note: huge } }, undefined, { timeout: 60_000 })).rejects.toThrow(
      'Payload Too Large: a request body may hold at most 64 MiB',
    );
    expect(json(await call(client, 'list_documents')).documents).toBeDefined();
  }, 60_000);

  it('answers every call after idle gaps around the server\'s keep-alive limit (5 s)', async () => {
    for (const gapMs of [3_500, 4_000, 4_500, 5_000, 5_500]) {
      await new Promise((resume) => setTimeout(resume, gapMs));
      expect(json(await call(client, 'list_documents')).documents, `after ${gapMs} ms`).toBeDefined();
    }
  }, 60_000);
});
