// The reference for the MCP round-trip benchmark: a minimal server written with the TypeScript
// SDK, one McpServer and transport per session, an in-process echo tool, the same bearer check
// and plain JSON answers like ours. Prints its endpoint on the first line of stdout.
// Plain JavaScript so node runs it as its own process without a build step.

import { randomUUID } from 'node:crypto';
import { createServer } from 'node:http';
import { McpServer } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/server/mcp.js';
import { StreamableHTTPServerTransport } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/server/streamableHttp.js';
import { isInitializeRequest } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/types.js';
import { z } from '../../ui/node_modules/zod/index.js';

const token = process.env.VD_BENCH_TOKEN ?? '';
const expected = `Bearer ${token}`;
/** @type {Map<string, StreamableHTTPServerTransport>} */
const transports = new Map();

function newServer() {
  const server = new McpServer({ name: 'reference-echo', version: '1.0.0' });
  server.registerTool(
    'echo',
    { description: 'Answers its name and arguments.', inputSchema: { n: z.number().optional() } },
    async (args) => ({ content: [{ type: 'text', text: JSON.stringify({ name: 'echo', arguments: args }) }] }),
  );
  return server;
}

function readBody(request) {
  return new Promise((done, fail) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => done(Buffer.concat(chunks).toString('utf8')));
    request.on('error', fail);
  });
}

function refuse(response, status, text) {
  response.writeHead(status, { 'Content-Type': 'text/plain' }).end(text);
}

const http = createServer(async (request, response) => {
  try {
    if (request.headers.authorization !== expected) {
      request.resume();
      response.writeHead(401).end();
      return;
    }
    if (new URL(request.url ?? '/', 'http://127.0.0.1').pathname !== '/mcp') return refuse(response, 404, 'not found');
    const sessionId = request.headers['mcp-session-id'];
    const known = typeof sessionId === 'string' ? transports.get(sessionId) : undefined;
    if (request.method === 'POST') {
      const body = JSON.parse(await readBody(request));
      if (known !== undefined) return await known.handleRequest(request, response, body);
      if (sessionId !== undefined) return refuse(response, 404, 'unknown session');
      if (!isInitializeRequest(body)) return refuse(response, 400, 'no session');
      const transport = new StreamableHTTPServerTransport({
        sessionIdGenerator: () => randomUUID(),
        enableJsonResponse: true,
        onsessioninitialized: (id) => transports.set(id, transport),
      });
      transport.onclose = () => {
        if (transport.sessionId !== undefined) transports.delete(transport.sessionId);
      };
      await newServer().connect(transport);
      return await transport.handleRequest(request, response, body);
    }
    if (known === undefined) return refuse(response, sessionId === undefined ? 400 : 404, 'no session');
    return await known.handleRequest(request, response);
  } catch (e) {
    if (!response.headersSent) refuse(response, 500, String(e));
  }
});

http.keepAliveTimeout = 30_000;
http.listen(0, '127.0.0.1', () => {
  const address = http.address();
  process.stdout.write(`http://127.0.0.1:${address.port}/mcp\n`);
});

// Ends with its parent: on a signal, or when the parent closes stdin.
process.on('SIGTERM', () => process.exit(0));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
