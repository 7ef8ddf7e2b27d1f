// The agent tools through MCP: an SDK client against the harness, whose tools are answered by
// the real interface in headless Chromium on a 5,000-node document with one 1920 × 1080
// artboard. Times get_document, apply_commands with 1,000 commands and get_snapshot (medians),
// each beside the same work done in Node without the browser and the MCP path (the view and its
// JSON text; the editor store's execute; the SVG serializer plus `rasterize_png` invoked
// directly on the harness). Prints a table and writes bench/results/agentTools.txt; timings
// never fail it. Run through bench/agentTools/run.sh, which passes the harness in VD_HARNESS.

import { mkdirSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { afterAll, beforeAll, bench, describe } from '../../ui/node_modules/vitest';
import { Client } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import { StreamableHTTPClientTransport } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/client/streamableHttp.js';
import { serializeDocumentForAgent } from '../../ui/agent/documentView';
import { snapshotScale } from '../../ui/agent/snapshotScale';
import { createDocumentWithArtboard } from '../../ui/document/applyCommands';
import { deterministicEnv } from '../../ui/document/commandEnv';
import '../../ui/document/commands/index';
import { IdMap } from '../../ui/document/idMap';
import type { Document, LayerNode, Node } from '../../ui/document/model';
import { serializeDocument } from '../../ui/document/serializeDocument';
import { createEditorStore } from '../../ui/editor/editorStore';
import { documentToSvg } from '../../ui/render/documentToSvg';
import { openSession, stopPageAgentBridge, type Session } from '../../ui/e2e/harness';

const NODES = 5_000;
const BATCH = 1_000;
const WARMUP = 3;
const SAMPLES = { get_document: 30, apply_commands: 20, get_snapshot: 20 } as const;
const FILE = 'bench.vdraw.json';

interface Figures {
  medianMs: number;
  minMs: number;
  maxMs: number;
}

interface CallResult {
  content: Array<{ type: string; text?: string; data?: string }>;
  isError?: boolean;
}

// One 1920 × 1080 artboard of one layer: rows of rectangles, ellipses and three-anchor paths,
// with a group of four every fiftieth place.
function benchDocument(): { doc: Document; leaves: string[] } {
  const env = deterministicEnv();
  const base = createDocumentWithArtboard('doc_bench', 'ベンチ', 1920, 1080, env);
  const nodes = new Map<string, Node>(base.nodes);
  const layer = nodes.get('layer_1') as LayerNode;
  const children: string[] = [];
  const leaves: string[] = [];
  const style = { fill: '#4A90D9', stroke: { color: '#000000', width: 1 }, opacity: 1 };
  const common = (id: string, parentId: string) => ({ id, name: id, parentId, visible: true, locked: false });
  let count = 0;
  for (let i = 0; count < NODES; i++) {
    const id = `n_${i}`;
    const x = (i % 80) * 24;
    const y = Math.floor(i / 80) * 17 % 1080;
    if (i % 50 === 49 && count + 5 <= NODES) {
      const kids = [0, 1, 2, 3].map((k) => `${id}_${k}`);
      nodes.set(id, { ...common(id, 'layer_1'), type: 'group', children: kids });
      for (const [k, kid] of kids.entries()) nodes.set(kid, { ...common(kid, id), ...style, type: 'rect', x: x + k * 5, y, width: 4, height: 4, rotation: 0, cornerRadius: 0 });
      count += 5;
    } else if (i % 3 === 0) {
      nodes.set(id, { ...common(id, 'layer_1'), ...style, type: 'rect', x, y, width: 20, height: 12, rotation: 0, cornerRadius: 2 });
      leaves.push(id);
      count++;
    } else if (i % 3 === 1) {
      nodes.set(id, { ...common(id, 'layer_1'), ...style, type: 'ellipse', x, y, width: 20, height: 12, rotation: 15 });
      leaves.push(id);
      count++;
    } else {
      const contours = [{ closed: true, anchors: [{ x, y }, { x: x + 20, y, out: { x: 3, y: 3 } }, { x: x + 10, y: y + 12, in: { x: 3, y: 0 } }] }];
      nodes.set(id, { ...common(id, 'layer_1'), ...style, type: 'path', contours });
      leaves.push(id);
      count++;
    }
    children.push(id);
  }
  nodes.set('layer_1', { ...layer, children });
  return { doc: { ...base, nodes: IdMap.from(nodes) }, leaves };
}

function figures(samples: number[]): Figures {
  const sorted = [...samples].sort((a, b) => a - b);
  return { medianMs: sorted[Math.floor(sorted.length / 2)], minMs: sorted[0], maxMs: sorted[sorted.length - 1] };
}

async function timed(samples: number, warmup: number, run: (i: number) => Promise<unknown> | unknown): Promise<Figures> {
  for (let i = 0; i < warmup; i++) await run(i);
  const times: number[] = [];
  for (let i = 0; i < samples; i++) {
    const started = performance.now();
    await run(warmup + i);
    times.push(performance.now() - started);
  }
  return figures(times);
}

let session: Session | undefined;
let client: Client | undefined;

async function call(name: string, args: Record<string, unknown>): Promise<CallResult> {
  const result = (await client!.callTool({ name, arguments: args })) as CallResult;
  if (result.isError === true) throw new Error(`${name} failed: ${JSON.stringify(result.content).slice(0, 400)}`);
  return result;
}

function updates(leaves: readonly string[], round: number): unknown[] {
  const fill = round % 2 === 0 ? '#E56D35' : '#316AF4';
  return leaves.slice(0, BATCH).map((id) => ({ type: 'updateNode', id, props: { fill } }));
}

function row(label: string, ours: Figures, theirs: Figures): string {
  const cell = (value: number) => value.toFixed(1).padStart(10);
  return `${label.padEnd(58)}${cell(ours.medianMs)}${cell(theirs.medianMs)}${(ours.medianMs / theirs.medianMs).toFixed(2).padStart(8)}   ${ours.minMs.toFixed(1)}–${ours.maxMs.toFixed(1)}`;
}

beforeAll(async () => {
  const { doc, leaves } = benchDocument();
  session = await openSession();
  mkdirSync(session.dataDir, { recursive: true });
  writeFileSync(join(session.dataDir, FILE), serializeDocument(doc));
  const { url, token } = (await session.invoke('mcp_status')).ok as { url: string; token: string };
  client = new Client({ name: 'vd-agent-bench', version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
  while ((await client.listTools()).tools.length === 0) await new Promise((resume) => setTimeout(resume, 100));
  await call('open_document', { fileName: FILE });

  let documentText = '';
  const getDocument = await timed(SAMPLES.get_document, WARMUP, async () => {
    documentText = (await call('get_document', {})).content[0].text!;
  });
  const documentBytes = Buffer.byteLength(documentText);
  const getDocumentDetailed = await timed(SAMPLES.get_document, WARMUP, () => call('get_document', { detail: 'detailed' }));
  const applyCommands = await timed(SAMPLES.apply_commands, WARMUP, (i) => call('apply_commands', { commands: updates(leaves, i) }));
  let snapshotBytes = 0;
  const getSnapshot = await timed(SAMPLES.get_snapshot, WARMUP, async () => {
    snapshotBytes = (await call('get_snapshot', {})).content[0].data!.length;
  });

  // The same work without the browser and the MCP path.
  const store = createEditorStore(doc, deterministicEnv());
  const viewInNode = await timed(SAMPLES.get_document, WARMUP, () => JSON.stringify(serializeDocumentForAgent(doc, { selection: [] }), null, 2));
  const detailedInNode = await timed(SAMPLES.get_document, WARMUP, () => JSON.stringify(serializeDocumentForAgent(doc, { detail: 'detailed', selection: [] }), null, 2));
  const executeInNode = await timed(SAMPLES.apply_commands, WARMUP, (i) => {
    if (!store.execute(updates(leaves, i)).ok) throw new Error('the batch failed');
  });
  const scale = snapshotScale(1920, 1080);
  const rasterizeDirect = await timed(SAMPLES.get_snapshot, WARMUP, async () => {
    const answer = await session!.invoke('rasterize_png', { svg: documentToSvg(doc, { artboardId: 'artboard_1', background: true }), scale });
    if (answer.err !== undefined) throw new Error(answer.err);
  });

  // The relay alone: the page's bridge stopped, a stand-in listener answers at once with
  // get_document's text (or a short one), so no tool works and only the transport remains.
  await stopPageAgentBridge(session.page);
  await session.page.evaluate(async (long) => {
    type Probe = {
      invokeCommand: (c: string, a?: unknown) => Promise<unknown>;
      listenEvent: (e: string, h: (ev: { payload: { id: number; name: string } }) => void) => Promise<unknown>;
    };
    const t = (globalThis as unknown as { __vdTest: Probe }).__vdTest;
    await t.listenEvent('mcp-request', ({ payload }) => {
      const text = payload.name === 'long' ? long : 'ok';
      void t.invokeCommand('mcp_respond', { id: payload.id, result: { content: [{ type: 'text', text }] } });
    });
    const schema = { type: 'object' };
    await t.invokeCommand('mcp_register_tools', { tools: [{ name: 'long', inputSchema: schema }, { name: 'short', inputSchema: schema }] });
  }, documentText);
  const relayLong = await timed(SAMPLES.get_document, WARMUP, () => call('long', {}));
  const relayCommands = await timed(SAMPLES.apply_commands, WARMUP, (i) => call('short', { commands: updates(leaves, i) }));

  const text = [
    'Agent tools through MCP (SDK client → harness → interface in headless Chromium)',
    `${new Date().toISOString()}  node ${process.version}  ${cpus().length} CPUs  ${cpus()[0]?.model.trim() ?? ''}  load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`,
    `document: ${NODES} nodes on one 1920×1080 artboard; get_document answer ${(documentBytes / 1024).toFixed(0)} KiB, snapshot PNG ${(snapshotBytes / 1024).toFixed(0)} KiB of base64 at scale ${scale.toFixed(3)}.`,
    'reference: the same work in Node without the browser and MCP (view + JSON text; store execute; SVG + rasterize_png invoked directly on the harness).',
    'ratio = through MCP / reference (medians, ms; range of the MCP samples at the end).',
    '',
    `${''.padEnd(58)}${'MCP'.padStart(10)}${'reference'.padStart(10)}${'ratio'.padStart(8)}   range`,
    row(`get_document concise (${SAMPLES.get_document} calls)`, getDocument, viewInNode),
    row(`get_document detailed (${SAMPLES.get_document} calls)`, getDocumentDetailed, detailedInNode),
    row(`apply_commands, ${BATCH} updateNode (${SAMPLES.apply_commands} calls)`, applyCommands, executeInNode),
    row(`get_snapshot of 1920×1080 (${SAMPLES.get_snapshot} calls)`, getSnapshot, rasterizeDirect),
    '',
    'The relay alone (a stand-in page listener answers at once with the same text; no tool works):',
    `get_document's answer: ${relayLong.medianMs.toFixed(1)} ms; ${BATCH} commands in, a short answer out: ${relayCommands.medianMs.toFixed(1)} ms (medians).`,
    '',
  ].join('\n');
  process.stdout.write(`\n${text}\n`);
  const results = resolve(__dirname, '../results');
  mkdirSync(results, { recursive: true });
  writeFileSync(resolve(results, 'agentTools.txt'), text);
}, 600_000);

afterAll(async () => {
  await client?.close().catch(() => undefined);
  await session?.close();
}, 60_000);

// The relay of a get_document-sized answer once more, timed by vitest for its own summary.
describe('relay through MCP', () => {
  bench("get_document's answer on 5,000 nodes", async () => {
    await call('long', {});
  }, { time: 2_000, warmupTime: 200 });
});
