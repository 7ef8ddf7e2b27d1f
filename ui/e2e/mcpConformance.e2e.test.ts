import { execFile } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer, request, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openSession, stopPageAgentBridge, type Session } from './harness';

// The official MCP conformance suite against the harness's endpoint. The suite sends no bearer
// token, so it talks to a small loopback proxy that adds the header and passes everything else
// (the Host and Origin headers included) through unchanged.

const run = promisify(execFile);
const cli = resolve(__dirname, '../node_modules/@modelcontextprotocol/conformance/dist/index.js');

// Checks we fail on purpose. The suite wants a request with Origin "http://127.0.0.1:PORT" to be
// accepted; this endpoint refuses every Origin, since agent clients send none and any page that
// sends one must never reach the agent bridge.
const expectedFailures = new Set(['localhost-host-valid-accepted']);

interface Check {
  id: string;
  status: string;
  errorMessage?: string;
}

let session: Session;
let proxy: Server;
let proxyUrl: string;
let results: string;

async function startProxy(target: URL, token: string): Promise<Server> {
  const server = createServer((incoming, outgoing) => {
    const forwarded = request(
      {
        host: target.hostname,
        port: target.port,
        method: incoming.method,
        path: incoming.url,
        headers: { ...incoming.headers, authorization: `Bearer ${token}` },
      },
      (answer) => {
        outgoing.writeHead(answer.statusCode ?? 502, answer.headers);
        answer.pipe(outgoing);
      },
    );
    forwarded.on('error', () => outgoing.destroy());
    incoming.pipe(forwarded);
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  return server;
}

beforeAll(async () => {
  session = await openSession();
  await stopPageAgentBridge(session.page);
  const status = (await session.invoke('mcp_status')).ok as { url: string; token: string };
  await session.invoke('mcp_register_tools', {
    tools: [{ name: 'echo', title: 'こだま', description: 'Answers its arguments.', inputSchema: { type: 'object' } }],
  });
  proxy = await startProxy(new URL(status.url), status.token);
  const address = proxy.address() as { port: number };
  proxyUrl = `http://127.0.0.1:${address.port}/mcp`;
  results = mkdtempSync(join(tmpdir(), 'vd-conformance-'));
}, 60_000);

afterAll(async () => {
  await new Promise((done) => proxy?.close(done));
  await session?.close();
  if (results) rmSync(results, { recursive: true, force: true });
});

// Runs one scenario and answers the checks it recorded.
async function scenario(name: string): Promise<Check[]> {
  const out = join(results, name);
  await run(process.execPath, [cli, 'server', '--url', proxyUrl, '--scenario', name, '-o', out], {
    env: { ...process.env, NO_COLOR: '1' },
    timeout: 60_000,
  }).catch((e: { stdout?: string }) => e); // a failing check makes the exit code 1; the checks tell
  const files: string[] = [];
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir)) {
      const path = join(dir, entry);
      if (statSync(path).isDirectory()) walk(path);
      else if (entry === 'checks.json') files.push(path);
    }
  };
  walk(out);
  return files.flatMap((file) => JSON.parse(readFileSync(file, 'utf8')) as Check[]);
}

describe('the MCP conformance suite', () => {
  it.each(['server-initialize', 'ping', 'tools-list', 'dns-rebinding-protection'])('passes %s', async (name) => {
    const checks = await scenario(name);
    expect(checks.length).toBeGreaterThan(0);
    for (const check of checks) {
      const wanted = expectedFailures.has(check.id) ? 'FAILURE' : 'SUCCESS';
      expect({ id: check.id, status: check.status, error: check.errorMessage }).toMatchObject({ id: check.id, status: wanted });
    }
  });
});
