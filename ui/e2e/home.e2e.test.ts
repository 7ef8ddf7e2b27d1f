import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { applyCommands, createDocumentWithArtboard } from '../document/applyCommands';
import '../document/commands/index';
import type { Asset } from '../document/model';
import { serializeDocument } from '../document/serializeDocument';
import { encodePng } from '../document/testPngCodec';
import { openSession, type Session } from './harness';

/** A small document with a few coloured shapes, for a thumbnail worth looking at. */
function sampleText(): string {
  const base = createDocumentWithArtboard('doc_sample01', '見本', 1200, 675);
  const layerId = base.artboards[base.artboardOrder[0]].children[0];
  const result = applyCommands(base, [
    { type: 'createShape', parentId: layerId, shape: { type: 'rect', x: 80, y: 80, width: 520, height: 300, fill: '#316AF4', cornerRadius: 24 } },
    { type: 'createShape', parentId: layerId, shape: { type: 'ellipse', x: 660, y: 160, width: 380, height: 380, fill: '#E56D35' } },
  ]);
  if (!result.ok) throw new Error(result.error.message);
  return serializeDocument(result.doc);
}

/** A document holding one 900 × 600 picture of colour bands, placed over most of its artboard. */
function pictureText(): { text: string; pictureBytes: number } {
  const width = 900;
  const height = 600;
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      data.set([(x * 255) / width, (y * 255) / height, ((x + y) * 7) % 256, 255], i);
    }
  const asset: Asset = { mime: 'image/png', data: encodePng({ width, height, data }).toString('base64'), pixelWidth: width, pixelHeight: height };
  const base = createDocumentWithArtboard('doc_picture1', '写真', 1200, 675);
  const layerId = base.artboards[base.artboardOrder[0]].children[0];
  const result = applyCommands({ ...base, assets: { asset_1: asset } }, [{ type: 'placeImage', parentId: layerId, assetId: 'asset_1', x: 100, y: 40, width: 900 }]);
  if (!result.ok) throw new Error(result.error.message);
  return { text: serializeDocument(result.doc), pictureBytes: asset.data.length };
}

const results = resolve(__dirname, '../../test-results');
let session: Session;
const consoleErrors: string[] = [];

async function queueAnswers(answers: unknown[]): Promise<void> {
  const origin = new URL(session.url).origin;
  const response = await fetch(`${origin}/__bridge/dialogs`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${session.token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ answers }),
  });
  expect(response.status).toBe(200);
}

beforeAll(async () => {
  mkdirSync(results, { recursive: true });
  session = await openSession();
  session.page.on('console', (message) => {
    if (message.type() === 'error') consoleErrors.push(message.text());
  });
  await session.page.setViewportSize({ width: 1280, height: 800 });
}, 60_000);

afterAll(async () => {
  await session?.close();
});

