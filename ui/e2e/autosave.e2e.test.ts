// Autosave in Chromium against the real core: an edit made through the editor store reaches the
// file on disk after the quiet second, and a failing write shows as "error" without losing the
// edit, which lands once the write works again.

import { mkdirSync, readFileSync, rmdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type Page } from 'playwright-core';
import { build, type Rollup } from 'vite';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { createDocumentWithArtboard } from '../document/applyCommands';
import { deterministicEnv } from '../document/commandEnv';
import '../document/commands/index';
import { serializeDocument } from '../document/serializeDocument';
import { startBareHarness, type HarnessProcess } from './harness';

interface PageAutosave {
  open(fileName: string): Promise<void>;
  execute(commands: unknown[]): boolean;
  nodeIds(): string[];
  statuses(): string[];
  flush(): Promise<string | null>;
}

const FILE = '自動保存.vdraw.json';
let harness: HarnessProcess;
let browser: Browser;
let page: Page;
let pageScript = '';

beforeAll(async () => {
  const output = (await build({
    configFile: false,
    logLevel: 'silent',
    build: {
      write: false,
      minify: false,
      lib: { entry: join(dirname(fileURLToPath(import.meta.url)), 'autosaveEntry.ts'), formats: ['iife'], name: 'vdAutosaveEntry' },
    },
  })) as Rollup.RollupOutput[];
  pageScript = output[0].output[0].code;
  harness = await startBareHarness();
  browser = await chromium.launch({
    executablePath: process.env.VD_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run', '--disable-sync'],
  });
  page = await browser.newPage();
  // Only the harness page's origin and token are needed: the bundled entry brings its own
  // bridge client, the one the interface uses.
  await page.goto(harness.url);
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await harness?.close();
});

function call<K extends keyof PageAutosave>(name: K, ...args: Parameters<PageAutosave[K]>): Promise<Awaited<ReturnType<PageAutosave[K]>>> {
  return page.evaluate(
    ([name, args]) => {
      const api = (globalThis as unknown as { __vdAutosave: Record<string, (...a: unknown[]) => unknown> }).__vdAutosave;
      return api[name as string](...(args as unknown[]));
    },
    [name, args] as const,
  ) as Promise<Awaited<ReturnType<PageAutosave[K]>>>;
}

function nodeIdsOnDisk(): string[] {
  return Object.keys(JSON.parse(readFileSync(join(harness.dataDir, FILE), 'utf8')).nodes);
}

async function until<T>(read: () => T | Promise<T>, done: (value: T) => boolean, what: string): Promise<T> {
  const started = Date.now();
  for (;;) {
    const value = await read();
    if (done(value)) return value;
    if (Date.now() - started > 15_000) throw new Error(`gave up waiting for ${what}: ${JSON.stringify(value)}`);
    await new Promise((resume) => setTimeout(resume, 50));
  }
}

function rect(id: string, x: number): unknown {
  return { type: 'createShape', parentId: 'layer_1', id, shape: { type: 'rect', x, y: 10, width: 20, height: 20 } };
}

it('saves an edit a second later, reports a failing write and saves the edit once writing works again', async () => {
  const doc = createDocumentWithArtboard('doc_e2e', '自動保存', 200, 100, deterministicEnv());
  expect(doc.nodes.has('layer_1')).toBe(true);
  mkdirSync(harness.dataDir, { recursive: true });
  writeFileSync(join(harness.dataDir, FILE), serializeDocument(doc));
  // The page's policy allows no inline scripts; evaluation through the debugging protocol is not one.
  await page.evaluate(pageScript);
  await call('open', FILE);

  const edited = Date.now();
  expect(await call('execute', [rect('first', 10)])).toBe(true);
  // The edit waits for the quiet second rather than being written at once.
  expect(await call('statuses')).toEqual(['pending']);
  await until(nodeIdsOnDisk, (ids) => ids.includes('first'), 'the first edit on disk');
  console.log(`first edit on disk ${Date.now() - edited} ms after it was made`);
  expect(await until(() => call('statuses'), (s) => s.at(-1) === 'saved', 'saved')).toEqual(['pending', 'saving', 'saved']);

  // A folder where the temporary file goes makes every write fail, for root as well.
  const blocker = join(harness.dataDir, '自動保存.vdraw.tmp');
  mkdirSync(blocker);
  expect(await call('execute', [rect('second', 50)])).toBe(true);
  const failed = await until(() => call('statuses'), (s) => s.length > 3 && s.at(-1) !== 'pending' && s.at(-1) !== 'saving', 'the failed save');
  expect(failed.at(-1)).toMatch(/^error: 書き込みに失敗しました: /);
  expect(await call('flush')).toMatch(/^書き込みに失敗しました: /);
  // The file keeps its last good content and the store keeps the edit.
  expect(nodeIdsOnDisk()).not.toContain('second');
  expect(await call('nodeIds')).toContain('second');

  rmdirSync(blocker);
  expect(await call('execute', [rect('third', 90)])).toBe(true);
  await until(nodeIdsOnDisk, (ids) => ids.includes('third'), 'the edits after recovery');
  expect(nodeIdsOnDisk()).toEqual(expect.arrayContaining(['first', 'second', 'third']));
  expect((await call('statuses')).at(-1)).toBe('saved');
});
