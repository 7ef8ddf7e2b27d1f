// Round trip of MCP `tools/call` (and of `ping`, which stays in the server) against the harness,
// whose echo tool is answered by the real page in headless Chromium, beside a minimal server written with the TypeScript SDK
// (referenceServer.mjs, an in-process echo) driven by the same client loop; then the same calls
// against a second harness whose echo is answered by a Node client on the page's bridge socket,
// which shows what the browser adds to each call. Then a flood of
// unauthenticated POSTs against both, with each server's resident memory before and after.
// Prints a side-by-side table and writes it to bench/results/mcp.txt; timings never fail it.
// Run through bench/mcp/run.sh, which passes the harness in VD_HARNESS.

import { spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { Agent, request as httpRequest } from 'node:http';
import { randomBytes } from 'node:crypto';
import { cpus } from 'node:os';
import { basename, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { afterAll, beforeAll, bench, describe } from '../../ui/node_modules/vitest';
import { Client } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import { StreamableHTTPClientTransport } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/client/streamableHttp.js';
import { freePort, openSession, startBareHarness, stopPageAgentBridge, type HarnessProcess, type Session } from '../../ui/e2e/harness';
import { RawClient } from '../../ui/e2e/rawSocket';

// Every loop stops at its count or its deadline, whichever comes first.
const WARMUP_CALLS = 100;
const CALLS_ONE_CLIENT = 3_000;
const CALLS_MANY_CLIENTS = 16_000;
const MANY_CLIENTS = 16;
const LOOP_DEADLINE_MS = 30_000;
const FLOOD_WARMUP = 2_000;
const FLOOD_REQUESTS = 20_000;
const FLOOD_CONNECTIONS = 16;
const FLOOD_DEADLINE_MS = 60_000;

interface Target {
  label: string;
  url: string;
  token: string;
  pid: number;
}

interface LoopFigures {
  calls: number;
  medianMs: number;
  p99Ms: number;
  perSecond: number;
}

interface FloodFigures {
  rejected: number;
  other: number;
  perSecond: number;
  rssBeforeKiB: number;
  rssAfterKiB: number;
}

const echoTool = {
  name: 'echo',
  description: 'Answers its name and arguments.',
  inputSchema: { type: 'object', properties: { n: { type: 'number' } } },
};

// The SDK client hands one AbortSignal to every fetch and the listeners on it are dropped only
// when collected, so node warns for each one past its limit; nothing else is silenced.
process.removeAllListeners('warning');
process.on('warning', (warning) => {
  if (warning.name !== 'MaxListenersExceededWarning') process.stderr.write(`${warning.name}: ${warning.message}\n`);
});

let session: Session | undefined;
let bare: HarnessProcess | undefined;
let answerer: RawClient | undefined;
let reference: ChildProcess | undefined;
const targets: Target[] = [];
const benchClients: Client[] = [];

function rssKiB(pid: number): number {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8')
    .split('\n')
    .find((l) => l.startsWith('VmRSS:'));
  if (line === undefined) throw new Error(`no VmRSS for ${pid}`);
  return Number.parseInt(line.replace(/\D+/g, ''), 10);
}

/** The harness started with this MCP port; openSession keeps its child to itself. */
function harnessPid(mcpPort: number): number {
  const wanted = process.env.VD_HARNESS === undefined ? 'vantrel-draw-harness' : basename(process.env.VD_HARNESS);
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let argv: string[];
    try {
      argv = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
    } catch {
      continue;
    }
    const at = argv.indexOf('--mcp-port');
    if (basename(argv[0]) === wanted && at >= 0 && argv[at + 1] === String(mcpPort)) return Number(entry);
  }
  throw new Error(`no harness process with --mcp-port ${mcpPort}`);
}

async function startReference(token: string): Promise<{ child: ChildProcess; url: string }> {
  const script = resolve(__dirname, 'referenceServer.mjs');
  const child = spawn(process.execPath, [script], {
    env: { ...process.env, VD_BENCH_TOKEN: token },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout! });
  const url = await new Promise<string>((done, fail) => {
    const timer = setTimeout(() => fail(new Error('the reference server printed no address within 20 s')), 20_000);
    child.once('exit', (code) => fail(new Error(`the reference server exited with ${code}`)));
    lines.once('line', (line) => {
      clearTimeout(timer);
      done(line.trim());
    });
  });
  return { child, url };
}

async function connect(target: Target): Promise<{ client: Client; transport: StreamableHTTPClientTransport }> {
  const client = new Client({ name: 'vd-bench', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(target.url), {
    requestInit: { headers: { Authorization: `Bearer ${target.token}` } },
  });
  await client.connect(transport);
  return { client, transport };
}

async function echo(client: Client, n: number): Promise<void> {
  const result = await client.callTool({ name: 'echo', arguments: { n } });
  const content = result.content as Array<{ type: string; text: string }>;
  const answer = JSON.parse(content[0].text) as { name: string; arguments: { n: number } };
  if (result.isError === true || answer.name !== 'echo' || answer.arguments.n !== n) {
    throw new Error(`a wrong echo: ${JSON.stringify(result)}`);
  }
}

function percentile(sorted: number[], q: number): number {
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
}

type Call = (client: Client, n: number) => Promise<void>;

/** `clients` sessions, each calling in a loop until the shared count or the deadline is reached. */
async function callLoop(target: Target, clients: number, total: number, call: Call = echo): Promise<LoopFigures> {
  const connected = await Promise.all(Array.from({ length: clients }, () => connect(target)));
  try {
    await Promise.all(connected.map(async ({ client }) => {
      for (let i = 0; i < Math.ceil(WARMUP_CALLS / clients); i++) await call(client, i);
    }));
    const latencies: number[] = [];
    let started = 0;
    const begin = performance.now();
    const deadline = begin + LOOP_DEADLINE_MS;
    await Promise.all(connected.map(async ({ client }) => {
      while (started < total && performance.now() < deadline) {
        const n = started++;
        const t0 = performance.now();
        await call(client, n);
        latencies.push(performance.now() - t0);
      }
    }));
    const elapsed = performance.now() - begin;
    latencies.sort((a, b) => a - b);
    return {
      calls: latencies.length,
      medianMs: percentile(latencies, 0.5),
      p99Ms: percentile(latencies, 0.99),
      perSecond: (latencies.length * 1000) / elapsed,
    };
  } finally {
    for (const { client, transport } of connected) {
      await transport.terminateSession().catch(() => undefined);
      await client.close();
    }
  }
}

/** POSTs without a token over keep-alive connections; only 401 counts as rejected. */
async function flood(target: Target, requests: number): Promise<{ rejected: number; other: number; perSecond: number }> {
  const url = new URL(target.url);
  const agent = new Agent({ keepAlive: true, maxSockets: FLOOD_CONNECTIONS });
  const body = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/list' });
  const post = () =>
    new Promise<number>((done, fail) => {
      const req = httpRequest(
        {
          agent,
          host: '127.0.0.1',
          port: Number(url.port),
          path: url.pathname,
          method: 'POST',
          headers: { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream', 'Content-Length': Buffer.byteLength(body) },
          timeout: 10_000,
        },
        (res) => {
          res.resume();
          res.on('end', () => done(res.statusCode ?? 0));
        },
      );
      req.on('timeout', () => req.destroy(new Error('no answer within 10 s')));
      req.on('error', fail);
      req.end(body);
    });
  let sent = 0;
  let rejected = 0;
  let other = 0;
  const begin = performance.now();
  const deadline = begin + FLOOD_DEADLINE_MS;
  try {
    await Promise.all(Array.from({ length: FLOOD_CONNECTIONS }, async () => {
      while (sent < requests && performance.now() < deadline) {
        sent++;
        if ((await post()) === 401) rejected++;
        else other++;
      }
    }));
  } finally {
    agent.destroy();
  }
  return { rejected, other, perSecond: ((rejected + other) * 1000) / (performance.now() - begin) };
}

async function floodWithMemory(target: Target): Promise<FloodFigures> {
  await flood(target, FLOOD_WARMUP);
  const rssBeforeKiB = rssKiB(target.pid);
  const figures = await flood(target, FLOOD_REQUESTS);
  // Let connection threads that just finished wind down before reading again.
  await new Promise((done) => setTimeout(done, 500));
  return { ...figures, rssBeforeKiB, rssAfterKiB: rssKiB(target.pid) };
}

/**
 * A harness without a browser whose echo is answered by a Node client on the bridge socket,
 * exactly as the page answers it.
 */
async function startSocketAnswered(): Promise<Target> {
  bare = await startBareHarness();
  const client = await RawClient.open(Number(new URL(bare.url).port));
  answerer = client;
  const opened = await client.handshake(`/__bridge/socket?token=${bare.token}`, {
    Upgrade: 'websocket',
    Connection: 'Upgrade',
    'Sec-WebSocket-Version': '13',
    'Sec-WebSocket-Key': randomBytes(16).toString('base64'),
  });
  if (opened.status !== 101) throw new Error(`the bridge socket answered ${opened.status}`);
  const answers = new Map<string, (value: unknown) => void>();
  const command = (id: string, cmd: string, args: unknown) =>
    new Promise<unknown>((done) => {
      answers.set(id, done);
      client.sendJson({ id, cmd, args });
    });
  void (async () => {
    for (;;) {
      const message = (await client.json()) as { event?: string; payload?: { id: number; name: string; arguments: unknown }; id?: string; ok?: unknown };
      if (message.event === 'mcp-request' && message.payload) {
        const { id, name, arguments: args } = message.payload;
        const text = JSON.stringify({ name, arguments: args });
        client.sendJson({ id: `respond ${id}`, cmd: 'mcp_respond', args: { id, result: { content: [{ type: 'text', text }] } } });
      } else if (typeof message.id === 'string') {
        answers.get(message.id)?.(message.ok);
        answers.delete(message.id);
      }
    }
  })().catch(() => undefined);
  await command('register', 'mcp_register_tools', { tools: [echoTool] });
  const status = (await command('status', 'mcp_status', {})) as { url: string; token: string };
  const mcpPort = new URL(status.url).port;
  return { label: 'harness, socket client answers', url: status.url, token: status.token, pid: harnessPid(Number(mcpPort)) };
}

function fixed(value: number, digits: number): string {
  return value.toFixed(digits);
}

function table(loops: Map<string, LoopFigures[]>, floods: FloodFigures[], ours: Target, theirs: Target): string {
  const rows: Array<[string, string, string, string]> = [];
  const ratio = (a: number, b: number) => fixed(a / b, 2);
  for (const [name, [a, b]] of loops) {
    rows.push([`${name}: median round trip (ms)`, fixed(a.medianMs, 3), fixed(b.medianMs, 3), ratio(a.medianMs, b.medianMs)]);
    rows.push([`${name}: p99 round trip (ms)`, fixed(a.p99Ms, 3), fixed(b.p99Ms, 3), ratio(a.p99Ms, b.p99Ms)]);
    rows.push([`${name}: per second`, fixed(a.perSecond, 0), fixed(b.perSecond, 0), ratio(a.perSecond, b.perSecond)]);
    rows.push([`${name}: calls measured`, String(a.calls), String(b.calls), '']);
  }
  const [fa, fb] = floods;
  rows.push([`unauthenticated POSTs: rejected per second`, fixed(fa.perSecond, 0), fixed(fb.perSecond, 0), ratio(fa.perSecond, fb.perSecond)]);
  rows.push([`unauthenticated POSTs: 401 / other`, `${fa.rejected} / ${fa.other}`, `${fb.rejected} / ${fb.other}`, '']);
  rows.push([`RSS before the ${FLOOD_REQUESTS} (KiB)`, String(fa.rssBeforeKiB), String(fb.rssBeforeKiB), '']);
  rows.push([`RSS after (KiB)`, String(fa.rssAfterKiB), String(fb.rssAfterKiB), '']);
  rows.push([`RSS growth (KiB)`, String(fa.rssAfterKiB - fa.rssBeforeKiB), String(fb.rssAfterKiB - fb.rssBeforeKiB), '']);

  const head: [string, string, string, string] = ['', ours.label, theirs.label, 'ratio'];
  const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
  const line = (r: string[]) => r.map((cell, i) => (i === 0 ? cell.padEnd(widths[i]) : cell.padStart(widths[i]))).join('  ');
  return [
    'MCP tools/call round trip and unauthenticated flood',
    `${new Date().toISOString()}  node ${process.version}  ${cpus().length} CPUs  ${cpus()[0]?.model ?? ''}`,
    `harness: ${process.env.VD_HARNESS ?? '(default path)'}; its echo is answered by the page in headless Chromium.`,
    'reference: McpServer + StreamableHTTPServerTransport (JSON answers, in-process echo), same bearer check.',
    '"without a browser": a second harness whose echo a Node client answers over the page\'s bridge socket.',
    'ratio = harness / reference (round trip: at or below 1 is the target; calls and rejections per second: higher is better).',
    '',
    line(head),
    line(widths.map((w) => '-'.repeat(w))),
    ...rows.map(line),
    '',
  ].join('\n');
}

beforeAll(async () => {
  const mcpPort = await freePort();
  session = await openSession({ args: ['--mcp-port', String(mcpPort)] });
  await stopPageAgentBridge(session.page);
  await session.page.evaluate(async (definitions) => {
    type Probe = {
      invokeCommand: (c: string, a?: unknown) => Promise<unknown>;
      listenEvent: (e: string, h: (ev: { payload: { id: number; name: string; arguments: unknown } }) => void) => Promise<unknown>;
    };
    const t = (globalThis as unknown as { __vdTest: Probe }).__vdTest;
    await t.listenEvent('mcp-request', ({ payload }) => {
      const text = JSON.stringify({ name: payload.name, arguments: payload.arguments });
      void t.invokeCommand('mcp_respond', { id: payload.id, result: { content: [{ type: 'text', text }] } });
    });
    await t.invokeCommand('mcp_register_tools', { tools: definitions });
  }, [echoTool]);
  const status = (await session.invoke('mcp_status')).ok as { url: string; token: string };
  const ours: Target = { label: 'harness', url: status.url, token: status.token, pid: harnessPid(mcpPort) };

  const started = await startReference(status.token);
  reference = started.child;
  const theirs: Target = { label: 'SDK reference', url: started.url, token: status.token, pid: started.child.pid! };
  targets.push(ours, theirs);

  const loops = new Map<string, LoopFigures[]>();
  // ping never reaches the page, so it shows the server's own share of a tools/call.
  const ping: Call = async (client) => {
    await client.ping();
  };
  for (const [name, clients, total, call] of [
    ['1 client, tools/call', 1, CALLS_ONE_CLIENT, echo],
    [`${MANY_CLIENTS} clients, tools/call`, MANY_CLIENTS, CALLS_MANY_CLIENTS, echo],
    ['1 client, ping', 1, CALLS_ONE_CLIENT, ping],
  ] as const) {
    const a = await callLoop(ours, clients, total, call);
    const b = await callLoop(theirs, clients, total, call);
    loops.set(name, [a, b]);
  }
  const withoutBrowser = await callLoop(await startSocketAnswered(), 1, CALLS_ONE_CLIENT, echo);
  loops.set('1 client, tools/call without a browser', [withoutBrowser, loops.get('1 client, tools/call')![1]]);
  const floods = [await floodWithMemory(ours), await floodWithMemory(theirs)];

  const text = table(loops, floods, ours, theirs);
  process.stdout.write(`\n${text}\n`);
  const results = resolve(__dirname, '../results');
  mkdirSync(results, { recursive: true });
  writeFileSync(resolve(results, 'mcp.txt'), text);

  for (const target of targets) benchClients.push((await connect(target)).client);
}, 600_000);

afterAll(async () => {
  for (const client of benchClients) await client.close().catch(() => undefined);
  reference?.kill('SIGTERM');
  answerer?.destroy();
  await bare?.close();
  await session?.close();
}, 60_000);

// The same single-client round trip once more, timed by vitest for its own summary.
describe('tools/call, one client, sequential', () => {
  let n = 0;
  bench('harness (page-side echo)', async () => {
    await echo(benchClients[0], n++);
  }, { time: 2_000, warmupTime: 200 });
  bench('SDK reference (in-process echo)', async () => {
    await echo(benchClients[1], n++);
  }, { time: 2_000, warmupTime: 200 });
});
