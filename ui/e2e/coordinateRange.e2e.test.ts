// Numbers beyond ±10,000,000 end to end: an agent's command that would put one in the document
// is refused, and a stored file that already holds one opens, draws the rest and can be focused
// without breaking the canvas for the rest of the session.

import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { serializeDocument } from '../document/serializeDocument';
import { artboard, layer, makeDocument, rect } from '../document/testFixtures';
import { decodePng } from '../document/testPngCodec';
import { openSession, type Session } from './harness';
import { call, connect, json } from './mcpClient';

// The colour at the centre of the editor's canvas once the next frames are painted.
async function centrePixel(session: Session): Promise<number[]> {
  return session.page.evaluate(async () => {
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    const canvas = document.querySelector('canvas.canvas') as HTMLCanvasElement;
    const data = canvas.getContext('2d')!.getImageData(canvas.width >> 1, canvas.height >> 1, 1, 1).data;
    return Array.from(data);
  });
}

describe('positions and sizes beyond the range', () => {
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

  it('refuses a 1e308 artboard and leaves the document as it was', async () => {
    expect(json(await call(client, 'create_document', { name: '範囲', width: 400, height: 300 }))).toMatchObject({ ok: true, opened: true });
    await session.page.locator('.editor').waitFor();
    const refused = await call(client, 'apply_commands', { commands: [{ type: 'createArtboard', id: 'big', width: 1e308, height: 100 }] });
    expect(refused.isError).toBe(true);
    expect(json(refused)).toMatchObject({ ok: false, code: 'constraint', commandIndex: 0, message: expect.stringMatching(/^"big" の width が範囲外です/) });
    expect(json(await call(client, 'get_document')).artboards).toHaveLength(1);
  });

  it('opens a stored file holding a 1e308 artboard, draws the rest and focuses either artboard', async () => {
    const stored = makeDocument(
      [artboard('a1', ['l1'], { name: '普通', width: 400, height: 300 }), artboard('far', ['l2'], { name: '巨大', x: 600, width: 1e308, height: 1e308 })],
      [layer('l1', 'a1', ['red']), rect('red', 'l1', { width: 400, height: 300, fill: '#FF0000' }), layer('l2', 'far', ['blue']), rect('blue', 'l2', { fill: '#0000FF' })],
      { id: 'doc_far', name: '巨大な板' },
    );
    writeFileSync(join(session.dataDir, '巨大な板.vdraw.json'), serializeDocument(stored));
    expect(json(await call(client, 'open_document', { fileName: '巨大な板.vdraw.json' }))).toMatchObject({ ok: true });

    // The huge artboard itself has no picture to give; it says so, and the rest still draws.
    const far = await call(client, 'get_snapshot', { artboardId: 'far' });
    expect(far.isError).toBe(true);
    expect(json(far).error).toContain('大きすぎて描画できません');
    const snapshot = await call(client, 'get_snapshot', { artboardId: 'a1' });
    expect(snapshot.isError).toBeFalsy();
    const png = decodePng(Buffer.from(snapshot.content[0].data!, 'base64'));
    expect(Array.from(png.data.subarray(0, 4))).toEqual([255, 0, 0, 255]);

    expect(json(await call(client, 'focus_view', { artboardIds: ['far'] }))).toEqual({ ok: true, selected: { kind: 'artboard', id: 'far' } });
    await centrePixel(session);
    expect(json(await call(client, 'focus_view', { artboardIds: ['a1'] }))).toEqual({ ok: true, selected: { kind: 'artboard', id: 'a1' } });
    expect((await centrePixel(session)).slice(0, 3)).toEqual([255, 0, 0]);
    expect(await session.page.getByText(/描画できませんでした/).count()).toBe(0);
  });
});
