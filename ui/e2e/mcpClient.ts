// An MCP SDK client on a harness session's endpoint, and the answers as the agent reads them.

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import type { Session } from './harness';

export type Content = Array<{ type: string; text?: string; data?: string; mimeType?: string }>;

export interface CallResult {
  content: Content;
  isError?: boolean;
}

/** A client connected with the session's token, once the page has registered its tools. */
export async function connect(session: Session): Promise<Client> {
  const { url, token } = (await session.invoke('mcp_status')).ok as { url: string; token: string };
  const client = new Client({ name: 'vd-agent-e2e', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
  const started = Date.now();
  while ((await client.listTools()).tools.length === 0) {
    if (Date.now() - started > 15_000) throw new Error('the page registered no tools');
    await new Promise((resume) => setTimeout(resume, 100));
  }
  return client;
}

export async function call(client: Client, name: string, args: Record<string, unknown> = {}): Promise<CallResult> {
  return (await client.callTool({ name, arguments: args }, undefined, { timeout: 120_000 })) as CallResult;
}

/** The first text item of an answer. */
export function text(result: CallResult): string {
  const item = result.content.find((c) => c.type === 'text')?.text;
  if (item === undefined) throw new Error(`no text in ${JSON.stringify(result)}`);
  return item;
}

/** The first text item of an answer as JSON. */
export function json(result: CallResult): any {
  return JSON.parse(text(result));
}
