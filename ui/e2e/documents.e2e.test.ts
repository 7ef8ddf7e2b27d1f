// Making, opening and reopening documents against the real core in headless Chromium: the new
// document dialog, the paper presets' printed size, the agent opening a copy of the open file,
// the file written while edits keep coming, and the page loaded again with a document open.

import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import type { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { createDocumentWithArtboard } from '../document/applyCommands';
import '../document/commands/index';
import { deterministicEnv } from '../document/commandEnv';
import { serializeDocument } from '../document/serializeDocument';
import { waitForStoredDoc } from './canvasDriving';
import { openSession, type Session } from './harness';
import { call, connect, json, text } from './mcpClient';

let session: Session;
let outDir: string;
const pageErrors: string[] = [];

interface StoredDoc {
  id: string;
  name: string;
  artboardOrder: string[];
  artboards: Record<string, { width: number; height: number; children: string[] }>;
  nodes: Record<string, { type: string; children?: string[] }>;
}

const documentFiles = () => readdirSync(session.dataDir).filter((name) => name.endsWith('.vdraw.json')).sort();
const stored = (fileName: string) => JSON.parse(readFileSync(join(session.dataDir, fileName), 'utf8')) as StoredDoc;

async function queueAnswers(answers: unknown[]): Promise<void> {
  const response = await fetch(`${new URL(session.url).origin}/__bridge/dialogs`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${session.token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ answers }),
  });
  expect(response.status).toBe(200);
}

async function goHome(): Promise<void> {
  await session.page.getByRole('button', { name: '← ホーム' }).click();
  await session.page.locator('.home').waitFor();
}

async function connectAgent(): Promise<Client> {
  // The page's side of the bridge, started anew by every load of the page.
  await session.page.waitForFunction(() => (globalThis as { __vdAgentBridge?: unknown }).__vdAgentBridge !== undefined);
  return connect(session);
}

async function callTool(client: Client, name: string, args: Record<string, unknown> = {}): Promise<any> {
  const result = await call(client, name, args);
  if (result.isError) throw new Error(`${name}: ${text(result)}`);
  return json(result);
}

/** pdfinfo's MediaBox of page 1 as width and height in millimetres, to 0.1 mm. */
function pageSizeMm(pdf: string): number[] {
  const line = execFileSync('pdfinfo', ['-box', pdf], { encoding: 'utf8' })
    .split('\n')
    .find((l) => l.startsWith('MediaBox:'));
  const [x0, y0, x1, y1] = line!.slice('MediaBox:'.length).trim().split(/\s+/).map(Number);
  return [x1 - x0, y1 - y0].map((points) => Math.round(((points * 25.4) / 72) * 10) / 10);
}

beforeAll(async () => {
  session = await openSession();
  session.page.on('pageerror', (error) => pageErrors.push(error.message));
  await session.page.setViewportSize({ width: 1280, height: 800 });
  outDir = join(dirname(session.dataDir), 'out');
  mkdirSync(outDir, { recursive: true });
}, 60_000);

afterAll(async () => {
  await session?.close();
});

// Each case starts from the home screen, whatever the case before it left open.
beforeEach(async () => {
  if ((await session.page.locator('.editor').count()) > 0) await goHome();
});

