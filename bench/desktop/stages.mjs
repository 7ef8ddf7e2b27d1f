// Where one get_document's time goes inside the desktop program, stage by stage: the test build
// adds up its monotonic stage times when VD_MCP_STAGES names a file (src/mcp/call_stages.h), the
// page adds its own part, and this reads the sums before and after each round. Beside them, in
// the same rounds: the client's round trip, the endpoint's ping and, given RELAY_FLOOR, WebKit's
// own relay in a blank page. Means, not medians (the program keeps sums). Prints a table.
// Usage (under xvfb-run): node stages.mjs BINARY [RELAY_FLOOR [ROUNDS]]

import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { loadavg } from 'node:os';
import { privateProfile, startDesktopMcp } from '../../tests/e2e/desktopKit.mjs';
import { cpuOf } from './processCpu.mjs';

const [binary, relayFloor, roundsArg] = process.argv.slice(2);
if (!binary) {
  console.error('usage: stages.mjs BINARY [RELAY_FLOOR [ROUNDS]]');
  process.exit(2);
}
const WARMUP = 200;
const ROUND_CALLS = 300;
const ROUNDS = Number(roundsArg ?? 5);
const run = promisify(execFile);

// The chain of one call, in order; page-answered runs beside woken and is shown apart.
const CHAIN = [
  ['headers-read', 'client sends -> headers read (client, HTTP)'],
  ['body-read', 'headers -> body read'],
  ['accepted', 'body -> parsed, session checked, tools/call'],
  ['start-recorded', 'call recorded, start status queued'],
  ['request-queued', 'request event queued for the main loop'],
  ['evaluating', 'main loop wakes, evaluate_javascript called'],
  ['evaluated', 'evaluate_javascript returns'],
  ['answer-arrived', 'web process: script run, tool, mcp_respond back'],
  ['answer-parsed', 'answer message to JSON and parsed'],
  ['answer-handed-over', 'read as a tool result, call settled'],
  ['woken', 'HTTP thread woken with the result'],
  ['response-built', 'JSON-RPC response serialised'],
  ['response-written', 'response written by httplib'],
];
const PAGE = [
  "listener -> tools' code at hand",
  'the tool (get_document)',
  'mcp_respond asked (sync part)',
  'evaluate_javascript called -> listener entered (wall)',
  'mcp_respond asked -> its message in the core (wall)',
];

function readSums(file) {
  const sums = { calls: 0, scripts: 0, stages: {}, page: [] };
  if (!existsSync(file)) return sums;
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const parts = line.split(' ');
    if (parts[0] === 'calls') sums.calls = Number(parts[1]);
    else if (parts[0] === 'scripts') sums.scripts = Number(parts[1]);
    else if (parts[0] === 'stage') sums.stages[parts[1]] = { count: Number(parts[2]), ns: Number(parts[3]) };
    else if (parts[0] === 'page') sums.page[Number(parts[1])] = { count: Number(parts[2]), ns: Number(parts[3]) };
  }
  return sums;
}

// Mean ms since the request's headers were read, per stage, over the calls between two readings.
function meansBetween(a, b) {
  const mean = (x, y) => (y && y.count > (x?.count ?? 0) ? (y.ns - (x?.ns ?? 0)) / (y.count - (x?.count ?? 0)) / 1e6 : NaN);
  const since = {};
  for (const name of Object.keys(b.stages)) since[name] = mean(a.stages[name], b.stages[name]);
  const page = b.page.map((p, i) => mean(a.page[i], p));
  const calls = b.calls - a.calls;
  return { since, page, scripts: calls > 0 ? (b.scripts - a.scripts) / calls : NaN };
}

