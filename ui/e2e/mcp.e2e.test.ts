import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport, StreamableHTTPError } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { applyStatusEvent, type McpStatus, type McpStatusEvent } from '../agent/mcpStatusApi';
import { openSession, stopPageAgentBridge, type Session } from './harness';

// A real MCP client against the harness's endpoint; the page's tool side is played here through
// the page's own bridge, as the interface will: register tools, answer each "mcp-request".

interface Status {
  url: string;
  token: string;
  paused: boolean;
  sessions: Array<{ id: string; client: string | null }>;
  recent: Array<{ tool: string; outcome: string; client: string | null }>;
}

const tools = [
  {
    name: 'echo',
    title: 'こだま',
    description: 'Answers its name and arguments.',
    inputSchema: { type: 'object', properties: { n: { type: 'number' } } },
    annotations: { readOnlyHint: true },
  },
  { name: 'second', title: '二つ目', description: 'Another tool.', inputSchema: { type: 'object' } },
];

let session: Session;

async function status(): Promise<Status> {
  const answer = await session.invoke('mcp_status');
  if (answer.err !== undefined) throw new Error(answer.err);
  return answer.ok as Status;
}

async function connect(token: string): Promise<{ client: Client; transport: StreamableHTTPClientTransport }> {
  const { url } = await status();
  const client = new Client({ name: 'vd-e2e', version: '3.1.4' });
  const transport = new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers: { Authorization: `Bearer ${token}` } } });
  await client.connect(transport);
  return { client, transport };
}

function echoed(result: unknown): unknown {
  const content = (result as { content: Array<{ type: string; text: string }> }).content;
  return JSON.parse(content[0].text);
}

beforeAll(async () => {
  session = await openSession();
  await stopPageAgentBridge(session.page);
  await session.page.evaluate(async (definitions) => {
    type Probe = {
      invokeCommand: (c: string, a?: unknown) => Promise<unknown>;
      listenEvent: (e: string, h: (ev: { payload: { id: number; name: string; arguments: unknown } }) => void) => Promise<unknown>;
    };
    const t = (globalThis as unknown as { __vdTest: Probe }).__vdTest;
    await t.listenEvent('mcp-request', ({ payload }) => {
      const text = JSON.stringify({ name: payload.name, arguments: payload.arguments });
      // The call's end comes back with the answer: heard with the events when a test listens.
      void t.invokeCommand('mcp_respond', { id: payload.id, result: { content: [{ type: 'text', text }] } }).then((end) => {
        if (end !== null) (globalThis as unknown as { __heard?: unknown[] }).__heard?.push(end);
      });
    });
    await t.invokeCommand('mcp_register_tools', { tools: definitions });
  }, tools);
}, 60_000);

afterAll(async () => {
  await session?.close();
});

