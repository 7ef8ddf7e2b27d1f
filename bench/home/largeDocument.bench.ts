// One document of 50 JPEG pictures (about 49 MB) among 20 small ones, on the harness in headless
// Chromium: list_documents and open_document through MCP (the agent's path: the core, the page's
// documents service and back), the core's storage_list and storage_read of the large file over
// the bridge, and the home screen until every thumbnail has loaded. Each harness named in
// VD_HARNESSES (label=path, comma-separated; an earlier build beside ours) is measured in the same
// run. Prints the figures and writes them to the file named by VD_LARGE_FIGURES; timings never
// fail it. Run through bench/home/large.sh, which makes the pictures.

import { writeFileSync, mkdirSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { afterAll, beforeAll, bench, describe } from '../../ui/node_modules/vitest';
import { Client } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import { StreamableHTTPClientTransport } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/client/streamableHttp.js';
import { createDocumentWithArtboard } from '../../ui/document/applyCommands';
import { deterministicEnv } from '../../ui/document/commandEnv';
import '../../ui/document/commands/index';
import { serializeDocument } from '../../ui/document/serializeDocument';
import { largeDocument } from './largeFixture';
import { openSession, type Session } from '../../ui/e2e/harness';

const LARGE = '写真集.vdraw.json';
const SMALL = 20;
const ROUNDS = 5;

function smallDocument(i: number): string {
  return serializeDocument(createDocumentWithArtboard(`doc_small${i}`, `小さな文書 ${i + 1}`, 800, 600, deterministicEnv()));
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (v: number) => `${Math.round(v)} ms`;

async function timedMs(work: () => Promise<unknown>): Promise<number> {
  const start = performance.now();
  await work();
  return performance.now() - start;
}

interface CallResult {
  content: Array<{ type: string; text?: string }>;
  isError?: boolean;
}

async function measure(label: string, harness: string, largeText: string): Promise<string[]> {
  process.env.VD_HARNESS = harness;
  // The agent's replies may take minutes on a loaded machine: the harness waits for them.
  const session: Session = await openSession({ args: ['--mcp-timeout-ms', '300000'] });
  const lines: string[] = [];
  try {
    mkdirSync(session.dataDir, { recursive: true });
    writeFileSync(join(session.dataDir, LARGE), largeText);
    for (let i = 0; i < SMALL; i++) writeFileSync(join(session.dataDir, `小さな文書 ${i + 1}.vdraw.json`), smallDocument(i));

    // The core alone, over the bridge: the first listing builds the summaries.
    const coreList: number[] = [];
    for (let r = 0; r < ROUNDS; r++) coreList.push(await timedMs(() => session.invoke('storage_list')));
    // The harness's socket now and then closes under a 49 MB answer: such a round is tried again.
    const coreRead: number[] = [];
    for (let r = 0, tries = 0; r < 3 && tries < 6; tries++) {
      try {
        coreRead.push(await timedMs(() => session.invoke('storage_read', { fileName: LARGE })));
        r++;
      } catch {
        // counted in `tries`
      }
    }

    const { url, token } = (await session.invoke('mcp_status')).ok as { url: string; token: string };
    const client = new Client({ name: 'vd-large-bench', version: '1.0.0' });
    await client.connect(new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
    while ((await client.listTools()).tools.length === 0) await new Promise((resume) => setTimeout(resume, 100));
    const call = async (name: string, args: Record<string, unknown>) => {
      const result = (await client.callTool({ name, arguments: args }, undefined, { timeout: 300_000 })) as CallResult;
      if (result.isError) throw new Error(`${name}: ${result.content[0]?.text}`);
      return result;
    };
    // A failed call is reported with its text in place of a time.
    const attempt = async (work: () => Promise<unknown>) => {
      try {
        return ms(await timedMs(work));
      } catch (e) {
        return `failed: ${e instanceof Error ? e.message : String(e)}`;
      }
    };
    const list: number[] = [];
    for (let r = 0; r < ROUNDS; r++) list.push(await timedMs(() => call('list_documents', {})));
    const open = await attempt(() => call('open_document', { fileName: LARGE }));
    const openAgain = await attempt(() => call('open_document', { fileName: LARGE }));
    await client.close();

    // The home screen: navigation until every card shows its thumbnail, loaded. The first visit
    // draws the thumbnails; once the core keeps them, a second visit shows them without reading.
    const page = session.page;
    const visit = async () => {
      // The document the agent opened would be reopened on a reload: the visit starts at home.
      await page.evaluate(() => sessionStorage.clear());
      const start = performance.now();
      await page.goto(session.url);
      return page
        .waitForFunction(
          (n) => {
            const images = [...document.querySelectorAll('img.doc-thumbnail')] as HTMLImageElement[];
            return images.length === n && images.every((img) => img.getAttribute('src') && img.complete);
          },
          SMALL + 1,
          { polling: 50, timeout: 300_000 },
        )
        .then(() => performance.now() - start);
    };
    const failed = (e: unknown) => `failed: ${e instanceof Error ? e.message.split('\n')[0] : String(e)}`;
    const shown = await visit().then(ms, failed);
    // An earlier build keeps no thumbnails: it answers no such command.
    let kept = 0;
    for (let waited = 0; waited < 30_000 && kept < SMALL + 1; waited += 200) {
      const answer = await session.invoke('storage_thumbnails');
      if (!Array.isArray(answer.ok)) break;
      kept = answer.ok.length;
      if (kept < SMALL + 1) await new Promise((resume) => setTimeout(resume, 200));
    }
    const again: number[] = [];
    let againText = '';
    try {
      for (let r = 0; r < 3; r++) again.push(await visit());
      againText = `median ${ms(median(again))}; all: ${again.map(Math.round).join(', ')}`;
    } catch (e) {
      againText = failed(e);
    }
    const thumbnailBytes = await page.evaluate(() =>
      Math.max(...[...document.querySelectorAll('img.doc-thumbnail')].map((img) => (img.getAttribute('src') ?? '').length)),
    );
    // Opening the large document from its card, until the editor shows.
    const openFromCard = await (async () => {
      const start = performance.now();
      await page.locator('.doc-open', { hasText: '写真集' }).click();
      await page.locator('.editor').waitFor({ timeout: 300_000 });
      return performance.now() - start;
    })().then(ms, failed);

    lines.push(
      `${label}:`,
      `  core storage_list over the bridge: first ${ms(coreList[0])}, then median ${ms(median(coreList.slice(1)))}`,
      `  core storage_read of the large file over the bridge: median ${ms(median(coreRead))}`,
      `  list_documents through MCP: first ${ms(list[0])}, then median ${ms(median(list.slice(1)))} (target < 200 ms); all: ${list.map(Math.round).join(', ')}`,
      `  open_document of the large file: ${open} (target < 2000 ms); again, already open: ${openAgain}`,
      `  home screen, navigation to every thumbnail loaded: ${shown}`,
      `  home screen again, ${kept} of ${SMALL + 1} thumbnails kept by the core: ${againText}`,
      `  largest thumbnail: ${(thumbnailBytes / 1024).toFixed(0)} KB of data URL`,
      `  open from the home card to the editor: ${openFromCard}`,
    );
  } finally {
    await session.close();
  }
  return lines;
}

const figures: string[] = [];

beforeAll(async () => {
  const pictures = process.env.VD_LARGE_PICTURES;
  if (!pictures) throw new Error('VD_LARGE_PICTURES names no folder of pictures (run bench/home/large.sh)');
  const largeText = serializeDocument(largeDocument(pictures));
  figures.push(
    `Large document: ${(Buffer.byteLength(largeText) / 1e6).toFixed(1)} MB of 50 JPEG pictures, beside ${SMALL} small documents; harness in headless Chromium`,
  );
  for (const entry of (process.env.VD_HARNESSES ?? '').split(',').filter(Boolean)) {
    const at = entry.indexOf('=');
    figures.push(...(await measure(entry.slice(0, at), entry.slice(at + 1), largeText)));
  }
  figures.push(`Load average at the end: ${loadavg().map((v) => v.toFixed(2)).join(' ')} on ${cpus().length} cores, ${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC`);
}, 1_200_000);

afterAll(() => {
  const text = figures.join('\n') + '\n';
  process.stdout.write(text);
  if (process.env.VD_LARGE_FIGURES) writeFileSync(process.env.VD_LARGE_FIGURES, text);
});

describe('large document', () => {
  bench('measured in beforeAll', () => {}, { iterations: 1, warmupIterations: 0 });
});
