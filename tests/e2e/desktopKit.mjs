// Shared pieces of the desktop tests run under Xvfb: a private profile, free ports, waits,
// the stored document, a W3C WebDriver client over plain HTTP and a small PNG reader.

import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';
import { Client } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import { StreamableHTTPClientTransport } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/client/streamableHttp.js';

/** A fresh HOME, documents and config folder; `env` is the environment to start the program with. */
export function privateProfile(prefix) {
  const root = mkdtempSync(join(tmpdir(), prefix));
  const dirs = { root, home: join(root, 'home'), dataDir: join(root, 'documents'), configDir: join(root, 'config') };
  for (const dir of [dirs.home, dirs.dataDir]) mkdirSync(dir, { recursive: true });
  const env = {
    ...process.env,
    HOME: dirs.home,
    VANTREL_DRAW_DATA_DIR: dirs.dataDir,
    VANTREL_DRAW_CONFIG_DIR: dirs.configDir,
    GSETTINGS_BACKEND: 'memory',
    NO_AT_BRIDGE: '1',
  };
  // Removed again until the folder is gone (at most 20 s): a web process of the program can still
  // be writing its storage after the program quit, longer on a busy machine, and files it adds
  // meanwhile make one removal fail.
  const remove = () => {
    const end = Date.now() + 20_000;
    for (;;) {
      try {
        rmSync(root, { recursive: true, force: true });
        return;
      } catch (error) {
        if (Date.now() > end) throw error;
        Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 200);
      }
    }
  };
  return { ...dirs, env, remove };
}

/** A loopback port that was free a moment ago. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((resume) => setTimeout(resume, ms));

/** Polls `probe` until it answers something truthy; throws `what` after `ms`. */
export async function waitFor(what, probe, ms = 15_000, every = 100) {
  const end = Date.now() + ms;
  for (;;) {
    let value;
    try {
      value = await probe();
    } catch {
      value = undefined;
    }
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(every);
  }
}

/**
 * Until the page answers a trivial call (list_fonts) within 100 ms three times in a row: its
 * start-up or a large change's drawing is over. `call(name, args)` calls a tool.
 */
export async function untilPageAtRest(call, ms) {
  let quick = 0;
  await waitFor('the page at rest', async () => {
    const t0 = Date.now();
    await call('list_fonts', { query: 'no such family at all' });
    quick = Date.now() - t0 < 100 ? quick + 1 : 0;
    return quick >= 3;
  }, ms, 200);
}

/** The stored document of that file, or undefined while it is missing or half written. */
export function readDoc(dataDir, fileName) {
  try {
    return JSON.parse(readFileSync(join(dataDir, fileName), 'utf8'));
  } catch {
    return undefined;
  }
}

/** The document files in the folder. */
export function docFiles(dataDir) {
  return readdirSync(dataDir).filter((name) => name.endsWith('.vdraw.json'));
}

/** Nodes of one type in a stored document. */
export const nodesOf = (doc, type) => Object.values(doc.nodes).filter((node) => node.type === type);

/** Starts a child whose output goes to a log; `stop()` ends it (SIGTERM, then SIGKILL). */
export function startProcess(command, args, env, logPath) {
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const chunks = [];
  child.stdout.on('data', (chunk) => chunks.push(chunk));
  child.stderr.on('data', (chunk) => chunks.push(chunk));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return {
    child,
    exited,
    log: () => Buffer.concat(chunks).toString('utf8'),
    logPath,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const done = await Promise.race([exited, sleep(3000).then(() => null)]);
        if (!done) child.kill('SIGKILL');
      }
      await exited;
    },
  };
}

/** Keys of the W3C key actions. */
export const KEY = { control: '\uE009', shift: '\uE008', enter: '\uE007', backspace: '\uE003' };
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

