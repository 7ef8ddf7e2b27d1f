// A trivial MCP tool call through the real desktop program (the product's bridge in WebKitGTK
// under Xvfb) beside the SDK's own in-process server, in the same run: medians and p95 of the
// round trip, one client, calls in sequence. Writes bench/results/desktopMcp.txt.
// Beside them, the floor of get_document: a ping through the same endpoint (HTTP and the SDK, no
// page) plus, given RELAY_FLOOR (bench/desktop/relayFloor.cpp built), WebKit's own core -> page ->
// core trip with the call's request and answer; what is left of the desktop median is ours.
// Usage (under xvfb-run): node desktopMcp.mjs BINARY [RELAY_FLOOR]

import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { randomBytes } from 'node:crypto';
import { cpus, loadavg } from 'node:os';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { Client } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import { StreamableHTTPClientTransport } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/client/streamableHttp.js';
import { privateProfile, startDesktopMcp } from '../../tests/e2e/desktopKit.mjs';
import { cpuOf } from './processCpu.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const [binary, relayFloor] = process.argv.slice(2);
if (!binary) {
  console.error('usage: desktopMcp.mjs BINARY');
  process.exit(2);
}
const WARMUP = 100;
const NOTES_HEADING = 'Where the time goes';
const CALLS = 500;
// get_document, its reference, the endpoint's ping and WebKit's relay are measured in turns, so
// the machine's load falls on all of them alike.
const ROUNDS = 5;
const ROUND_CALLS = 200;
const RELAY_CALLS = 400;

const run = promisify(execFile);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const p95 = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.95)];

async function times(call, count) {
  const out = [];
  for (let i = 0; i < count; i++) {
    const start = performance.now();
    await call();
    out.push(performance.now() - start);
  }
  return out;
}

