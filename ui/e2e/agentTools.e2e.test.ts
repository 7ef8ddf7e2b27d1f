// The agent tools end to end: an MCP SDK client against the harness's endpoint, answered by the
// real interface in headless Chromium through the active editor.

import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { decodePng } from '../document/testPngCodec';
import { openSession, type Session } from './harness';
import { call, connect, json } from './mcpClient';

const TOOL_NAMES = [
  'list_documents', 'open_document', 'create_document', 'import_legacy', 'place_image', 'trace_image', 'remove_background',
  'run_script', 'list_printers', 'print', 'cancel_print_job', 'list_fonts', 'outline_text', 'get_document', 'get_snapshot',
  'apply_commands', 'export_file', 'focus_view', 'undo', 'redo',
];

describe('the agent tools through MCP', () => {
  let session: Session;
  let client: Client;

  beforeAll(async () => {
    session = await openSession();
    client = await connect(session);
  }, 60_000);

  afterAll(async () => {
    await client?.close();
    await session?.close();
  });

  it('lists the 20 tools in order with closed input schemas', async () => {
    const { tools } = await client.listTools();
    expect(tools.map((tool) => tool.name)).toEqual(TOOL_NAMES);
    for (const tool of tools) expect(tool.inputSchema).toMatchObject({ type: 'object', additionalProperties: false });
    const apply = tools.find((tool) => tool.name === 'apply_commands')!;
    expect(apply.annotations).toEqual({ destructiveHint: true });
    expect((apply.inputSchema.properties as { commands: { items: { anyOf: unknown[] } } }).commands.items.anyOf).toHaveLength(39);
  });

  it('answers a tool that needs a document with the no-document error while the home screen shows', async () => {
    const result = await call(client, 'get_document');
    expect(result.isError).toBe(true);
    expect(json(result).error).toBe('アプリでドキュメントが開かれていません');
  });

  it('creates a document, edits it, looks at it, exports it and undoes the edit', async () => {
    const created = json(await call(client, 'create_document', { name: 'エージェント', width: 400, height: 300 }));
    expect(created).toMatchObject({ ok: true, fileName: 'エージェント.vdraw.json', name: 'エージェント', opened: true });
    await session.page.locator('.editor').waitFor();

    const view = json(await call(client, 'get_document'));
    const layerId = view.artboards[0].layers[0].id as string;
    expect(view.artboards[0]).toMatchObject({ id: created.artboardId, size: { width: 400, height: 300 } });

    const applied = await call(client, 'apply_commands', {
      commands: [
        { type: 'createShape', parentId: layerId, id: 'red', shape: { type: 'rect', x: 0, y: 0, width: 200, height: 300, fill: '#FF0000', stroke: null } },
        { type: 'createShape', parentId: layerId, id: 'blue', shape: { type: 'ellipse', x: 250, y: 100, width: 100, height: 100, fill: '#0000FF', stroke: null } },
      ],
    });
    expect(json(applied)).toEqual({ ok: true, createdIds: ['red', 'blue'] });
    const refused = await call(client, 'apply_commands', { commands: [{ type: 'deleteNodes', ids: ['ghost'] }] });
    expect(refused.isError).toBe(true);
    expect(json(refused)).toMatchObject({ ok: false, code: 'not_found', commandIndex: 0, note: '何も変更されていません' });

    const snapshot = await call(client, 'get_snapshot');
    expect(snapshot.content[0]).toMatchObject({ type: 'image', mimeType: 'image/png' });
    expect(snapshot.content[1].text).toBe(`アートボード 1（${created.artboardId}、400×300px）を 1 倍で描画`);
    const png = decodePng(Buffer.from(snapshot.content[0].data!, 'base64'));
    expect([png.width, png.height]).toEqual([400, 300]);
    const pixel = (x: number, y: number) => Array.from(png.data.subarray((y * png.width + x) * 4, (y * png.width + x) * 4 + 4));
    expect(pixel(100, 150)).toEqual([255, 0, 0, 255]);
    expect(pixel(300, 150)).toEqual([0, 0, 255, 255]);
    expect(pixel(225, 20)).toEqual([255, 255, 255, 255]);

    const exported = json(await call(client, 'export_file', { format: 'png', fileName: 'poster.PNG', scale: 0.5 }));
    expect(exported).toEqual({ ok: true, path: join(session.dataDir, 'exports', 'poster.png'), width: 200, height: 150 });
    expect(decodePng(readFileSync(exported.path))).toMatchObject({ width: 200, height: 150 });
    const again = await call(client, 'export_file', { format: 'png', fileName: 'poster' });
    expect(again.isError).toBe(true);
    const elsewhere = await call(client, 'export_file', { format: 'svg', fileName: 'x', folder: session.configDir });
    expect(elsewhere.isError).toBe(true);
    expect(existsSync(join(session.configDir, 'x.svg'))).toBe(false);

    expect(json(await call(client, 'undo'))).toEqual({ ok: true, canUndo: false, canRedo: true });
    expect(json(await call(client, 'get_document')).artboards[0].layers[0].children).toEqual([]);
    expect(json(await call(client, 'redo'))).toEqual({ ok: true, canUndo: true, canRedo: false });
    expect(json(await call(client, 'focus_view', { nodeIds: ['blue'] }))).toEqual({ ok: true, selected: { kind: 'nodes', ids: ['blue'] } });
    expect(json(await call(client, 'get_document')).selection).toEqual(['blue']);
  });

  it('answers overlapping calls each with its own answer', async () => {
    const results = await Promise.all([
      call(client, 'get_snapshot', { scale: 0.1 }),
      call(client, 'get_document', { detail: 'detailed' }),
      call(client, 'list_fonts', { query: 'no such family at all' }),
    ]);
    expect(results[0].content[1].text).toMatch(/を 0\.1 倍で描画$/);
    expect(json(results[1]).artboards[0].layers[0].children.map((n: { id: string }) => n.id)).toEqual(['red', 'blue']);
    expect(json(results[2])).toEqual({ count: 0, fonts: [] });
  });

  it('shows every call ended in the indicator, the ends coming back with the page\'s answers', async () => {
    for (let n = 0; n < 5; n++) await call(client, 'get_document');
    const indicator = session.page.locator('.topbar-right .claude-indicator');
    // A call whose end did not reach the page would keep it busy past the short hold.
    await expect.poll(() => indicator.getAttribute('class'), { timeout: 5_000 }).toBe('claude-indicator connected');
    expect((await indicator.getAttribute('title'))?.split('\n')).toContain('最後の操作: get_document（たった今）');
  });
});
