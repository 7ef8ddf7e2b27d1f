// Junk files in the documents folder cost the real program one look. Beside one document lie two
// sparse files of 1,000 MB named like documents: zeros, and '{"a":"' followed by zeros. The MCP
// TypeScript SDK client calls list_documents as soon as the endpoint accepts connections:
// - the first answer comes within 2 s of the process start, every later one, asked once the
//   program is at rest, within 200 ms (on a machine busier than its cores, or too busy to start
//   the program that fast, close to the same run without the junk);
// - both files are listed with the page's broken-file text and the document with its name;
// - the core read far less than either file (/proc's byte counts), so neither was read whole;
// - the page process (WebKitWebProcess) peaks at most 50 MB above the same run without the junk.
// Usage (under xvfb-run): node desktop_junk.mjs BINARY

import { closeSync, copyFileSync, existsSync, ftruncateSync, openSync, readFileSync, writeSync } from 'node:fs';
import { createConnection } from 'node:net';
import { cpus, loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import { StreamableHTTPClientTransport } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/client/streamableHttp.js';
import { checklist, freePort, pageProcesses, privateProfile, startProcess, waitFor } from './desktopKit.mjs';

const [binary] = process.argv.slice(2);
if (!binary) {
  console.error('usage: desktop_junk.mjs BINARY');
  process.exit(2);
}

const here = dirname(fileURLToPath(import.meta.url));
const JUNK_BYTES = 1000 * 1024 * 1024;
const NOT_JSON = 'JSON として読み込めません';
const { check, finish } = checklist();

function sparse(path, head) {
  const fd = openSync(path, 'w');
  if (head) writeSync(fd, head);
  ftruncateSync(fd, JUNK_BYTES);
  closeSync(fd);
}

const accepts = (port) =>
  new Promise((resolve) => {
    const socket = createConnection({ host: '127.0.0.1', port }, () => {
      socket.destroy();
      resolve(true);
    });
    socket.on('error', () => resolve(false));
  });

/** A field of /proc/PID/status in kB, or 0. */
function statusKb(pid, field) {
  try {
    const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(field + ':'));
    return line ? Number(line.split(/\s+/)[1]) : 0;
  } catch {
    return 0;
  }
}

/** CPU time the process used so far, in clock ticks (utime + stime of /proc/PID/stat), or 0. */
function cpuTicks(pid) {
  try {
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return 0;
  }
}

/** Waits until `read` answers the same positive value four times 250 ms apart (at most 10 s). */
async function holdsStill(what, read) {
  let steady = 0;
  let last = -1;
  await waitFor(what, () => {
    const now = read();
    steady = now > 0 && now === last ? steady + 1 : 0;
    last = now;
    return steady >= 3;
  }, 10_000, 250).catch(() => undefined);
}

/** Bytes the process took through read calls (rchar of /proc/PID/io). */
function bytesRead(pid) {
  const line = readFileSync(`/proc/${pid}/io`, 'utf8').split('\n').find((l) => l.startsWith('rchar:'));
  return Number(line.split(/\s+/)[1]);
}

/**
 * Starts the program on a profile holding the poster document (and the junk files when asked),
 * lists the documents as an agent that calls the moment the endpoint accepts, then five times
 * more; answers the timings, the answers, the page process's peak and the core's bytes read.
 */