async function measure(call) {
  await times(call, WARMUP);
  const all = await times(call, CALLS);
  return { median: median(all), p95: p95(all) };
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

  // What WebKit carries for one get_document: the request's script to the page and the page's answer.
  const answer = await desktop.client.callTool({ name: 'get_document', arguments: {} });
  const request = { id: 1000, name: 'get_document', arguments: {} };
  const toPage = `try { window.__vdBridgeEvent && window.__vdBridgeEvent("mcp-request", ${JSON.stringify(request)}); } catch (e) { console.error(e); }\n`.length;
  const toCore = JSON.stringify({ kind: 'invoke', cmd: 'mcp_respond', args: { id: 1000, result: { content: answer.content } } }).length;

  const view = call(desktop.client, 'get_document', {});
  const refEcho = call(reference.client, 'echo', { n: 1 });
  const ping = () => desktop.client.ping();
  const refPing = () => reference.client.ping();
  for (const warm of [view, refEcho, ping, refPing]) await times(warm, WARMUP);
  const samples = { view: [], echo: [], ping: [], refPing: [] };
  const rounds = [];
  for (let round = 0; round < ROUNDS; round++) {
    const before = cpuOf(desktop.app.child.pid);
    const viewTimes = await times(view, ROUND_CALLS);
    const after = cpuOf(desktop.app.child.pid);
    const these = {
      view: viewTimes,
      echo: await times(refEcho, ROUND_CALLS),
      ping: await times(ping, ROUND_CALLS),
      refPing: await times(refPing, ROUND_CALLS),
    };
    for (const key of Object.keys(samples)) samples[key].push(...these[key]);
    // Not waited for synchronously: the clients' idle connections must see the servers close them meanwhile.
    const relayOf = async (env) => {
      const out = relayFloor ? (await run(relayFloor, [String(toPage), String(toCore), '0', String(RELAY_CALLS)], { encoding: 'utf8', env: { ...process.env, ...env } })).stdout : '';
      return Number(/median ([0-9.]+) ms/.exec(out)?.[1] ?? NaN);
    };
    const relayMedian = await relayOf({});
    // The program's main loop spins while calls follow each other; so does this floor.
    const spinMedian = await relayOf({ VD_FLOOR_SPIN: '1' });
    rounds.push({
      view: median(these.view),
      echo: median(these.echo),
      ping: median(these.ping),
      relay: relayMedian,
      spin: spinMedian,
      load: loadavg()[0],
      cpuUi: (after.ui - before.ui) / ROUND_CALLS,
      cpuWeb: (after.web - before.web) / ROUND_CALLS,
    });
  }
  const summary = (key) => ({ median: median(samples[key]), p95: p95(samples[key]) });
  rows.push(['get_document (empty artboard)', summary('view'), summary('echo')]);
  rows.push(['ping (endpoint only, no page)', summary('ping'), summary('refPing')]);

  // The floor: WebKit's relay of the request and its answer in a blank page, plus the endpoint's ping.
  const floorOf = (r) => r.relay + r.ping;
  const ours = (r) => r.view - floorOf(r);
  const spinFloorOf = (r) => r.spin + r.ping;
  const oursSpinning = (r) => r.view - spinFloorOf(r);
  const roundLines = rounds.map(
    (r, i) =>
      `round ${i + 1}  desktop ${r.view.toFixed(3)}  floor ${floorOf(r).toFixed(3)} (relay ${r.relay.toFixed(3)} + ping ${r.ping.toFixed(3)})  ours ${ours(r).toFixed(3)}  reference ${r.echo.toFixed(3)}  ratio ${(ours(r) / r.echo).toFixed(2)}  load ${r.load.toFixed(1)}  CPU per call: UI ${r.cpuUi.toFixed(2)} web ${r.cpuWeb.toFixed(2)}`,
  );
  const mid = (pick) => median(rounds.map(pick));
  const floors = relayFloor
    ? [
        '',
        `get_document: what is ours = desktop median - floor; floor = WebKitGTK's relay of the call's request (${toPage} B script to the page)`,
        `and answer (${toCore} B message back) in a blank page (bench/desktop/relayFloor.cpp) + the endpoint's own ping. Medians of each`,
        `round of ${ROUND_CALLS} calls (relay: ${RELAY_CALLS}), rounds interleaved; the summary is the median over the ${ROUNDS} rounds. Target: ours <= 1.2 x reference.`,
        ...roundLines,
        `median   desktop ${mid((r) => r.view).toFixed(3)} ms  floor ${mid(floorOf).toFixed(3)} ms  ours ${mid(ours).toFixed(3)} ms  reference ${mid((r) => r.echo).toFixed(3)} ms  ratio ${mid((r) => ours(r) / r.echo).toFixed(2)}  CPU per call: UI ${mid((r) => r.cpuUi).toFixed(2)} web ${mid((r) => r.cpuWeb).toFixed(2)}`,
        `against a floor whose main loop spins too (VD_FLOOR_SPIN, as the program's does while calls follow each other): relay ${mid((r) => r.spin).toFixed(3)} ms, floor ${mid(spinFloorOf).toFixed(3)} ms, ours ${mid(oursSpinning).toFixed(3)} ms, ratio ${mid((r) => oursSpinning(r) / r.echo).toFixed(2)}`,
      ]
    : [];

  const format = (n) => n.toFixed(3).padStart(9);
  const lines = [
    'MCP tools/call round trip through the real desktop program',
    `${new Date().toISOString()}  node ${process.version}  ${cpus().length} CPUs  ${cpus()[0]?.model ?? ''}  load ${loadavg()[0].toFixed(1)}`,
    `desktop: ${binary} under Xvfb; the tool is answered by the page in WebKitGTK through the product's bridge.`,
    'reference: the SDK\'s McpServer + StreamableHTTPServerTransport (bench/mcp/referenceServer.mjs), in-process echo,',
    `measured in the same run beside each desktop figure. One client, calls in sequence; list_fonts ${CALLS} calls after ${WARMUP} warm-up,`,
    `get_document and ping ${ROUNDS} interleaved rounds of ${ROUND_CALLS} calls after ${WARMUP} warm-up (the table pools them).`,
    'ratio = desktop / reference.',
    '',
    'tool                            desktop median  ref median  ratio   desktop p95   ref p95',
    '------------------------------  --------------  ----------  -----   -----------  --------',
    ...rows.map(([name, d, r]) => `${name.padEnd(30)}  ${format(d.median)} ms  ${format(r.median)} ms ${(d.median / r.median).toFixed(2).padStart(5)}  ${format(d.p95)} ms ${format(r.p95)} ms`),
    ...floors,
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
