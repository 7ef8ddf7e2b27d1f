// The canvas draws the weight that is exported. The default family exists only for the core (a
// fontconfig folder of its own, regular and bold faces), so the page fetches each weight it
// draws. A document opens with a 700 text, so the page has the family's 700 face; a 400 text
// typed next must be drawn in a 400 face, as the PNG export draws it, not in the 700 one.

import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEFAULT_TEXT } from '../document/model';
import { serializeDocument } from '../document/serializeDocument';
import { artboard, layer, makeDocument, text } from '../document/testFixtures';
import { decodePng } from '../document/testPngCodec';
import { openSession, type Session } from './harness';

const results = resolve(__dirname, '../../test-results');
const CONTENT = 'Hamburgefonts';
let session: Session;
let fonts = '';

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}
interface StoredText extends Box {
  type: string;
  content?: string;
  fontWeight?: number;
}
interface StoredDoc {
  artboardOrder: string[];
  artboards: Record<string, Box>;
  nodes: Record<string, StoredText>;
}

/** A fontconfig folder whose only family is the default one, cut from DejaVu Sans at 400 and 700. */
function defaultFamilyFonts(): string {
  const folder = mkdtempSync(join(tmpdir(), 'vd-e2e-weight-'));
  const generator = resolve(__dirname, '../../src/fonts/testdata');
  const script = `
import sys
sys.path.insert(0, sys.argv[1])
from make_fixture_fonts import dejavu, rename, save
family, out = sys.argv[2], sys.argv[3]
save(rename(dejavu("DejaVuSans.ttf"), [family], 400), out + "/fonts/Regular.ttf")
save(rename(dejavu("DejaVuSans-Bold.ttf"), [family], 700), out + "/fonts/Bold.ttf")
`;
  execFileSync('/usr/bin/python3', ['-c', script, generator, DEFAULT_TEXT.fontFamily, folder], { stdio: 'pipe' });
  writeFileSync(
    join(folder, 'fonts.conf'),
    `<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig><dir>${folder}/fonts</dir><cachedir>${folder}/cache</cachedir></fontconfig>\n`,
  );
  return folder;
}

/** The share of pixels inked at least half (dark against the white artboard) in a box of an RGBA raster. */
function inkShare(data: ArrayLike<number>, stride: number, box: { left: number; top: number; right: number; bottom: number }): number {
  let inked = 0;
  let all = 0;
  for (let y = box.top; y < box.bottom; y++) {
    for (let x = box.left; x < box.right; x++) {
      const i = (y * stride + x) * 4;
      const coverage = (data[i + 3] / 255) * (1 - (data[i] + data[i + 1] + data[i + 2]) / (3 * 255));
      if (coverage >= 0.5) inked++;
      all++;
    }
  }
  return inked / all;
}

/** A text's box in whole pixels of its artboard, one pixel wider on each side. */
function pixelBox(node: Box) {
  return { left: Math.floor(node.x) - 1, top: Math.floor(node.y) - 1, right: Math.ceil(node.x + node.width) + 1, bottom: Math.ceil(node.y + node.height) + 1 };
}

async function queueAnswers(answers: unknown[]): Promise<void> {
  const response = await fetch(`${new URL(session.url).origin}/__bridge/dialogs`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${session.token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ answers }),
  });
  expect(response.status).toBe(200);
}

async function canvasBox(): Promise<Box> {
  const box = await session.page.locator('canvas.canvas').boundingBox();
  if (!box) throw new Error('no canvas');
  return box;
}

beforeAll(async () => {
  mkdirSync(results, { recursive: true });
  fonts = defaultFamilyFonts();
  session = await openSession({ env: { FONTCONFIG_FILE: join(fonts, 'fonts.conf') } });
  await session.page.setViewportSize({ width: 1280, height: 800 });
}, 120_000);

afterAll(async () => {
  await session?.close();
  if (fonts) rmSync(fonts, { recursive: true, force: true });
});