describe('the home screen against the real core', () => {
  it('creates a document from the dialog, shows its card, opens it, goes back and deletes it', async () => {
    const { page } = session;
    await page.getByText('ドキュメントがありません。「新規作成」から始めましょう。').waitFor();
    await page.getByText('＋ 新規作成').click();
    const name = page.getByLabel('名前');
    await name.fill('ポスター');
    await page.getByRole('button', { name: /スクエア/ }).click();
    await page.getByRole('button', { name: '作成', exact: true }).click();

    await page.locator('.editor').waitFor();
    const file = join(session.dataDir, 'ポスター.vdraw.json');
    expect(existsSync(file)).toBe(true);
    const stored = JSON.parse(readFileSync(file, 'utf8'));
    expect(stored.name).toBe('ポスター');
    const artboard = stored.artboards[stored.artboardOrder[0]];
    expect([artboard.width, artboard.height]).toEqual([1080, 1080]);

    await page.locator('.editor .topbar-left button').first().click();
    const card = page.locator('.doc-card', { hasText: 'ポスター' });
    await card.waitFor();
    const thumbnail = card.locator('img.doc-thumbnail');
    await expect.poll(() => thumbnail.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0)).toBe(true);
    expect(await thumbnail.getAttribute('src')).toMatch(/^data:image\/svg\+xml;charset=utf-8,/);
    expect(await page.locator('.doc-grid svg').count()).toBe(0);
    await page.getByText(`保存場所: ${session.dataDir}`).waitFor();
    await page.screenshot({ path: join(results, 'home-dark.png') });

    await queueAnswers([true]);
    await card.hover();
    await card.getByTitle('削除').click();
    await page.getByText('ドキュメントがありません。「新規作成」から始めましょう。').waitFor();
    expect(existsSync(file)).toBe(false);
    const trashed = readdirSync(join(session.dataDir, '.trash'));
    expect(trashed).toHaveLength(1);
    expect(trashed[0]).toMatch(/^\d+-ポスター\.vdraw\.json$/);
  });

  it('keeps the chosen theme across a reload', async () => {
    const { page } = session;
    expect(await session.invoke('storage_create', { name: '見本', content: sampleText() })).toEqual({ ok: '見本.vdraw.json' });
    expect(await session.invoke('storage_create', { name: '壊れた', content: '{"version": 1' })).toEqual({ ok: '壊れた.vdraw.json' });
    await page.reload();
    await page.locator('.doc-card').first().waitFor();
    for (const theme of ['light', 'system', 'dark'] as const) {
      await page.getByLabel('画面の明るさ').selectOption(theme);
      expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);
      await page.reload();
      await page.locator('.doc-card').first().waitFor();
      expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);
      expect(await page.getByLabel('画面の明るさ').inputValue()).toBe(theme);
      await page.screenshot({ path: join(results, `home-${theme}.png`) });
    }
    const lightBackground = await page.evaluate(() => {
      document.documentElement.dataset.theme = 'light';
      return getComputedStyle(document.body).backgroundColor;
    });
    expect(lightBackground).toBe('rgb(245, 246, 248)');
  });

  it('shows the thumbnail the core kept without drawing it again, and a file changed outside in its new state', async () => {
    const { page } = session;
    const { text, pictureBytes } = pictureText();
    expect(await session.invoke('storage_create', { name: '写真', content: text })).toEqual({ ok: '写真.vdraw.json' });
    await page.reload();
    const card = page.locator('.doc-card', { hasText: '写真' });
    const image = card.locator('img.doc-thumbnail');
    await expect.poll(() => image.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0), { timeout: 15_000 }).toBe(true);
    const drawn = (await image.getAttribute('src'))!;
    expect(drawn).toMatch(/^data:image\/svg\+xml;charset=utf-8,/);
    // The picture goes in reduced to the size it takes in the thumbnail.
    expect(drawn.length).toBeLessThan(pictureBytes / 2);
    await card.screenshot({ path: join(results, 'home-picture-card.png') });

    const kept = async () => ((await session.invoke('storage_thumbnails')).ok as { fileName: string; thumbnail: string }[]).find((t) => t.fileName === '写真.vdraw.json');
    await expect.poll(async () => (await kept())?.thumbnail, { timeout: 15_000 }).toBe(drawn);
    // A marker put into the kept file is what the next visit shows: it was not drawn again.
    const slots = join(dirname(session.dataDir), 'cache', 'com.quennick.vantrel-draw', 'thumbnails');
    const keptFile = readdirSync(slots).map((slot) => join(slots, slot, '写真.vdraw.json')).find(existsSync)!;
    const marker = 'data:image/png;base64,' + encodePng({ width: 4, height: 3, data: new Uint8ClampedArray(48).fill(200) }).toString('base64');
    // (Edited as text: the key's nanosecond times do not survive a round trip through JavaScript numbers.)
    const keptText = readFileSync(keptFile, 'utf8');
    // The thumbnail follows the file's first line as it was handed over.
    expect(keptText.endsWith('\n' + drawn)).toBe(true);
    writeFileSync(keptFile, keptText.slice(0, keptText.length - drawn.length) + marker);
    await page.reload();
    await expect.poll(() => image.getAttribute('src')).toBe(marker);

    // Changed outside the program, same size: the card shows the file as it is now.
    const file = join(session.dataDir, '写真.vdraw.json');
    const renamed = readFileSync(file, 'utf8').replace('"name": "写真"', '"name": "写眞"');
    expect(renamed).not.toBe(text);
    expect(Buffer.byteLength(renamed)).toBe(Buffer.byteLength(text));
    writeFileSync(file, renamed);
    await page.reload();
    const changed = page.locator('.doc-card', { hasText: '写眞' }).locator('img.doc-thumbnail');
    await expect.poll(() => changed.getAttribute('src'), { timeout: 15_000 }).toBe(drawn);
  });

  it('wrote nothing to the console as an error', () => {
    expect(consoleErrors).toEqual([]);
  });
});