describe('an MCP SDK client against the harness', () => {
  it('sees the server identity, the registered tools and round-trips a call', async () => {
    const { client, transport } = await connect((await status()).token);
    expect(client.getServerVersion()).toEqual({ name: 'vantrel-draw', version: '0.1.1' });
    expect(client.getInstructions()).toBe(
      'Vantrel Draw（ベクター描画アプリ）を操作する。基本の流れ: get_document で構造と id を確認 → apply_commands で変更（関連する変更は 1 回にまとめる）→ get_snapshot で見た目を確認。アプリでドキュメントが開かれているときだけ操作できる。',
    );
    expect((await client.listTools()).tools).toEqual(tools);

    const result = await client.callTool({ name: 'echo', arguments: { n: 7 } });
    expect(result.isError).toBeUndefined();
    expect(echoed(result)).toEqual({ name: 'echo', arguments: { n: 7 } });

    const seen = await status();
    const mine = seen.sessions.find((s) => transport.sessionId?.startsWith(s.id));
    expect(mine?.client).toBe('vd-e2e 3.1.4');
    expect(seen.recent[0]).toMatchObject({ tool: 'echo', outcome: 'ok', client: 'vd-e2e 3.1.4' });
    await client.close();
  });

  it('answers 50 concurrent calls, each with its own arguments', async () => {
    const { client } = await connect((await status()).token);
    const calls = Array.from({ length: 50 }, (_, n) => client.callTool({ name: 'echo', arguments: { n } }));
    const results = await Promise.all(calls);
    results.forEach((result, n) => expect(echoed(result)).toEqual({ name: 'echo', arguments: { n } }));
    await client.close();
  });

  it('answers a paused call with an error result and records it as refused', async () => {
    const { client } = await connect((await status()).token);
    expect((await session.invoke('mcp_set_paused', { paused: true })).ok).toMatchObject({ paused: true });
    try {
      const result = await client.callTool({ name: 'echo', arguments: {} });
      expect(result.isError).toBe(true);
      expect(result.content).toEqual([
        {
          type: 'text',
          text: 'Vantrel Draw 側で Claude からの操作が止められています。ユーザーにアプリの「Claude と接続」から再開してもらってから、もう一度呼んでください',
        },
      ]);
      expect((await status()).recent[0]).toMatchObject({ tool: 'echo', outcome: 'refused' });
    } finally {
      await session.invoke('mcp_set_paused', { paused: false });
    }
    await client.close();
  });

  it('announces each call so that the kept status, changed call by call, equals the whole status', async () => {
    const { client } = await connect((await status()).token);
    await session.page.evaluate(async () => {
      const t = (globalThis as unknown as { __vdTest: { listenEvent: (e: string, h: (ev: { payload: unknown }) => void) => Promise<unknown> } }).__vdTest;
      const heard: unknown[] = [];
      (globalThis as unknown as { __heard: unknown[] }).__heard = heard;
      await t.listenEvent('mcp-status', ({ payload }) => heard.push(payload));
    });
    let kept = (await session.invoke('mcp_status')).ok as McpStatus;
    // More calls than are kept, so records are dropped, then one refused between two whole statuses.
    for (let n = 0; n < 55; n++) await client.callTool({ name: 'echo', arguments: { n } });
    await session.invoke('mcp_set_paused', { paused: true });
    await client.callTool({ name: 'echo', arguments: {} });
    await session.invoke('mcp_set_paused', { paused: false });
    await client.callTool({ name: 'second', arguments: {} });
    const whole = (await session.invoke('mcp_status')).ok as McpStatus;

    // The page hears the last end with its answer, maybe after the answer above.
    const hear = async () => (await session.page.evaluate(() => (globalThis as unknown as { __heard: unknown[] }).__heard)) as McpStatusEvent[];
    await expect.poll(async () => (await hear()).some((event) => 'call' in event && event.call?.tool === 'second' && event.call.outcome === 'ok')).toBe(true);
    const heard = await hear();
    expect(heard.filter((event) => 'call' in event).length).toBeGreaterThanOrEqual(2 * 55);
    for (const event of heard) {
      if ('call' in event) expect(JSON.stringify(event).length).toBeLessThan(1_000);
      const { status: next, missing } = applyStatusEvent(kept, event);
      expect(missing).toBe(false);
      kept = next!;
    }
    expect(kept.recent).toHaveLength(50);
    expect(kept.recent.slice(0, 3).map((call) => [call.tool, call.outcome])).toEqual([
      ['second', 'ok'],
      ['echo', 'refused'],
      ['echo', 'ok'],
    ]);
    // Sessions are touched after each answer without an announcement, as before; the rest is equal.
    const withoutTimes = (shown: McpStatus) => ({ ...shown, nowMs: 0, sessions: shown.sessions.map(({ id, client }) => ({ id, client })) });
    expect(withoutTimes(kept)).toEqual(withoutTimes(whole));
    await client.close();
  });

  it('removes a terminated session from the status', async () => {
    const { client, transport } = await connect((await status()).token);
    await client.listTools();
    const id = transport.sessionId!;
    expect((await status()).sessions.some((s) => id.startsWith(s.id))).toBe(true);
    await transport.terminateSession();
    expect((await status()).sessions.some((s) => id.startsWith(s.id))).toBe(false);
    await client.close();
  });

  it('refuses the old token with 401 once the token is rotated', async () => {
    const old = (await status()).token;
    const { client } = await connect(old);
    const rotated = (await session.invoke('mcp_rotate_token')).ok as Status;
    expect(rotated.token).toMatch(/^[0-9a-f]{48}$/);
    expect(rotated.token).not.toBe(old);
    expect(rotated.sessions).toEqual([]);

    const refused = await client.listTools().then(
      () => null,
      (e: unknown) => e,
    );
    expect(refused).toBeInstanceOf(StreamableHTTPError);
    expect((refused as StreamableHTTPError).code).toBe(401);

    const fresh = await connect(rotated.token);
    expect((await fresh.client.listTools()).tools).toHaveLength(2);
    await fresh.client.close();
    await client.close().catch(() => undefined);
  });
});
