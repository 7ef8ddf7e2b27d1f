// A trivial MCP tool call through the real desktop program (the product's bridge in WebKitGTK
// under Xvfb) beside the SDK's own in-process server, in the same run: medians and p95 of the
// round trip, one client, calls in sequence. Writes bench/results/desktopMcp.txt.
// Beside them, two floors: a ping through the same endpoint (HTTP and the SDK, no page), and,
// given RELAY_FLOOR (bench/desktop/relayFloor.cpp built), WebKit's own core -> page -> core trip.
// Usage (under xvfb-run): node desktopMcp.mjs BINARY [RELAY_FLOOR]

import { execFileSync, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { cpus, loadavg } from 'node:os';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { Client } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import { StreamableHTTPClientTransport } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/client/streamableHttp.js';
import { privateProfile, startDesktopMcp } from '../../tests/e2e/desktopKit.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const [binary, relayFloor] = process.argv.slice(2);
if (!binary) {
  console.error('usage: desktopMcp.mjs BINARY');
  process.exit(2);
}
const WARMUP = 100;
const NOTES_HEADING = 'Where the time goes';
const CALLS = 500;

async function measure(call) {
  for (let i = 0; i < WARMUP; i++) await call();
  const times = [];
  for (let i = 0; i < CALLS; i++) {
    const start = performance.now();
    await call();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(CALLS / 2)], p95: times[Math.floor(CALLS * 0.95)] };
}

async function startReference() {
  const token = randomBytes(16).toString('hex');
  const child = spawn(process.execPath, [join(here, '../mcp/referenceServer.mjs')], { env: { ...process.env, VD_BENCH_TOKEN: token }, stdio: ['pipe', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', () => reject(new Error('the reference server ended')));
  });
  const client = new Client({ name: 'vd-bench', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
  return { client, stop: () => child.kill('SIGTERM') };
}

const profile = privateProfile('vd-bench-desktop-');
let desktop = null;
let reference = null;
try {
  reference = await startReference();
  desktop = await startDesktopMcp(binary, profile);
  const call = (client, name, args) => () => client.callTool({ name, arguments: args });
  const rows = [];
  const echo = await measure(call(reference.client, 'echo', { n: 1 }));
  const fonts = await measure(call(desktop.client, 'list_fonts', { query: 'no such family at all' }));
  rows.push(['list_fonts (no match)', fonts, echo]);
  await desktop.client.callTool({ name: 'create_document', arguments: { name: 'bench', width: 400, height: 300 } });
  const view = await measure(call(desktop.client, 'get_document', {}));
  const echoAgain = await measure(call(reference.client, 'echo', { n: 1 }));
  rows.push(['get_document (empty artboard)', view, echoAgain]);
  const ping = await measure(() => desktop.client.ping());
  const referencePing = await measure(() => reference.client.ping());
  rows.push(['ping (endpoint only, no page)', ping, referencePing]);
  // WebKit's floor: padding carried to the page and back, under and over its 4 KiB inline limit.
  const floors = relayFloor
    ? ['0 0', '3300 0', '5000 0', '0 5000', '5000 200 4700'].map((sizes) => execFileSync(relayFloor, sizes.split(' '), { encoding: 'utf8' }).trim())
    : [];

  const format = (n) => n.toFixed(3).padStart(9);
  const lines = [
    'MCP tools/call round trip through the real desktop program',
    `${new Date().toISOString()}  node ${process.version}  ${cpus().length} CPUs  ${cpus()[0]?.model ?? ''}  load ${loadavg()[0].toFixed(1)}`,
    `desktop: ${binary} under Xvfb; the tool is answered by the page in WebKitGTK through the product's bridge.`,
    'reference: the SDK\'s McpServer + StreamableHTTPServerTransport (bench/mcp/referenceServer.mjs), in-process echo,',
    `measured in the same run beside each desktop figure. One client, calls in sequence, ${CALLS} calls after ${WARMUP} warm-up.`,
    'ratio = desktop / reference (target: median at or below 1.5).',
    '',
    'tool                            desktop median  ref median  ratio   desktop p95   ref p95',
    '------------------------------  --------------  ----------  -----   -----------  --------',
    ...rows.map(([name, d, r]) => `${name.padEnd(30)}  ${format(d.median)} ms  ${format(r.median)} ms ${(d.median / r.median).toFixed(2).padStart(5)}  ${format(d.p95)} ms ${format(r.p95)} ms`),
    ...(floors.length > 0 ? ['', 'WebKitGTK floor (bench/desktop/relayFloor.cpp: evaluate_javascript in a blank page, answered by postMessage):', ...floors] : []),
    `load after the run ${loadavg()[0].toFixed(1)}`,
  ];
  const text = lines.join('\n') + '\n';
  process.stdout.write(text);
  mkdirSync(join(here, '../results'), { recursive: true });
  // The written account of where the time goes stays below the new figures.
  const resultsFile = join(here, '../results/desktopMcp.txt');
  const earlier = existsSync(resultsFile) ? readFileSync(resultsFile, 'utf8') : '';
  const notes = earlier.indexOf(NOTES_HEADING);
  writeFileSync(resultsFile, notes >= 0 ? `${text}\n${earlier.slice(notes)}` : text);
} finally {
  await desktop?.client.close().catch(() => undefined);
  await desktop?.app.stop();
  reference?.stop();
  profile.remove();
}