describe('the weight of a text on the canvas', () => {
  it('draws a 400 text typed after a 700 text as the PNG export draws it', async () => {
    const { page } = session;
    // The editor fits a document's artboard into 0.9 of the canvas: an artboard of 0.9 of the
    // canvas's size opens at 100 %. The canvas's size is read from a first document.
    const probe = makeDocument([artboard('p1', ['pl1'], { width: 400, height: 300 })], [layer('pl1', 'p1', [])], { id: 'doc_probe01', name: '寸法' });
    expect(await session.invoke('storage_create', { name: '寸法', content: serializeDocument(probe) })).toEqual({ ok: '寸法.vdraw.json' });
    await page.reload();
    await page.locator('.doc-card', { hasText: '寸法' }).locator('.doc-open').click();
    const canvas = await canvasBox();
    await page.getByRole('button', { name: '← ホーム' }).click();
    await page.locator('.doc-card').first().waitFor();

    const width = 0.9 * canvas.width;
    const height = 0.9 * canvas.height;
    const bold = text('t700', 'l1', { content: CONTENT, fontWeight: 700, x: 40, y: 40 });
    const doc = makeDocument([artboard('a1', ['l1'], { width, height })], [layer('l1', 'a1', ['t700']), bold], { id: 'doc_weight01', name: '太さ' });
    expect(await session.invoke('storage_create', { name: '太さ', content: serializeDocument(doc) })).toEqual({ ok: '太さ.vdraw.json' });
    await page.reload();
    await page.locator('.doc-card', { hasText: '太さ' }).locator('.doc-open').click();
    await page.locator('canvas.canvas').waitFor();
    expect(await canvasBox()).toEqual(canvas);
    const registered = (weight: string) =>
      page.evaluate(
        ({ family, weight }) => [...document.fonts].some((f) => f.family.replace(/"/g, '') === family && f.weight === weight && f.status === 'loaded'),
        { family: DEFAULT_TEXT.fontFamily, weight },
      );
    await expect.poll(() => registered('700'), { timeout: 15_000 }).toBe(true);

    // The world point at the canvas's centre is the artboard's centre; one unit is one pixel.
    const toCanvas = (x: number, y: number): [number, number] => [canvas.x + canvas.width / 2 + (x - width / 2), canvas.y + canvas.height / 2 + (y - height / 2)];
    await page.getByRole('button', { name: '文字', exact: true }).click();
    await page.mouse.click(...toCanvas(40, 160));
    const box = page.locator('.canvas-container [contenteditable]');
    await box.waitFor();
    await expect.poll(() => box.evaluate((el) => document.activeElement === el)).toBe(true);
    // The new text's face is fetched while it is typed.
    await expect.poll(() => registered('400'), { timeout: 15_000 }).toBe(true);
    await page.keyboard.type(CONTENT);
    await page.keyboard.press('Escape');
    await box.waitFor({ state: 'detached' });
    // Nothing selected: no frame or handle over the texts.
    await page.getByRole('button', { name: '選択', exact: true }).click();
    await page.keyboard.press('Escape');

    const file = join(session.dataDir, '太さ.vdraw.json');
    let stored: StoredDoc | null = null;
    await expect
      .poll(
        () => {
          stored = JSON.parse(readFileSync(file, 'utf8')) as StoredDoc;
          const texts = Object.values(stored.nodes).filter((n) => n.type === 'text' && n.content === CONTENT);
          return texts.length === 2 && texts.every((n) => n.width > 1);
        },
        { timeout: 10_000, interval: 200 },
      )
      .toBe(true);
    const texts = Object.values((stored as unknown as StoredDoc).nodes).filter((n) => n.type === 'text');
    const regular = texts.find((n) => n.fontWeight === 400) as StoredText;
    const heavy = texts.find((n) => n.fontWeight === 700) as StoredText;

    // The PNG of the artboard at 1x, through the export dialog.
    const png = join(dirname(session.dataDir), 'weight.png');
    await queueAnswers([png]);
    await page.getByRole('button', { name: '書き出し…' }).click();
    const dialog = page.getByRole('dialog', { name: '書き出し' });
    await dialog.getByRole('button', { name: '書き出す…' }).click();
    await page.getByText(`書き出しました: ${png}`).waitFor({ timeout: 30_000 });
    const raster = decodePng(readFileSync(png));
    const exported = inkShare(raster.data, raster.width, pixelBox(regular));

    // The canvas's pixels of each text's box, once the canvas has drawn the new text.
    const onCanvas = async (node: Box) => {
      const [left, top] = toCanvas(0, 0).map((v, i) => v - (i === 0 ? canvas.x : canvas.y));
      const b = pixelBox(node);
      const area = { left: Math.round(left) + b.left, top: Math.round(top) + b.top, width: b.right - b.left, height: b.bottom - b.top };
      const data = await page.evaluate((a) => {
        const c = document.querySelector('canvas.canvas') as HTMLCanvasElement;
        return Array.from((c.getContext('2d') as CanvasRenderingContext2D).getImageData(a.left, a.top, a.width, a.height).data);
      }, area);
      return inkShare(data, area.width, { left: 0, top: 0, right: area.width, bottom: area.height });
    };
    let canvasRegular = 0;
    await expect
      .poll(
        async () => {
          canvasRegular = await onCanvas(regular);
          return Math.abs(canvasRegular - exported) <= 0.05 * exported;
        },
        { timeout: 10_000, interval: 200 },
      )
      .toBe(true);
    const canvasHeavy = await onCanvas(heavy);
    await page.screenshot({ path: join(results, 'font-weight-canvas.png') });
    expect(exported).toBeGreaterThan(0.05);
    expect({ canvasRegular, exported, canvasHeavy, belowBold: canvasRegular <= 0.85 * canvasHeavy }).toMatchObject({ belowBold: true });
  });
});
