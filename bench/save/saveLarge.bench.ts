// Opening and saving one document of 50 JPEG pictures (about 49 MB) on the harness in headless
// Chromium, for each harness named in VD_HARNESSES (label=path, comma-separated; an earlier build
// beside ours, measured in the same run): the page's storage_read and storage_write of the file
// over its own bridge, open_document through MCP, and the save after an agent's edit (from the
// edit's answer until the file on disk holds it, less autosave's one-second wait). Beside them,
// in Node, the page's own steps: reading the text (JSON, schema, structure) and building the
// save's text, cold and after an edit, with this tree's code and, when VD_EARLIER_UI names an
// earlier tree's ui/ folder, with that one's. Prints the figures and writes them to the file
// named by VD_SAVE_FIGURES; timings never fail it. Run through bench/save/run.sh.

import { readFileSync, statSync, writeFileSync, mkdirSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, bench, describe } from '../../ui/node_modules/vitest';
import { Client } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import { StreamableHTTPClientTransport } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/client/streamableHttp.js';
import type { Document } from '../../ui/document/model';
import { serializeDocument } from '../../ui/document/serializeDocument';
import { largeDocument } from '../home/largeFixture';
import { openSession, type Session } from '../../ui/e2e/harness';

const LARGE = '写真集.vdraw.json';
const ROUNDS = 3;
const AUTOSAVE_DELAY_MS = 1000;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (v: number) => `${Math.round(v)} ms`;
const all = (values: number[]) => values.map(Math.round).join(', ');

async function timedMs(work: () => Promise<unknown>): Promise<number> {
  const start = performance.now();
  await work();
  return performance.now() - start;
}

interface CallResult {
  content: Array<{ type: string; text?: string }>;
  isError?: boolean;
}

// Times a command run from inside the page through its own bridge client.
async function pageInvokeMs(session: Session, cmd: string, args: Record<string, unknown>): Promise<number> {
  const answer = await session.page.evaluate(
    async ([cmd, args]) => {
      const t = (globalThis as unknown as { __vdTest: { invokeCommand: (c: string, a?: unknown) => Promise<unknown> } }).__vdTest;
      const start = performance.now();
      const value = await t.invokeCommand(cmd as string, args as Record<string, unknown>);
      return { took: performance.now() - start, length: typeof value === 'string' ? value.length : 0 };
    },
    [cmd, args] as const,
  );
  return answer.took;
}

// Until the file's stamp changes and its text holds `needle`.
async function writtenMs(path: string, since: bigint, needle: string, start: number): Promise<number> {
  for (;;) {
    const stamp = statSync(path, { bigint: true }).mtimeNs;
    // Read as bytes: decoding 49 MB of text here would take longer than the save being timed.
    if (stamp !== since && readFileSync(path).includes(needle)) return performance.now() - start;
    if (performance.now() - start > 120_000) throw new Error('the save never came');
    await new Promise((resume) => setTimeout(resume, 10));
  }
}