async function run(withJunk) {
  const profile = privateProfile('vd-desktop-junk-');
  copyFileSync(join(here, 'fixtures', 'poster.vdraw.json'), join(profile.dataDir, 'poster.vdraw.json'));
  if (withJunk) {
    sparse(join(profile.dataDir, 'x.vdraw.json'), '');
    sparse(join(profile.dataDir, 'y.vdraw.json'), '{"a":"');
  }
  const port = await freePort();
  let app = null;
  let client = null;
  try {
    const started = performance.now();
    app = startProcess(binary, ['--mcp-port', String(port)], profile.env);
    const tokenFile = join(profile.configDir, 'mcp-token');
    const token = await waitFor('the MCP token file', () => existsSync(tokenFile) && readFileSync(tokenFile, 'utf8').trim(), 20_000, 10);
    await waitFor('the MCP port to accept connections', () => accepts(port), 20_000, 10);
    client = new Client({ name: 'vd-desktop-junk', version: '1.0.0' });
    await client.connect(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
    const list = async () => {
      const result = await client.callTool({ name: 'list_documents', arguments: {} });
      return JSON.parse(result.content.find((item) => item.type === 'text').text);
    };
    const first = await list();
    const firstMs = performance.now() - started;
    // Later listings are timed once the start is over: the program and its page at rest (their
    // CPU time holding still), not still drawing the home screen beside the calls.
    await holdsStill('the program and its page at rest', () => [app.child.pid, ...pageProcesses(app.child.pid)].reduce((sum, pid) => sum + cpuTicks(pid), 0));
    const laterMs = [];
    let later = first;
    for (let i = 0; i < 5; i++) {
      const asked = performance.now();
      later = await list();
      laterMs.push(performance.now() - asked);
    }
    // The home screen has drawn its cards by now; a page still reading shows in its peak once the
    // peak holds still.
    await holdsStill('the page\'s peak to hold still', () => pageProcesses(app.child.pid).reduce((sum, pid) => sum + statusKb(pid, 'VmHWM'), 0));
    const pages = pageProcesses(app.child.pid);
    const pagePeakKb = pages.reduce((sum, pid) => sum + statusKb(pid, 'VmHWM'), 0);
    return { firstMs, laterMs, first, later, pagePeakKb, pages: pages.length, coreRead: bytesRead(app.child.pid) };
  } catch (error) {
    if (app) console.error(app.log());
    throw error;
  } finally {
    await client?.close().catch(() => undefined);
    await app?.stop();
    profile.remove();
  }
}

try {
  const loadBefore = loadavg()[0];
  const plain = await run(false);
  const junk = await run(true);
  const mb = (kb) => Math.round(kb / 1024);
  console.log(
    `first list_documents ${Math.round(junk.firstMs)} ms after the start (without junk ${Math.round(plain.firstMs)} ms); later ${junk.laterMs.map(Math.round).join(', ')} ms; ` +
      `(without junk ${plain.laterMs.map(Math.round).join(', ')} ms); page peak ${mb(junk.pagePeakKb)} MB (without junk ${mb(plain.pagePeakKb)} MB); core read ${Math.round(junk.coreRead / 1e6)} MB`,
  );
  // On a machine busier than its cores, or too busy to start the program within 2 s at all (the
  // run without junk says so), the bounds follow that run, whose own times vary by half on such a
  // machine: the first answer within 1 s (or half that run's time, if more) of it, each later one
  // within 200 ms (or the slowest of that run's, if more) of that run's slowest. Reading the junk
  // costs far more. (With a busy process per core the run without junk took 1.8 s, and the one
  // with it 2.1 s.)
  const busy = plain.firstMs > 2000 || Math.max(loadBefore, loadavg()[0]) >= cpus().length;
  const firstBound = busy ? plain.firstMs + Math.max(1000, plain.firstMs / 2) : 2000;
  const slowestPlain = Math.max(...plain.laterMs);
  const laterBound = busy ? slowestPlain + Math.max(200, slowestPlain) : 200;
  if (busy) console.log(`note: load average ${Math.max(loadBefore, loadavg()[0]).toFixed(1)} on ${cpus().length} cores; the program alone took ${Math.round(plain.firstMs)} ms to its first answer; the bounds are ${Math.round(firstBound)} ms for the first answer and ${Math.round(laterBound)} ms for later ones`);
  check(busy ? 'the first list_documents is answered close to the run without junk' : 'the first list_documents is answered within 2 s of the process start', junk.firstMs <= firstBound, [Math.round(junk.firstMs), Math.round(plain.firstMs)]);
  check(busy ? 'every later list_documents is answered close to the run without junk' : 'every later list_documents is answered within 200 ms', junk.laterMs.every((ms) => ms <= laterBound), [junk.laterMs.map(Math.round), plain.laterMs.map(Math.round)]);
  for (const [label, answer] of [['first', junk.first], ['later', junk.later]]) {
    const byFile = Object.fromEntries(answer.documents.map((d) => [d.fileName, d]));
    check(`the ${label} listing shows both junk files broken with the page's text`, byFile['x.vdraw.json']?.error === NOT_JSON && byFile['y.vdraw.json']?.error === NOT_JSON, answer.documents);
    check(`the ${label} listing shows the document by its name`, byFile['poster.vdraw.json']?.name === 'ポスター' && !byFile['poster.vdraw.json'].error, byFile['poster.vdraw.json']);
  }
  // The fonts, the interface and the document are read as well; a junk file read whole would be 1,000 MB.
  check('the core read neither junk file whole', junk.coreRead < 200e6, junk.coreRead);
  check('the page process was found in both runs', junk.pages > 0 && plain.pages > 0, [plain.pages, junk.pages]);
  check('the page process peaks at most 50 MB above the run without junk', junk.pagePeakKb - plain.pagePeakKb <= 50 * 1024, [mb(plain.pagePeakKb), mb(junk.pagePeakKb)]);
} catch (error) {
  check('ran to the end', false, error instanceof Error ? error.stack : String(error));
}
process.exit(finish('desktop junk files') ? 0 : 1);
