// The bounds of stored strings through the real tool path: an MCP SDK client against the
// harness, answered by the interface. A refused long string leaves the session fast.

import type { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openSession, type Session } from './harness';
import { call, connect, json } from './mcpClient';

const HINT = '名前と ID は 1,000 文字まで、文字と注記は 1 MiB までにしてください';
const MIB = 1024 * 1024;
const NAME_PAST = `${'名'.repeat(999)}😀😀`;
const TEXT_PAST = `${'あ'.repeat((MIB - 4) / 3)}😀a`;
const NAME_REFUSAL = '1001 文字。1,000 文字まで';
const TEXT_REFUSAL = `${MIB + 1} バイト。1 MiB まで`;

describe('stored strings past their bounds, through MCP', () => {
  let session: Session;
  let client: Client;
  let layerId: string;
  let artboardId: string;

  beforeAll(async () => {
    session = await openSession();
    client = await connect(session);
    const created = json(await call(client, 'create_document', { name: '上限', width: 400, height: 300 }));
    await session.page.locator('.editor').waitFor();
    artboardId = created.artboardId;
    layerId = json(await call(client, 'get_document')).artboards[0].layers[0].id;
    // The first list of fonts reads them; later ones answer from memory.
    await call(client, 'list_fonts', { query: 'Zen' });
  }, 60_000);

  afterAll(async () => {
    await client?.close();
    await session?.close();
  });

  // The first trivial call after a refusal: the page answers list_fonts itself.
  async function nextCallMs(): Promise<number> {
    const started = performance.now();
    const answer = await call(client, 'list_fonts', { query: 'Zen' });
    expect(answer.isError).toBeFalsy();
    return performance.now() - started;
  }

  // The time until a trivial call is answered within 100 ms again, asking at most for `limitMs`.
  async function settledMs(limitMs: number): Promise<number> {
    const started = performance.now();
    while ((await nextCallMs()) >= 100 && performance.now() - started < limitMs);
    return performance.now() - started;
  }

  it.each([
    ['renameDocument', () => ({ type: 'renameDocument', name: NAME_PAST }), `name が長すぎます（${NAME_REFUSAL}）`],
    ['createArtboard', () => ({ type: 'createArtboard', width: 10, height: 10, name: NAME_PAST }), `name が長すぎます（${NAME_REFUSAL}）`],
    ['createLayer', () => ({ type: 'createLayer', artboardId, id: NAME_PAST }), `id が長すぎます（${NAME_REFUSAL}）`],
    ['createSequence', () => ({ type: 'createSequence', name: NAME_PAST }), `name が長すぎます（${NAME_REFUSAL}）`],
    [
      'createShape',
      () => ({ type: 'createShape', parentId: layerId, shape: { type: 'text', x: 0, y: 0, content: TEXT_PAST } }),
      `shape.content が長すぎます（${TEXT_REFUSAL}）`,
    ],
    ['setDocumentNote', () => ({ type: 'setDocumentNote', note: TEXT_PAST }), `note が長すぎます（${TEXT_REFUSAL}）`],
    ['updateArtboard', () => ({ type: 'updateArtboard', id: artboardId, note: TEXT_PAST }), `note が長すぎます（${TEXT_REFUSAL}）`],
    [
      'setDocumentNote of 30 MiB',
      () => ({ type: 'setDocumentNote', note: 'n'.repeat(30 * MIB) }),
      `note が長すぎます（${30 * MIB} バイト。1 MiB まで）`,
    ],
  ])('refuses %s one past its bound, and the session stays fast', async (_name, command, message) => {
    const answer = await call(client, 'apply_commands', { commands: [{ type: 'renameDocument', name: '上限' }, command()] });
    expect(answer.isError).toBe(true);
    expect(json(answer)).toEqual({ ok: false, code: 'constraint', message: `commands[1].${message}`, hint: HINT, commandIndex: 1, note: '何も変更されていません' });
    const body = Buffer.byteLength(JSON.stringify(command()));
    // After a body of a mebibyte or more the first trivial call still waits for the transport to
    // free it (measured 0.1–0.8 s, 1.5–3.8 s after 30 MiB, the page idle meanwhile); the session
    // is fast again well within seconds.
    if (body < 1024 * 1024) expect(await nextCallMs()).toBeLessThan(100);
    else expect(await settledMs(20_000)).toBeLessThan(20_000);
  }, 120_000);

  it('refuses a document name past its bound before creating anything', async () => {
    const answer = await call(client, 'create_document', { name: NAME_PAST, width: 10, height: 10 });
    expect(json(answer)).toEqual({ error: `name が長すぎます（${NAME_REFUSAL}）`, hint: HINT });
    expect(await nextCallMs()).toBeLessThan(100);
    const listed = json(await call(client, 'list_documents')).documents.map((d: { name: string }) => d.name);
    expect(listed).toEqual(['上限']);
  }, 60_000);
});