async function measureHarness(label: string, harness: string, largeText: string): Promise<string[]> {
  process.env.VD_HARNESS = harness;
  const session: Session = await openSession({ args: ['--mcp-timeout-ms', '300000'] });
  try {
    mkdirSync(session.dataDir, { recursive: true });
    const file = join(session.dataDir, LARGE);
    writeFileSync(file, largeText);
    await session.page.waitForFunction(() => '__vdTest' in globalThis);

    const reads: number[] = [];
    for (let r = 0; r < ROUNDS; r++) reads.push(await pageInvokeMs(session, 'storage_read', { fileName: LARGE }));
    const writes: number[] = [];
    for (let r = 0; r < ROUNDS; r++) {
      writes.push(
        await session.page.evaluate(async ([fileName, cmd]) => {
          const t = (globalThis as unknown as { __vdTest: { invokeCommand: (c: string, a?: unknown) => Promise<unknown> } }).__vdTest;
          const content = (await t.invokeCommand('storage_read', { fileName })) as string;
          const start = performance.now();
          await t.invokeCommand(cmd, { fileName, content });
          return performance.now() - start;
        }, [LARGE, 'storage_write'] as const),
      );
    }
    const same = readFileSync(file, 'utf8') === largeText;

    const { url, token } = (await session.invoke('mcp_status')).ok as { url: string; token: string };
    const client = new Client({ name: 'vd-save-bench', version: '1.0.0' });
    await client.connect(new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
    while ((await client.listTools()).tools.length === 0) await new Promise((resume) => setTimeout(resume, 100));
    const call = async (name: string, args: Record<string, unknown>) => {
      const result = (await client.callTool({ name, arguments: args }, undefined, { timeout: 300_000 })) as CallResult;
      if (result.isError) throw new Error(`${name}: ${result.content[0]?.text}`);
      return result;
    };
    const open = await timedMs(() => call('open_document', { fileName: LARGE }));
    const openAgain = await timedMs(() => call('open_document', { fileName: LARGE }));
    const imageId = (JSON.parse(largeText) as { nodes: Record<string, { type: string; id: string }> }).nodes;
    const firstImage = Object.values(imageId).find((n) => n.type === 'image')!.id;
    const saves: number[] = [];
    for (let r = 0; r < ROUNDS; r++) {
      const x = 1000 + r * 7.25;
      const since = statSync(file, { bigint: true }).mtimeNs;
      const start = performance.now();
      await call('apply_commands', { commands: [{ type: 'updateNode', id: firstImage, props: { x } }] });
      saves.push((await writtenMs(file, since, `"x": ${x}`, start)) - AUTOSAVE_DELAY_MS);
      await new Promise((resume) => setTimeout(resume, 500));
    }
    await client.close();
    return [
      `${label}:`,
      `  page storage_read of the file over its bridge: median ${ms(median(reads))} (${all(reads)})`,
      `  page storage_write of the same text: median ${ms(median(writes))} (${all(writes)}); file unchanged byte for byte: ${same ? 'yes' : 'NO'}`,
      `  open_document through MCP: ${ms(open)} (target < 2000 ms); again, already open: ${ms(openAgain)}`,
      `  save after an agent's edit, written after the 1 s wait: median ${ms(median(saves))} (${all(saves)}) (target < 1000 ms)`,
    ];
  } finally {
    await session.close();
  }
}

interface PageCode {
  parseDocument: (text: string) => Document;
  serializeInSlices: (doc: Document, pause?: () => Promise<void>, sliceMs?: number, texts?: unknown) => Promise<string>;
  AssetTexts?: new () => unknown;
}

async function loadCode(ui: string): Promise<PageCode> {
  const parse = await import(resolve(ui, 'document/parseDocument.ts'));
  const slices = await import(resolve(ui, 'document/serializeInSlices.ts'));
  let AssetTexts: PageCode['AssetTexts'];
  try {
    AssetTexts = (await import(resolve(ui, 'document/assetTexts.ts'))).AssetTexts;
  } catch {
    AssetTexts = undefined;
  }
  return { parseDocument: parse.parseDocument, serializeInSlices: slices.serializeInSlices, AssetTexts };
}

// The page's own steps in Node: read, then the first save and a save after an edit.
async function measureSteps(label: string, ui: string, largeText: string): Promise<string[]> {
  const code = await loadCode(ui);
  const noPause = async () => undefined;
  const reads: number[] = [];
  const cold: number[] = [];
  const warm: number[] = [];
  let identical = true;
  for (let r = 0; r < ROUNDS; r++) {
    let doc: Document | null = null;
    reads.push(await timedMs(async () => void (doc = code.parseDocument(largeText))));
    const texts = code.AssetTexts ? new code.AssetTexts() : undefined;
    let text = '';
    cold.push(await timedMs(async () => void (text = await code.serializeInSlices(doc!, noPause, 8, texts))));
    identical &&= text === largeText;
    const edited = { ...doc!, name: `写真集 ${r}` };
    warm.push(await timedMs(async () => void (text = await code.serializeInSlices(edited, noPause, 8, texts))));
    identical &&= text === serializeDocument(edited);
  }
  return [
    `${label} (page code in Node):`,
    `  read the text (JSON, schema, structure): median ${ms(median(reads))} (${all(reads)})`,
    `  first save's text: median ${ms(median(cold))} (${all(cold)})`,
    `  next save's text, after an edit: median ${ms(median(warm))} (${all(warm)}); texts as serializeDocument writes them: ${identical ? 'yes' : 'NO'}`,
  ];
}

const figures: string[] = [];

beforeAll(async () => {
  const pictures = process.env.VD_LARGE_PICTURES;
  if (!pictures) throw new Error('VD_LARGE_PICTURES names no folder of pictures (run bench/save/run.sh)');
  const largeText = serializeDocument(largeDocument(pictures));
  // The desktop half of the benchmark opens the same text.
  if (process.env.VD_LARGE_TEXT) writeFileSync(process.env.VD_LARGE_TEXT, largeText);
  figures.push(`One document of ${(Buffer.byteLength(largeText) / 1e6).toFixed(1)} MB (50 JPEG pictures); harness in headless Chromium`);
  figures.push(`Load average at the start: ${loadavg().map((v) => v.toFixed(2)).join(' ')} on ${cpus().length} cores`);
  figures.push(...(await measureSteps('ours', resolve(__dirname, '../../ui'), largeText)));
  if (process.env.VD_EARLIER_UI) figures.push(...(await measureSteps('earlier', process.env.VD_EARLIER_UI, largeText)));
  for (const entry of (process.env.VD_HARNESSES ?? '').split(',').filter(Boolean)) {
    const at = entry.indexOf('=');
    figures.push(...(await measureHarness(entry.slice(0, at), entry.slice(at + 1), largeText)));
  }
  figures.push(`Load average at the end: ${loadavg().map((v) => v.toFixed(2)).join(' ')} on ${cpus().length} cores, ${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC`);
}, 1_800_000);

describe('saving a large document', () => {
  bench('measured in beforeAll', () => {}, { iterations: 1, warmupIterations: 0 });
});

afterAll(() => {
  const text = figures.join('\n') + '\n';
  process.stdout.write(text);
  if (process.env.VD_SAVE_FIGURES) writeFileSync(process.env.VD_SAVE_FIGURES, text);
});
