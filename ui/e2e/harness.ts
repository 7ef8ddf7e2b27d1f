import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium, type Browser, type Page } from 'playwright-core';

/** A running harness with its own documents folder, and a browser page on it. */
export interface Session {
  url: string;
  token: string;
  dataDir: string;
  configDir: string;
  page: Page;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<{ ok?: unknown; err?: string }>;
  close(): Promise<void>;
}

/** A new folder holding the core tests' fixture fonts and their `fonts.conf` (for FONTCONFIG_FILE). */
export function makeFixtureFonts(prefix: string): string {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  // The generator the core's font tests use; it cuts renamed faces from Debian's fonts.
  execFileSync('/usr/bin/python3', [resolve(__dirname, '../../src/fonts/testdata/make_fixture_fonts.py'), folder], { stdio: 'pipe' });
  return folder;
}

function harnessPath(): string {
  return process.env.VD_HARNESS ?? resolve(__dirname, '../../build-test/vantrel-draw-harness');
}

/** A loopback port that was free a moment ago. */
export async function freePort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const address = server.address();
  await new Promise((done) => server.close(done));
  if (address === null || typeof address === 'string') throw new Error('no port');
  return address.port;
}

/** What a test may ask of the harness besides the defaults. */
export interface SessionOptions {
  /** Extra command-line arguments, e.g. ['--mcp-port', '50123']. */
  args?: string[];
  /** Extra environment variables of the harness process, e.g. { FONTCONFIG_FILE: '/tmp/fonts.conf' }. */
  env?: Record<string, string>;
}

async function startHarness(env: NodeJS.ProcessEnv, args: string[]): Promise<{ child: ChildProcess; url: string }> {
  const child = spawn(harnessPath(), args, { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout! });
  const url = await new Promise<string>((done, fail) => {
    const timer = setTimeout(() => fail(new Error('the harness printed no address within 20 s')), 20_000);
    child.once('exit', (code) => fail(new Error(`the harness exited with ${code}`)));
    lines.once('line', (line) => {
      clearTimeout(timer);
      done(line.trim());
    });
  });
  return { child, url };
}

/** A running harness with its own folders and no browser. */
export interface HarnessProcess {
  url: string;
  token: string;
  dataDir: string;
  configDir: string;
  close(): Promise<void>;
}

export async function startBareHarness(options: SessionOptions = {}): Promise<HarnessProcess> {
  const root = mkdtempSync(join(tmpdir(), 'vd-e2e-'));
  const dataDir = join(root, 'documents');
  const configDir = join(root, 'config');
  // The user's caches stay in the session's own folder too.
  const env = { ...process.env, HOME: root, XDG_CACHE_HOME: join(root, 'cache'), VANTREL_DRAW_DATA_DIR: dataDir, VANTREL_DRAW_CONFIG_DIR: configDir, ...options.env };
  // The MCP endpoint never takes the product's port unless a test asks for one.
  const args = [...(options.args ?? [])];
  if (!args.includes('--mcp-port')) args.push('--mcp-port', String(await freePort()));
  const { child, url } = await startHarness(env, args);
  return {
    url,
    token: new URL(url).searchParams.get('token') ?? '',
    dataDir,
    configDir,
    async close() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        await new Promise((done) => child.once('exit', done));
      }
      rmSync(root, { recursive: true, force: true });
    },
  };
}

export async function openSession(options: SessionOptions = {}): Promise<Session> {
  const harness = await startBareHarness(options);
  const { url, token, dataDir, configDir } = harness;
  let browser: Browser | null = null;
  try {
    browser = await chromium.launch({
      executablePath: process.env.VD_CHROMIUM ?? '/usr/bin/chromium',
      args: [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--disable-background-networking',
        '--disable-component-update',
        '--no-first-run',
        '--disable-sync',
      ],
    });
    const page = await browser.newPage();
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.goto(url);
    await page.waitForFunction(() => (globalThis as { __vdTest?: unknown }).__vdTest !== undefined);
    const origin = new URL(url).origin;
    return {
      url,
      token,
      dataDir,
      configDir,
      page,
      async invoke(cmd, args = {}) {
        const response = await fetch(`${origin}/__bridge/invoke`, {
          method: 'POST',
          headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
          body: JSON.stringify({ cmd, args }),
        });
        return (await response.json()) as { ok?: unknown; err?: string };
      },
      async close() {
        await browser?.close();
        await harness.close();
      },
    };
  } catch (e) {
    await browser?.close();
    await harness.close();
    throw e;
  }
}

/** Stops the page's own agent bridge once it has started, so that a test can answer "mcp-request" itself. */
export async function stopPageAgentBridge(page: Page): Promise<void> {
  await page.waitForFunction(() => (globalThis as { __vdAgentBridge?: unknown }).__vdAgentBridge !== undefined);
  await page.evaluate(() => (globalThis as unknown as { __vdAgentBridge: { stop(): void } }).__vdAgentBridge.stop());
}
