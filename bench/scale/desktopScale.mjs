// What large documents cost an agent in the real window (WebKitGTK under Xvfb), for each build
// named on the command line (label=path), measured in turns in one run: opening a 100,000-shape
// document written as a file (open_document answered, the whole document first on screen, and the
// canvas drawn: its items built and its pixels painted whole), get_document of it, the first edit after the open, a 1,000-shape
// document opened right after it against the same open after a small document, a 10,000-shape
// batch on a 10,000-node and on a 200,000-node document, get_document of the 200,000 nodes with
// a 300 s server wait (the usual is 30 s), and list_fonts (answered by the page) called back to back during the
// autosave and redraw after an edit and after a batch. Documents from generate.mjs. Never fails on timings.
// Usage (under xvfb-run): node desktopScale.mjs LABEL=BINARY [LABEL=BINARY] [ROUNDS]

import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { Client } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import { StreamableHTTPClientTransport } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/client/streamableHttp.js';
import { WebDriver, freePort, privateProfile, startProcess, untilPageAtRest, waitFor } from '../../tests/e2e/desktopKit.mjs';
import { scaleDocumentText, shapeAt } from './generate.mjs';

const args = process.argv.slice(2);
const rounds = args.length > 0 && /^\d+$/.test(args[args.length - 1]) ? Number(args.pop()) : 2;
const builds = args.map((entry) => ({ label: entry.slice(0, entry.indexOf('=')), binary: entry.slice(entry.indexOf('=') + 1) }));
if (builds.length === 0) {
  console.error('usage: desktopScale.mjs LABEL=BINARY [LABEL=BINARY] [ROUNDS]');
  process.exit(2);
}

// The files, written once for all builds.
const folder = join(tmpdir(), 'vd-scale-docs');
mkdirSync(folder, { recursive: true });
const FILES = { big: ['big.vdraw.json', 100_000], small: ['small.vdraw.json', 1_000], small2: ['small2.vdraw.json', 1_000], n10k: ['n10k.vdraw.json', 9_999], n190k: ['n190k.vdraw.json', 189_981] };
for (const [key, [name, shapes]] of Object.entries(FILES)) {
  const path = join(folder, name);
  if (!existsSync(path)) writeFileSync(path, scaleDocumentText(shapes, `doc_${key}`));
}

const text = (result) => result.content?.[0]?.text ?? '';
const SERVER_WAIT_MS = 300_000;
// The server's usual wait for the page: get_document of 200,000 nodes is reported against it.
const USUAL_WAIT_MS = 30_000;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (v) => (v === null || v === undefined ? '—' : `${Math.round(v)} ms`);

// A batch of 10,000 shapes of the same thirds, new ids drawn by the program.
function batch(parentId, offset) {
  return Array.from({ length: 10_000 }, (_, i) => {
    const { id: _id, parentId: _p, name: _n, visible: _v, locked: _l, ...shape } = shapeAt(offset + i, parentId);
    return { type: 'createShape', parentId, shape };
  });
}

// Back-to-back list_fonts for `spanMs`: the slowest and the median answer.
async function trivialCalls(call, spanMs) {
  const times = [];
  const end = performance.now() + spanMs;
  while (performance.now() < end) {
    const start = performance.now();
    await call('list_fonts', { query: 'no such family at all' });
    times.push(performance.now() - start);
  }
  return { max: Math.max(...times), median: median(times), count: times.length, over100: times.filter((t) => t > 100).length };
}

const FRAMES = 'return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));';
// "drawn" once the canvas shows the scene whole: its items built and its pixels painted. A build
// that does not say so (no data-scene) drew it within the open's own tasks, or built it in slices
// (data-pending-nodes) and drew it at once after them.
// A build may show the whole document's pixels before its items exist (data-painted="whole"); one
// that does not say so shows them once drawn.
const STATE = 'const c = document.querySelector("canvas.canvas"); return c ? { scene: c.dataset.scene ?? null, pending: Number(c.dataset.pendingNodes ?? 0), painted: c.dataset.painted === "whole" } : null;';

/** Waits until the canvas is drawn; `onPainted` is called once when its pixels are first whole. */
async function drawn(session, onPainted = () => {}) {
  let painted = false;
  for (;;) {
    await session.script(FRAMES);
    const state = await session.script(STATE);
    if (state === null) continue;
    const done = state.scene === 'drawn' || (state.scene === null && state.pending <= 0);
    if (!painted && (state.painted || done)) {
      painted = true;
      onPainted();
    }
    if (done) return;
  }
}

