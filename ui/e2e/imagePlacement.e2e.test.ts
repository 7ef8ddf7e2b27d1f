// Placing a picked image into a new document, as a person does it: the home screen's dialog, the
// editor's "画像を配置…" with the system picker answered by the test, then the file on disk.

import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { encodePng } from '../document/testPngCodec';
import { openSession, type Session } from './harness';

const results = resolve(__dirname, '../../test-results');
let session: Session;

beforeAll(async () => {
  mkdirSync(results, { recursive: true });
  session = await openSession();
  await session.page.setViewportSize({ width: 1280, height: 800 });
}, 60_000);

afterAll(async () => {
  await session?.close();
});

it('places a picked PNG into a new document, selected, and autosaves it', async () => {
  const { page } = session;
  const width = 400;
  const height = 200;
  const data = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < width * height; i++) data.set([(i % width) < width / 2 ? 220 : 40, 90, 160, 255], i * 4);
  const picked = join(session.dataDir, '..', 'Pictures', '写真.PNG');
  mkdirSync(join(session.dataDir, '..', 'Pictures'), { recursive: true });
  writeFileSync(picked, encodePng({ width, height, data }));

  await page.getByText('＋ 新規作成').click();
  await page.getByLabel('名前').fill('画像入り');
  await page.getByRole('button', { name: /HD/ }).click();
  await page.getByRole('button', { name: '作成', exact: true }).click();
  await page.locator('.editor').waitFor();

  const origin = new URL(session.url).origin;
  await fetch(`${origin}/__bridge/dialogs`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${session.token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ answers: [picked] }),
  });
  await page.getByRole('button', { name: '画像を配置…' }).first().click();

  const file = join(session.dataDir, '画像入り.vdraw.json');
  let stored: { nodes: Record<string, { type: string; name?: string; assetId?: string; width: number; height: number }>; assets?: Record<string, { mime: string; pixelWidth: number; pixelHeight: number }> } | null = null;
  await expect
    .poll(() => {
      stored = JSON.parse(readFileSync(file, 'utf8'));
      return Object.values(stored!.nodes).some((node) => node.type === 'image');
    }, { timeout: 10_000, interval: 200 })
    .toBe(true);
  const image = Object.values(stored!.nodes).find((node) => node.type === 'image')!;
  expect(image.name).toBe('写真');
  expect(image.width / image.height).toBeCloseTo(2, 5);
  const asset = stored!.assets![image.assetId!];
  expect([asset.mime, asset.pixelWidth, asset.pixelHeight]).toEqual(['image/png', width, height]);
  await page.screenshot({ path: join(results, 'image-placed.png') });
});

it('opens one chooser for two fast clicks on "画像を配置…"', async () => {
  const { page } = session;
  const picked = join(session.dataDir, '..', 'Pictures', '写真.PNG');
  const file = join(session.dataDir, '画像入り.vdraw.json');
  const images = () => Object.values((JSON.parse(readFileSync(file, 'utf8')) as { nodes: Record<string, { type: string }> }).nodes).filter((node) => node.type === 'image').length;
  const before = images();
  await fetch(`${new URL(session.url).origin}/__bridge/dialogs`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${session.token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ answers: [picked] }),
  });
  // Both clicks in one task, before the page can re-render: only a flag set inside the handler
  // stops the second. Every chooser the page asks for is counted at the bridge socket.
  const button = page.locator('.topbar-right button', { hasText: '画像を配置…' });
  await button.waitFor();
  await page.evaluate(() => {
    const g = globalThis as unknown as { __picks: number };
    g.__picks = 0;
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (data) {
      if (typeof data === 'string' && data.includes('"image_pick"')) g.__picks++;
      return send.call(this, data);
    };
    const target = [...document.querySelectorAll<HTMLButtonElement>('.topbar-right button')].find((b) => b.textContent?.includes('画像を配置…'));
    target?.click();
    target?.click();
  });
  await expect.poll(images, { timeout: 10_000, interval: 200 }).toBe(before + 1);
  expect(await page.evaluate(() => (globalThis as unknown as { __picks: number }).__picks)).toBe(1);
  // The first job has ended: the button starts a job again.
  await page.evaluate(() => [...document.querySelectorAll<HTMLButtonElement>('.topbar-right button')].find((b) => b.textContent?.includes('画像を配置…'))?.click());
  await expect.poll(() => page.evaluate(() => (globalThis as unknown as { __picks: number }).__picks), { timeout: 10_000 }).toBe(2);
});