const profile = privateProfile('vd-bench-stages-');
const stagesFile = join(profile.root, 'stages.txt');
profile.env.VD_MCP_STAGES = stagesFile;
let desktop = null;
try {
  desktop = await startDesktopMcp(binary, profile);
  await desktop.client.callTool({ name: 'create_document', arguments: { name: 'bench', width: 400, height: 300 } });
  const view = () => desktop.client.callTool({ name: 'get_document', arguments: {} });
  const ping = () => desktop.client.ping();
  const timed = async (call, count) => {
    let total = 0;
    for (let i = 0; i < count; i++) {
      const start = performance.now();
      await call();
      total += performance.now() - start;
    }
    return total / count;
  };
  await timed(view, WARMUP);
  await timed(ping, WARMUP);
  const rounds = [];
  for (let round = 0; round < ROUNDS; round++) {
    const before = readSums(stagesFile);
    const cpuBefore = cpuOf(desktop.app.child.pid);
    const client = await timed(view, ROUND_CALLS);
    const cpuAfter = cpuOf(desktop.app.child.pid);
    const after = readSums(stagesFile);
    const pingMean = await timed(ping, ROUND_CALLS);
    const relay = relayFloor ? (await run(relayFloor, ['203', '675', '0', String(ROUND_CALLS)], { encoding: 'utf8' })).stdout : '';
    rounds.push({
      ...meansBetween(before, after),
      client,
      ping: pingMean,
      relay: Number(/median ([0-9.]+) ms/.exec(relay)?.[1] ?? NaN),
      load: loadavg()[0],
      cpuUi: (cpuAfter.ui - cpuBefore.ui) / ROUND_CALLS,
      cpuWeb: (cpuAfter.web - cpuBefore.web) / ROUND_CALLS,
    });
  }
  const median = (values) => [...values].sort((x, y) => x - y)[Math.floor(values.length / 2)];
  const mid = (pick) => median(rounds.map(pick));
  const f = (n) => n.toFixed(3).padStart(7);
  const lines = [`get_document of an empty artboard, ${ROUNDS} rounds of ${ROUND_CALLS} calls after ${WARMUP} warm-up; means of each round, the median of the rounds (ms)`];
  lines.push(`${'stage (time since the one before)'.padEnd(52)} ${rounds.map((_, i) => `  r${i + 1}    `).join('')} median`);
  let previous = null;
  for (const [name, label] of CHAIN) {
    const step = (r) => (previous === null ? r.since[name] : r.since[name] - r.since[previous]);
    lines.push(`${label.padEnd(52)} ${rounds.map((r) => f(step(r))).join(' ')} ${f(mid(step))}`);
    previous = name;
  }
  const answered = (r) => r.since['page-answered'] - r.since['answer-handed-over'];
  lines.push(`${'(beside woken: mcp_respond answered to the page)'.padEnd(52)} ${rounds.map((r) => f(answered(r))).join(' ')} ${f(mid(answered))}`);
  const inside = (r) => r.since['response-written'];
  const outside = (r) => r.client - r.since['response-written'];
  lines.push(`${'headers read -> response written (core)'.padEnd(52)} ${rounds.map((r) => f(inside(r))).join(' ')} ${f(mid(inside))}`);
  lines.push(`${'client round trip (mean)'.padEnd(52)} ${rounds.map((r) => f(r.client)).join(' ')} ${f(mid((r) => r.client))}`);
  lines.push(`${'client and HTTP outside the core (trip - core)'.padEnd(52)} ${rounds.map((r) => f(outside(r))).join(' ')} ${f(mid(outside))}`);
  lines.push('in the page, of "web process: script run, tool, mcp_respond back":');
  PAGE.forEach((label, i) => lines.push(`${('  ' + label).padEnd(52)} ${rounds.map((r) => f(r.page[i])).join(' ')} ${f(mid((r) => r.page[i]))}`));
  lines.push(`${'scripts evaluated in the page per call'.padEnd(52)} ${rounds.map((r) => f(r.scripts)).join(' ')} ${f(mid((r) => r.scripts))}`);
  lines.push(`${'endpoint ping, client round trip (mean)'.padEnd(52)} ${rounds.map((r) => f(r.ping)).join(' ')} ${f(mid((r) => r.ping))}`);
  if (relayFloor) lines.push(`${'WebKit relay in a blank page (203 B / 675 B, median)'.padEnd(52)} ${rounds.map((r) => f(r.relay)).join(' ')} ${f(mid((r) => r.relay))}`);
  lines.push(`${'CPU per call, UI process'.padEnd(52)} ${rounds.map((r) => f(r.cpuUi)).join(' ')} ${f(mid((r) => r.cpuUi))}`);
  lines.push(`${'CPU per call, web process'.padEnd(52)} ${rounds.map((r) => f(r.cpuWeb)).join(' ')} ${f(mid((r) => r.cpuWeb))}`);
  lines.push(`${'load'.padEnd(52)} ${rounds.map((r) => f(r.load)).join(' ')}`);
  console.log(lines.join('\n'));
} finally {
  await desktop?.client.close().catch(() => undefined);
  await desktop?.app.stop();
  profile.remove();
}