/** A W3C WebDriver session over plain HTTP. */
export class WebDriver {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  /** Opens a session on WebKitWebDriver at `base` that starts `binary` with `args`. */
  static async open(base, binary, args) {
    const answer = await request(base, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    return new WebDriver(base, answer.sessionId);
  }

  command(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  script(source, ...args) {
    return this.command('POST', '/execute/sync', { script: source, args });
  }

  async find(xpath) {
    const found = await this.command('POST', '/element', { using: 'xpath', value: xpath });
    return found[ELEMENT];
  }

  /** Waits until the XPath finds an element and answers it. */
  waitElement(xpath, ms = 15_000) {
    return waitFor(xpath, () => this.find(xpath), ms, 150);
  }

  click(element) {
    return this.command('POST', `/element/${element}/click`, {});
  }

  clear(element) {
    return this.command('POST', `/element/${element}/clear`, {});
  }

  type(element, text) {
    return this.command('POST', `/element/${element}/value`, { text });
  }

  actions(actions) {
    return this.command('POST', '/actions', { actions });
  }

  /** Presses the keys in order while holding the modifiers. */
  chord(modifiers, key) {
    const down = modifiers.map((value) => ({ type: 'keyDown', value }));
    const up = [...modifiers].reverse().map((value) => ({ type: 'keyUp', value }));
    return this.actions([{ type: 'key', id: 'keyboard', actions: [...down, { type: 'keyDown', value: key }, { type: 'keyUp', value: key }, ...up] }]);
  }

  /** A mouse drag in viewport coordinates, in `steps` moves. */
  drag([x0, y0], [x1, y1], steps = 8) {
    const moves = [];
    for (let i = 1; i <= steps; i++)
      moves.push({ type: 'pointerMove', origin: 'viewport', duration: 16, x: Math.round(x0 + ((x1 - x0) * i) / steps), y: Math.round(y0 + ((y1 - y0) * i) / steps) });
    return this.actions([
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', origin: 'viewport', duration: 0, x: Math.round(x0), y: Math.round(y0) },
          { type: 'pointerDown', button: 0 },
          ...moves,
          { type: 'pointerUp', button: 0 },
        ],
      },
    ]);
  }

  close() {
    return this.command('DELETE', '/window');
  }

  delete() {
    return request(this.base, 'DELETE', `/session/${this.id}`);
  }
}

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(30_000),
  });
  const answer = await response.json();
  if (!response.ok || (answer.value && answer.value.error)) throw new Error(`${method} ${path}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}

/** The page processes (WebKitWebProcess) the program started, by id. */
export function pageProcesses(pid) {
  try {
    return execFileSync('pgrep', ['-P', String(pid), '-f', 'WebKitWebProcess'], { encoding: 'utf8' }).split('\n').filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

const xinputScript = join(dirname(fileURLToPath(import.meta.url)), 'xinput.py');

/** Mouse and keys through X as a user gives them, and the viewable windows (see xinput.py). */
export const x = {
  click: (px, py, button = 1, title) => execFileSync('/usr/bin/python3', [xinputScript, 'click', String(px), String(py), String(button), ...(title ? [title] : [])]),
  /** The size of the viewable window with that title, or null while there is none. */
  size: (title) => {
    try {
      const [width, height] = execFileSync('/usr/bin/python3', [xinputScript, 'size', title], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim().split(' ').map(Number);
      return { width, height };
    } catch {
      return null;
    }
  },
  keys: (combo) => execFileSync('/usr/bin/python3', [xinputScript, 'keys', combo]),
  type: (text) => execFileSync('/usr/bin/python3', [xinputScript, 'type', text]),
  mapped: () => execFileSync('/usr/bin/python3', [xinputScript, 'mapped'], { encoding: 'utf8' }).split('\n').filter(Boolean),
  /** The text selected last (X's PRIMARY selection): what a field shows selected once it took the keys. */
  primary: () => execFileSync('/usr/bin/python3', [xinputScript, 'primary'], { encoding: 'utf8' }),
  /** Leaves no PRIMARY selection, so that the next one is new. */
  dropPrimary: () => execFileSync('/usr/bin/python3', [xinputScript, 'drop-primary']),
};

/** Decodes an 8-bit RGB or RGBA PNG, not interlaced: `{width, height, data}` as RGBA. */
export function decodePng(bytes) {
  let offset = 8;
  let width = 0, height = 0, channels = 4;
  const idat = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0 || (body[9] !== 6 && body[9] !== 2)) throw new Error('unsupported PNG');
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') idat.push(body);
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const value = raw[y * (stride + 1) + 1 + x];
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = (value + predicted) & 0xff;
    }
  }
  const data = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    pixels.copy(data, i * 4, i * channels, i * channels + channels);
    if (channels === 3) data[i * 4 + 3] = 255;
  }
  return { width, height, data };
}

/** A small check list: `check(name, ok, detail)` records, `finish(label)` prints and sets the exit code. */
export function checklist() {
  const checks = [];
  return {
    check(name, ok, detail) {
      checks.push({ name, ok: Boolean(ok), detail });
      console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${ok || detail === undefined ? '' : ': ' + JSON.stringify(detail)}`);
    },
    finish(label) {
      const failed = checks.filter((c) => !c.ok).length;
      console.log(`${label}: ${checks.length - failed} passed, ${failed} failed`);
      return failed === 0;
    },
  };
}

