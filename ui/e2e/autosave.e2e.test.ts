// Autosave in Chromium against the real core: an edit made through the editor store reaches the
// file on disk after the quiet second, and a failing write shows as "error" without losing the
// edit, which lands once the write works again.

import { existsSync, mkdirSync, readFileSync, renameSync, symlinkSync, unlinkSync, writeFileSync } from 'node:fs';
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
  traffic(): Record<string, { calls: number; sent: number; failed: number }>;
  text(): string;
  close(): void;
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

  // The document turned into a link to a file that is not there makes every write fail, for root
  // as well; the last good file is kept aside.
  const path = join(harness.dataDir, FILE);
  const aside = join(harness.dataDir, 'aside.json');
  renameSync(path, aside);
  symlinkSync(join(harness.dataDir, 'missing', 'x.json'), path);
  expect(await call('execute', [rect('second', 50)])).toBe(true);
  const failed = await until(() => call('statuses'), (s) => s.length > 3 && s.at(-1) !== 'pending' && s.at(-1) !== 'saving', 'the failed save');
  expect(failed.at(-1)).toMatch(/^error: 書き込みに失敗しました: /);
  expect(await call('flush')).toMatch(/^書き込みに失敗しました: /);
  // The last good content is untouched and the store keeps the edit.
  expect(readFileSync(aside, 'utf8')).not.toContain('"second"');
  expect(await call('nodeIds')).toContain('second');

  // The link gone, the file is missing: it is written again.
  unlinkSync(path);
  expect(await call('execute', [rect('third', 90)])).toBe(true);
  await until(() => (existsSync(path) ? nodeIdsOnDisk() : []), (ids) => ids.includes('third'), 'the edits after recovery');
  expect(nodeIdsOnDisk()).toEqual(expect.arrayContaining(['first', 'second', 'third']));
  expect((await call('statuses')).at(-1)).toBe('saved');
});

it('saves a large document by sending the runs of node text an edit changed, and the file is the store\'s text', async () => {
  const file = '大きな文書.vdraw.json';
  const doc = createDocumentWithArtboard('doc_large', '大きな文書', 2000, 2000, deterministicEnv());
  writeFileSync(join(harness.dataDir, file), serializeDocument(doc));
  await call('close');
  await call('open', file);
  // 1,500 shapes with Japanese and astral-plane names: about 600 KB of node text, in runs of at most 64 KB.
  const ids = Array.from({ length: 1500 }, (_, i) => `s${i}`);
  expect(await call('execute', ids.map((id, i) => rect(id, (i % 40) * 25)))).toBe(true);
  expect(await call('execute', ids.map((id, i) => ({ type: 'updateNode', id, props: { name: `長方形 ${i} 😀` } })))).toBe(true);
  expect(await call('flush')).toBeNull();
  const onDisk = () => readFileSync(join(harness.dataDir, file), 'utf8');
  expect(onDisk()).toBe(await call('text'));
  const whole = onDisk().length;
  const first = await call('traffic');
  // Sent once, as runs the core keeps (in a few messages of a part or less), and written by naming them.
  expect(first.write?.calls ?? 0).toBe(0);
  expect(first.keepTexts.calls).toBeGreaterThan(1);
  expect(first.keepTexts.sent).toBeLessThan(whole * 1.05);
  expect(first.keepTexts.failed + first.writePieces.failed).toBe(0);

  for (const [i, commands] of [
    [{ type: 'updateNode', id: 's700', props: { x: 333 } }],
    [{ type: 'updateNode', id: 's12', props: { name: '名前 "変更"' } }],
    [{ type: 'deleteNodes', ids: ['s1000', 's1001', 's1002'] }],
  ].entries()) {
    const before = await call('traffic');
    expect(await call('execute', commands)).toBe(true);
    expect(await call('flush')).toBeNull();
    expect(onDisk(), `edit ${i}`).toBe(await call('text'));
    const after = await call('traffic');
    const sent = (name: string) => (after[name]?.sent ?? 0) - (before[name]?.sent ?? 0);
    expect(after.write?.calls ?? 0, `edit ${i}`).toBe(0);
    expect(sent('keepTexts') + sent('keepText') + sent('writePieces'), `edit ${i}`).toBeLessThan(whole / 4);
  }
  const last = await call('traffic');
  expect(last.releaseTexts.calls).toBeGreaterThan(0);
  expect(last.releaseTexts.failed + last.keepTexts.failed + last.writePieces.failed).toBe(0);
  expect(last.keepText).toBeUndefined();

  // Opened again, the document names the runs its file holds, which the core read: the save of an
  // edit sends only the run it changed.
  await call('close');
  await call('open', file);
  expect(await call('execute', [{ type: 'updateNode', id: 's5', props: { x: 12 } }])).toBe(true);
  expect(await call('flush')).toBeNull();
  expect(onDisk()).toBe(await call('text'));
  const reopened = await call('traffic');
  expect(reopened.openedRuns.calls).toBe(1);
  expect(reopened.keepTexts.calls).toBe(1);
  expect(reopened.keepTexts.sent).toBeLessThan(whole / 4);
  expect(reopened.write?.calls ?? 0).toBe(0);
  expect(reopened.openedRuns.failed + reopened.keepTexts.failed + reopened.writePieces.failed).toBe(0);
});