describe('documents against the real core', () => {
  it('makes one document for a double click on 作成', async () => {
    const { page } = session;
    await page.getByText('＋ 新規作成').click();
    await page.getByLabel('名前').fill('一度だけ');
    await page.getByRole('button', { name: '作成', exact: true }).dblclick();
    await page.locator('.editor').waitFor();
    await goHome();
    await page.locator('.doc-card', { hasText: '一度だけ' }).waitFor();
    expect(documentFiles()).toEqual(['一度だけ.vdraw.json']);
    expect(await page.locator('.doc-card').count()).toBe(1);
  });

  it.each([
    ['A4 縦', [210, 297]],
    ['A4 横', [297, 210]],
  ])('exports a document made from "%s" as a page of that paper', async (preset, size) => {
    const { page } = session;
    await page.getByText('＋ 新規作成').click();
    await page.getByLabel('名前').fill(preset);
    await page.getByRole('button', { name: new RegExp(`^${preset}`) }).click();
    await page.getByRole('button', { name: '作成', exact: true }).click();
    await page.locator('.editor').waitFor();

    await page.getByRole('button', { name: 'ファイル', exact: true }).click();
    await page.getByRole('menuitem', { name: /^書き出し…/ }).click();
    const dialog = page.getByRole('dialog', { name: '書き出し' });
    await dialog.getByRole('button', { name: 'PDF' }).click();
    // The page size is the point here; RGB needs no colour profile on the machine.
    await dialog.getByRole('group', { name: '色' }).getByRole('button', { name: 'RGB（画面）' }).click();
    const file = join(outDir, `${preset.replace(' ', '-')}.pdf`);
    await queueAnswers([file]);
    await dialog.getByRole('button', { name: '書き出す…' }).click();
    await page.getByText(`書き出しました: ${file}`).waitFor();
    expect(pageSizeMm(file)).toEqual(size);
  });

  it('opens for the agent the copy of the open file that shares its id, and its edit lands in the copy', async () => {
    const { page } = session;
    // Two files holding one document id, as a copy made outside the program leaves them.
    const text = serializeDocument(createDocumentWithArtboard('doc_shared01', '原本', 400, 300, deterministicEnv()));
    const copyText = serializeDocument(createDocumentWithArtboard('doc_shared01', '写し', 400, 300, deterministicEnv()));
    expect(await session.invoke('storage_create', { name: '原本', content: text })).toEqual({ ok: '原本.vdraw.json' });
    expect(await session.invoke('storage_create', { name: '写し', content: copyText })).toEqual({ ok: '写し.vdraw.json' });
    await page.reload();
    await page.locator('.doc-card', { hasText: '原本' }).locator('.doc-open').click();
    await page.locator('.editor').waitFor();

    const client = await connectAgent();
    try {
      const opened = await callTool(client, 'open_document', { fileName: '写し.vdraw.json' });
      expect(opened).toMatchObject({ ok: true, fileName: '写し.vdraw.json', alreadyOpen: false });
      const listed = await callTool(client, 'list_documents');
      const open = listed.documents.filter((d: { open: boolean }) => d.open).map((d: { fileName: string }) => d.fileName);
      expect(open).toEqual(['写し.vdraw.json']);

      const view = await callTool(client, 'get_document');
      const layerId = view.artboards[0].layers[0].id as string;
      await callTool(client, 'apply_commands', {
        commands: [{ type: 'createShape', parentId: layerId, id: 'mark', shape: { type: 'rect', x: 10, y: 10, width: 50, height: 50, fill: '#FF0000' } }],
      });
      const copy = await waitForStoredDoc<StoredDoc>(session.dataDir, '写し.vdraw.json', (doc) => doc.nodes.mark !== undefined);
      expect(copy.id).toMatch(/^doc_[0-9a-z]{8}$/);
      expect(copy.id).not.toBe('doc_shared01');
      expect(stored('原本.vdraw.json')).toEqual(JSON.parse(text));
    } finally {
      await client.close();
    }
  });

  it('writes the file while the agent keeps editing every 150 ms, and ends with the last edit', async () => {
    const { page } = session;
    const text = serializeDocument(createDocumentWithArtboard('doc_stream01', '連続', 400, 300, deterministicEnv()));
    expect(await session.invoke('storage_create', { name: '連続', content: text })).toEqual({ ok: '連続.vdraw.json' });
    await page.reload();
    await page.locator('.doc-card', { hasText: '連続' }).locator('.doc-open').click();
    await page.locator('.editor').waitFor();
    const client = await connectAgent();
    const notesSeen = new Set<string>();
    try {
      for (let i = 0; i < 40; i++) {
        await callTool(client, 'apply_commands', { commands: [{ type: 'setDocumentNote', note: `編集 ${i}` }] });
        await new Promise((resume) => setTimeout(resume, 150));
        const note = (stored('連続.vdraw.json') as StoredDoc & { note?: string }).note;
        if (note !== undefined) notesSeen.add(note);
      }
    } finally {
      await client.close();
    }
    // Saves came during the stream, not only once it stopped.
    expect(notesSeen.size).toBeGreaterThan(0);
    await waitForStoredDoc<StoredDoc & { note?: string }>(session.dataDir, '連続.vdraw.json', (doc) => doc.note === '編集 39');
  });

  it('reopens the open document with a notice when the page is loaded again, and starts at home once it was left', async () => {
    const { page } = session;
    const text = serializeDocument(createDocumentWithArtboard('doc_reload01', '再表示', 400, 300, deterministicEnv()));
    expect(await session.invoke('storage_create', { name: '再表示', content: text })).toEqual({ ok: '再表示.vdraw.json' });
    await page.reload();
    await page.locator('.doc-card', { hasText: '再表示' }).locator('.doc-open').click();
    await page.locator('.editor').waitFor();
    await page.reload();
    await page.locator('.editor').waitFor();
    await page.getByText('表示が止まったため、読み込み直しました').waitFor();
    expect(await page.locator('.editor .title-input').inputValue()).toBe('再表示');

    await goHome();
    await page.reload();
    await page.locator('.doc-card').first().waitFor();
    expect(await page.locator('.editor').count()).toBe(0);
  });

  it('raised no page error', () => {
    expect(pageErrors).toEqual([]);
  });
});
