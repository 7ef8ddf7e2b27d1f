// The agent's first call after start: the real program (test-hook build, under Xvfb) spawned with a
// folder of one document of 50 JPEG pictures (about 49 MB) and 200 documents of 50 nodes; from
// the spawn, the times until the MCP endpoint takes a connection, until the page has registered
// its tools, and until list_documents (called as soon as the connection is taken) and
// get_document are answered. Every round starts a new
// program; the first round of each folder runs with no cached summaries, the others with those
// the earlier rounds left. Prints the figures and writes them to the file named by
// VD_FIRST_CALL_FIGURES; timings never fail it. VD_EARLIER_BINARY, when set, names an earlier
// build measured in alternating rounds beside ours. Run through bench/startup/firstCall.sh.

import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { afterAll, beforeAll, bench, describe } from '../../ui/node_modules/vitest';
import { Client } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import { StreamableHTTPClientTransport } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/client/streamableHttp.js';
import { serializeDocument } from '../../ui/document/serializeDocument';
import { largeDocument } from '../home/largeFixture';

const ROUNDS = Number(process.env.VD_FIRST_CALL_ROUNDS ?? 5);
const SMALL = 200;
const GIVE_UP_MS = 120_000;

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() => resolve(typeof address === 'object' && address ? address.port : 0));
    });
  });
}

const sleep = (ms: number) => new Promise((resume) => setTimeout(resume, ms));

async function until<T>(what: string, probe: () => Promise<T | false> | T | false, deadline: number): Promise<T> {
  for (;;) {
    try {
      const value = await probe();
      if (value !== false) return value;
    } catch {
      // Not there yet.
    }
    if (performance.now() > deadline) throw new Error(`gave up waiting for ${what}`);
    await sleep(10);
  }
}

interface Round {
  connected: number;
  registered: number;
  listed: number;
  got: number;
  documents: number;
}

interface CallResult {
  content: Array<{ type: string; text?: string }>;
  isError?: boolean;
}

/** One start of the program on the profile: the times after the spawn, in ms. */
async function round(binary: string, profile: string): Promise<Round> {
  const port = await freePort();
  const env = {
    ...process.env,
    HOME: join(profile, 'home'),
    XDG_CACHE_HOME: join(profile, 'cache'),
    VANTREL_DRAW_DATA_DIR: join(profile, 'documents'),
    VANTREL_DRAW_CONFIG_DIR: join(profile, 'config'),
    GSETTINGS_BACKEND: 'memory',
    NO_AT_BRIDGE: '1',
  };
  const tokenFile = join(profile, 'config', 'mcp-token');
  const spawned = performance.now();
  const child = spawn(binary, ['--mcp-port', String(port)], { env, stdio: 'ignore' });
  const deadline = spawned + GIVE_UP_MS;
  const client = new Client({ name: 'vd-first-call-bench', version: '1.0.0' });
  try {
    const token = await until('the token file', () => existsSync(tokenFile) && readFileSync(tokenFile, 'utf8').trim(), deadline);
    await until('the endpoint', async () => {
      await client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
      return true;
    }, deadline);
    const connected = performance.now() - spawned;
    // The agent calls at once, as soon as it is connected; the tools are watched for beside it.
    const registering = until('the tools', async () => (await client.listTools()).tools.length > 0, deadline).then(() => performance.now() - spawned);
    const listed = (await client.callTool({ name: 'list_documents', arguments: {} }, undefined, { timeout: GIVE_UP_MS })) as CallResult;
    const listedAt = performance.now() - spawned;
    const registered = await registering;
    if (listed.isError) throw new Error(`list_documents: ${listed.content[0]?.text}`);
    // No document is open: the answer is the tool's own "open one first".
    await client.callTool({ name: 'get_document', arguments: {} }, undefined, { timeout: GIVE_UP_MS });
    const got = performance.now() - spawned;
    const documents = JSON.parse(listed.content[0].text ?? '{}').documents?.length ?? 0;
    return { connected, registered, listed: listedAt, got, documents };
  } finally {
    await client.close().catch(() => undefined);
    child.kill('SIGTERM');
    await new Promise((done) => (child.exitCode !== null ? done(null) : child.once('exit', done)));
  }
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const figures: string[] = [];

beforeAll(async () => {
  const binary = process.env.VD_BINARY;
  const pictures = process.env.VD_LARGE_PICTURES;
  const poster = process.env.VD_SMALL_DOCUMENT;
  if (!binary || !pictures || !poster) throw new Error('VD_BINARY, VD_LARGE_PICTURES or VD_SMALL_DOCUMENT not set (run bench/startup/firstCall.sh)');
  const subjects = [{ label: 'ours', binary }];
  if (process.env.VD_EARLIER_BINARY) subjects.push({ label: 'earlier build', binary: process.env.VD_EARLIER_BINARY });
  const large = serializeDocument(largeDocument(pictures));
  const small = readFileSync(poster, 'utf8');
  const profiles = subjects.map(() => {
    const profile = mkdtempSync(join(tmpdir(), 'vd-first-call-'));
    const documents = join(profile, 'documents');
    mkdirSync(documents, { recursive: true });
    mkdirSync(join(profile, 'home'), { recursive: true });
    writeFileSync(join(documents, '写真集.vdraw.json'), large);
    for (let i = 0; i < SMALL; i++) writeFileSync(join(documents, `doc-${String(i).padStart(3, '0')}.vdraw.json`), small);
    return profile;
  });
  try {
    // Rounds alternate between the subjects, so the machine's load falls on both alike.
    const rounds: Round[][] = subjects.map(() => []);
    const load: string[] = [];
    for (let r = 0; r <= ROUNDS; r++) {
      for (const [i, subject] of subjects.entries()) rounds[i].push(await round(subject.binary, profiles[i]));
      load.push(loadavg()[0].toFixed(2));
    }
    figures.push(
      `First agent call after start, real program under Xvfb: one document of ${(Buffer.byteLength(large) / 1e6).toFixed(1)} MB (50 JPEG pictures) and ${SMALL} documents of 50 nodes in its folder; ${ROUNDS} starts with the summaries cached (median), after a first start with none; target: the first call answered within 2000 ms of the spawn`,
    );
    for (const [i, subject] of subjects.entries()) {
      const [cold, ...warm] = rounds[i];
      const row = (label: string, pick: (r: Round) => number) =>
        `  ${label}: ${Math.round(median(warm.map(pick)))} ms (first start, nothing cached: ${Math.round(pick(cold))} ms); all: ${warm.map((r) => Math.round(pick(r))).join(' ')}`;
      figures.push(
        `${subject.label} (${subject.binary}), from the spawn until:`,
        row('the MCP endpoint took the connection', (r) => r.connected),
        row('the page had registered its tools', (r) => r.registered),
        row('list_documents was answered', (r) => r.listed),
        row('get_document was answered (no document open)', (r) => r.got),
        `  documents listed: ${rounds[i].map((r) => r.documents).join(' ')}`,
      );
    }
    figures.push(`Load average after each round (1 min): ${load.join(' ')} on ${cpus().length} cores, ${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC`);
  } finally {
    for (const profile of profiles) rmSync(profile, { recursive: true, force: true });
  }
}, 1_800_000);

afterAll(() => {
  const text = figures.join('\n') + '\n';
  process.stdout.write(text);
  if (process.env.VD_FIRST_CALL_FIGURES) writeFileSync(process.env.VD_FIRST_CALL_FIGURES, text);
});

describe('first agent call', () => {
  bench('measured in beforeAll', () => {}, { iterations: 1, warmupIterations: 0 });
});