/**
 * A Japanese user's locale whose numbers are written with a decimal comma (LANG ja_JP, LC_NUMERIC
 * de_DE), compiled with localedef into `folder`: the environment entries that select it.
 */
export function commaLocale(folder) {
  mkdirSync(folder, { recursive: true });
  for (const [source, name] of [['ja_JP', 'ja_JP.UTF-8'], ['de_DE', 'de_DE.UTF-8']]) {
    try {
      execFileSync('localedef', ['-i', source, '-f', 'UTF-8', join(folder, name)], { stdio: 'pipe' });
    } catch (error) {
      // localedef exits 1 on warnings alone; the compiled locale is what counts.
      if (!existsSync(join(folder, name, 'LC_NUMERIC'))) throw new Error(`localedef could not make ${name} (Debian's locales package has its sources): ${error.stderr}`);
    }
  }
  return { LOCPATH: folder, LANG: 'ja_JP.UTF-8', LC_NUMERIC: 'de_DE.UTF-8', LC_ALL: '' };
}

/** Connects an MCP client to the program's endpoint on `port`, with the token of the profile. */
async function connectMcp(port, profile, tools) {
  const tokenFile = join(profile.configDir, 'mcp-token');
  const token = await waitFor('the MCP token file', () => existsSync(tokenFile) && readFileSync(tokenFile, 'utf8').trim(), 20_000);
  const client = new Client({ name: 'vd-desktop-e2e', version: '1.0.0' });
  const url = new URL(`http://127.0.0.1:${port}/mcp`);
  await waitFor('the MCP endpoint', async () => {
    await client.connect(new StreamableHTTPClientTransport(url, { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
    return true;
  }, 20_000, 200);
  if (tools) await waitFor('the page to register its tools', async () => (await client.listTools()).tools.length > 0, 20_000, 100);
  return client;
}

/**
 * Starts the program with its MCP endpoint on a free port and connects; waits until the page
 * registered its tools unless `tools` is false (an agent that calls as soon as it can connect).
 */
export async function startDesktopMcp(binaryPath, profile, extraArgs = [], { tools = true } = {}) {
  const port = await freePort();
  const app = startProcess(binaryPath, ['--mcp-port', String(port), ...extraArgs], profile.env);
  try {
    return { app, client: await connectMcp(port, profile, tools) };
  } catch (error) {
    console.error(app.log());
    await app.stop();
    throw error;
  }
}

/**
 * As startDesktopMcp, but the program is started by WebKitWebDriver (a test-hooks build), so that
 * the test can also read what the window shows through `session`. `app.stop()` ends the session,
 * the driver and the program.
 */
export async function startDrivenDesktopMcp(binaryPath, profile, extraArgs = [], { tools = true } = {}) {
  const driverPort = await freePort();
  const driver = startProcess('WebKitWebDriver', [`--port=${driverPort}`], profile.env);
  const base = `http://127.0.0.1:${driverPort}`;
  let session = null;
  let appPid = 0;
  const app = {
    log: () => driver.log(),
    async stop() {
      await session?.delete().catch(() => undefined);
      await driver.stop();
      // Closing the session closes the window; a program still there after that is ended.
      const alive = () => {
        try {
          process.kill(appPid, 0);
          return true;
        } catch {
          return false;
        }
      };
      if (appPid > 0 && (await waitFor('the program to end', () => !alive(), 5_000).catch(() => false)) === false) process.kill(appPid, 'SIGKILL');
    },
  };
  try {
    await waitFor('the driver', () => fetch(`${base}/status`).then((r) => r.ok), 10_000);
    const port = await freePort();
    session = await WebDriver.open(base, binaryPath, ['--automation', '--mcp-port', String(port), ...extraArgs]);
    const children = execFileSync('ps', ['-o', 'pid=,comm=', '--ppid', String(driver.child.pid)], { encoding: 'utf8' }).trim().split('\n');
    appPid = Number(children.find((line) => line.includes('vantrel-draw'))?.trim().split(/\s+/)[0] ?? 0);
    return { app, client: await connectMcp(port, profile, tools), session };
  } catch (error) {
    console.error(app.log());
    await app.stop();
    throw error;
  }
}

/** The text of the editor's toast while one is shown, else ''. */
export const toastText = (session) => session.script("return document.querySelector('.toast')?.innerText ?? '';");

/** The save status the editor's top bar shows, else ''. */
export const saveStatusText = (session) => session.script("return document.querySelector('.save-status')?.innerText ?? '';");
