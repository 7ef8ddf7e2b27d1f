import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium, type Browser, type Page } from 'playwright-core';

/** A running harness with its own documents folder, and a browser page on it. */
export interface Session {
  url: string;
  token: string;
  dataDir: string;
  page: Page;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<{ ok?: unknown; err?: string }>;
  close(): Promise<void>;
}

function harnessPath(): string {
  return process.env.VD_HARNESS ?? resolve(__dirname, '../../build-test/vantrel-draw-harness');
}

async function startHarness(env: NodeJS.ProcessEnv): Promise<{ child: ChildProcess; url: string }> {
  const child = spawn(harnessPath(), [], { env, stdio: ['ignore', 'pipe', 'inherit'] });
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

export async function openSession(): Promise<Session> {
  const root = mkdtempSync(join(tmpdir(), 'vd-e2e-'));
  const dataDir = join(root, 'documents');
  const env = { ...process.env, HOME: root, VANTREL_DRAW_DATA_DIR: dataDir, VANTREL_DRAW_CONFIG_DIR: join(root, 'config') };
  const { child, url } = await startHarness(env);
  const token = new URL(url).searchParams.get('token') ?? '';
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
        child.kill('SIGTERM');
        await new Promise((done) => child.once('exit', done));
        rmSync(root, { recursive: true, force: true });
      },
    };
  } catch (e) {
    await browser?.close();
    child.kill('SIGTERM');
    throw e;
  }
}