async function start(build) {
  const profile = privateProfile('vd-bench-scale-');
  for (const [name] of Object.values(FILES)) writeFileSync(join(profile.dataDir, name), readFileSync(join(folder, name)));
  const driverPort = await freePort();
  const driver = startProcess('WebKitWebDriver', [`--port=${driverPort}`], profile.env);
  const base = `http://127.0.0.1:${driverPort}`;
  const client = new Client({ name: 'vd-bench-scale', version: '1.0.0' });
  await waitFor('the driver', () => fetch(`${base}/status`).then((r) => r.ok), 10_000);
  const mcpPort = await freePort();
  // The server waits 300 s for the page (a test-hooks build's option): on a loaded machine an open
  // of 100,000 shapes may take longer than its usual 30 s, and a build cut off there gives no figures.
  const session = await WebDriver.open(base, build.binary, ['--automation', '--mcp-port', String(mcpPort), '--mcp-timeout-ms', String(SERVER_WAIT_MS)]);
  const tokenFile = join(profile.configDir, 'mcp-token');
  const token = await waitFor('the MCP token', () => existsSync(tokenFile) && readFileSync(tokenFile, 'utf8').trim());
  const url = new URL(`http://127.0.0.1:${mcpPort}/mcp`);
  await waitFor('the MCP endpoint', async () => {
    await client.connect(new StreamableHTTPClientTransport(url, { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
    return true;
  });
  await waitFor('the tools', async () => (await client.listTools()).tools.length > 0);
  const call = async (name, callArgs = {}) => {
    const result = await client.callTool({ name, arguments: callArgs }, undefined, { timeout: 300_000 });
    if (result.isError) throw new Error(`${name}: ${text(result).slice(0, 300)}`);
    return result;
  };
  const timed = async (name, callArgs) => {
    const t0 = performance.now();
    const result = await call(name, callArgs);
    return { ms: performance.now() - t0, result };
  };
  // The home screen reads and draws the cards of the large files at start; timing begins after it.
  await untilPageAtRest(call, 300_000);
  const stop = async () => {
    await client.close().catch(() => {});
    await session.delete().catch(() => {});
    await driver.stop();
    profile.remove();
  };
  return { call, timed, session, stop, atRest: () => untilPageAtRest(call, 300_000) };
}

async function openDrawn(app, fileName) {
  const t0 = performance.now();
  await app.call('open_document', { fileName });
  const answered = performance.now() - t0;
  let painted = null;
  await drawn(app.session, () => (painted = performance.now() - t0));
  return { answered, painted, drawn: performance.now() - t0 };
}

async function measure(build) {
  const out = {};
  const app = await start(build);
  try {
    // An open after a small document, then the large one.
    await openDrawn(app, FILES.small[0]);
    out.smallAfterSmall = (await openDrawn(app, FILES.small2[0])).drawn;
    await app.atRest();
    out.openBig = await openDrawn(app, FILES.big[0]);
    await app.atRest();
    // A get_document not answered in the server's wait is recorded as such (—) and the rest goes on.
    const answeredMs = async () => app.timed('get_document', {}).then((r) => r.ms, (error) => ((out.getBigError = String(error.message).slice(0, 120)), null));
    out.getBig = await answeredMs();
    out.getBigAgain = await answeredMs();
    out.firstEdit = (await app.timed('apply_commands', { commands: [{ type: 'updateNode', id: 's0', props: { x: 3 } }] })).ms;
    out.trivialAfterEdit = await trivialCalls(app.call, 4000);
    await app.atRest();
    out.smallAfterBig = (await openDrawn(app, FILES.small[0])).drawn;
    await app.atRest();

    // Batches: on a 10,000-node document, then on a 190,000-shape one (200,000 nodes after it).
    await openDrawn(app, FILES.n10k[0]);
    await app.atRest();
    out.batch10k = (await app.timed('apply_commands', { commands: batch('layer_1', 0) })).ms;
    out.trivialAfterBatch10k = await trivialCalls(app.call, 3000);
    await app.atRest();
    await openDrawn(app, FILES.n190k[0]);
    await app.atRest();
    out.batch200k = (await app.timed('apply_commands', { commands: batch('layer_19', 0) })).ms;
    out.trivialAfterBatch200k = await trivialCalls(app.call, 6000);
    await app.atRest();
    // A call not answered in the server's wait comes back as an error.
    try {
      out.get200k = (await app.timed('get_document', {})).ms;
    } catch (error) {
      out.get200k = null;
      out.get200kError = String(error.message).slice(0, 160);
    }
  } catch (error) {
    // What was measured so far stays; the step that failed is named in the figures.
    out.failed = String(error.message).slice(0, 200);
  } finally {
    await app.stop();
  }
  return out;
}

const results = new Map(builds.map((b) => [b.label, []]));
for (let r = 0; r < rounds; r++) {
  for (const build of r % 2 === 0 ? builds : [...builds].reverse()) {
    try {
      const got = await measure(build);
      results.get(build.label).push(got);
      console.error(`${build.label} round ${r + 1}: ${JSON.stringify(got)}`);
    } catch (error) {
      console.error(`${build.label} round ${r + 1} failed: ${error.stack ?? error}`);
    }
  }
}

const pick = (label, key) => {
  const values = results.get(label).map((o) => (key.includes('.') ? o[key.split('.')[0]]?.[key.split('.')[1]] : o[key])).filter((v) => typeof v === 'number');
  return values.length === 0 ? null : median(values);
};
const lines = [
  `Large documents in the real window (WebKitGTK under Xvfb), documents from bench/scale/generate.mjs (a third each rects, 8-anchor paths, short texts; files of ${Object.values(FILES).map(([n, s]) => `${s}`).join(', ')} shapes), medians of ${rounds} rounds per build, builds in turns`,
  `Load average at the end: ${loadavg().map((v) => v.toFixed(2)).join(' ')} on ${cpus().length} cores, ${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC`,
];
for (const { label, binary } of builds) lines.push(`${label}: ${binary}`);
const rows = [
  ['open 100,000 shapes: open_document answered', 'openBig.answered'],
  ['open 100,000 shapes: answered and the whole document on screen', 'openBig.painted'],
  ['open 100,000 shapes: answered and the canvas drawn (every item built)', 'openBig.drawn'],
  ['get_document of 100,000 shapes', 'getBig'],
  ['get_document again', 'getBigAgain'],
  ['first edit after the open (one updateNode)', 'firstEdit'],
  ['list_fonts back to back for 4 s after that edit: slowest', 'trivialAfterEdit.max'],
  ['  … median', 'trivialAfterEdit.median'],
  ['open 1,000 shapes after a small document (drawn)', 'smallAfterSmall'],
  ['open 1,000 shapes right after the large one (drawn)', 'smallAfterBig'],
  ['batch of 10,000 shapes on 10,000 nodes', 'batch10k'],
  ['list_fonts after it, 3 s: slowest', 'trivialAfterBatch10k.max'],
  ['batch of 10,000 shapes on 190,000 nodes (200,000 after)', 'batch200k'],
  ['list_fonts after it, 6 s: slowest', 'trivialAfterBatch200k.max'],
  ['  … median', 'trivialAfterBatch200k.median'],
  [`get_document of 200,000 nodes (— = not answered in ${SERVER_WAIT_MS / 1000} s; the usual wait is ${USUAL_WAIT_MS / 1000} s)`, 'get200k'],
];
for (const [title, key] of rows) {
  const values = builds.map((b) => pick(b.label, key));
  const ratio = values.length === 2 && values[0] && values[1] !== null ? ` ${builds[1].label}/${builds[0].label} ${(values[1] / values[0]).toFixed(2)}` : '';
  lines.push(`  ${title}: ${builds.map((b, i) => `${b.label} ${ms(values[i])}`).join(', ')}${ratio}`);
}
for (const { label } of builds) {
  const after = pick(label, 'smallAfterBig');
  const before = pick(label, 'smallAfterSmall');
  const b10 = pick(label, 'batch10k');
  const b200 = pick(label, 'batch200k');
  lines.push(`${label}: small open after the large one / after a small one ${after && before ? (after / before).toFixed(2) : '—'} (target ≤ 1.2); batch at 200,000 / at 10,000 ${b10 && b200 ? (b200 / b10).toFixed(2) : '—'} (target ≤ 2)`);
  for (const failed of results.get(label).map((o) => o.failed).filter(Boolean)) lines.push(`${label}: a round stopped at: ${failed}`);
  const bigErrors = results.get(label).map((o) => o.getBigError).filter(Boolean);
  if (bigErrors.length > 0) lines.push(`${label}: get_document of 100,000 shapes: ${bigErrors[0]}`);
  const errors = results.get(label).map((o) => o.get200kError).filter(Boolean);
  if (errors.length > 0) lines.push(`${label}: get_document of 200,000 nodes: ${errors[0]}`);
}
const report = lines.join('\n') + '\n';
process.stdout.write(report);
if (process.env.VD_SCALE_FIGURES) writeFileSync(process.env.VD_SCALE_FIGURES, report);
process.exit(0);
