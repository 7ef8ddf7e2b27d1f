import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Document } from '../document/model';
import { serializeDocument } from '../document/serializeDocument';
import { artboard, layer, makeDocument, rect } from '../document/testFixtures';
import { openSession, type Session } from './harness';

// Run through tests/cups/real_cups_test.sh, the print test sends a job to its private scheduler.
const cupsQueue = process.env.VD_CUPS_QUEUE ?? '';
const cupsOutput = process.env.VD_CUPS_OUTPUT ?? '';
const STAND_IN_CMYK = '/usr/share/color/icc/ghostscript/default_cmyk.icc';
const results = resolve(__dirname, '../../test-results');
const COLOURS = ['#316AF4', '#E56D35', '#2BA36B'];

/** Three 212 × 308 artboards at 0.5 mm per unit with 3 mm bleed (a 100 × 148 mm trim), each filled to the bleed with a colour and a mark. */
function flyer(): Document {
  const boards = COLOURS.map((_, i) => artboard(`a${i + 1}`, [`l${i + 1}`], { name: `面${i + 1}`, x: i * 300, width: 212, height: 308, print: { mmPerUnit: 0.5, bleedMm: 3, safeMm: 0 } }));
  const nodes = boards.flatMap((board, i) => [
    layer(`l${i + 1}`, board.id, [`bg${i + 1}`, `mark${i + 1}`]),
    rect(`bg${i + 1}`, `l${i + 1}`, { width: 212, height: 308, fill: COLOURS[i] }),
    rect(`mark${i + 1}`, `l${i + 1}`, { x: 40, y: 60, width: 132, height: 132, fill: '#FFFFFF', cornerRadius: 66 }),
  ]);
  return makeDocument(boards, nodes, { id: 'doc_flyer01', name: 'チラシ' });
}

let session: Session;
let outDir: string;
const consoleErrors: string[] = [];

async function queueAnswers(answers: unknown[]): Promise<void> {
  const response = await fetch(`${new URL(session.url).origin}/__bridge/dialogs`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${session.token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ answers }),
  });
  expect(response.status).toBe(200);
}

/** pdfinfo's boxes of page 1 as { MediaBox: [x0, y0, x1, y1], … } in points. */
function boxes(pdf: string): Record<string, number[]> {
  const out: Record<string, number[]> = {};
  for (const line of execFileSync('pdfinfo', ['-box', pdf], { encoding: 'utf8' }).split('\n')) {
    const match = /^(MediaBox|CropBox|BleedBox|TrimBox|ArtBox):\s+(.*)$/.exec(line);
    if (match) out[match[1]] = match[2].trim().split(/\s+/).map(Number);
  }
  return out;
}

const mm = (points: number) => Math.round(((points * 25.4) / 72) * 10) / 10;
const sizeMm = (box: number[]) => [mm(box[2] - box[0]), mm(box[3] - box[1])];

async function openFileMenu(entry: string) {
  const { page } = session;
  await page.getByRole('button', { name: 'ファイル', exact: true }).click();
  await page.getByRole('menuitem', { name: new RegExp(`^${entry}`) }).click();
}

beforeAll(async () => {
  mkdirSync(results, { recursive: true });
  session = await openSession();
  session.page.on('console', (message) => {
    // The update banner's check fails in a build without an update endpoint; that is expected here.
    if (message.type() === 'error' && !message.text().startsWith('更新を確認できませんでした')) consoleErrors.push(message.text());
  });
  await session.page.setViewportSize({ width: 1280, height: 800 });
  // The stand-in CMYK profile, under the name the core looks for, in the harness's own HOME.
  const icc = join(dirname(session.dataDir), '.local/share/icc');
  mkdirSync(icc, { recursive: true });
  if (existsSync(STAND_IN_CMYK)) copyFileSync(STAND_IN_CMYK, join(icc, 'JapanColor2001Coated.icc'));
  outDir = join(dirname(session.dataDir), 'out');
  mkdirSync(outDir, { recursive: true });
  expect(await session.invoke('storage_create', { name: 'チラシ', content: serializeDocument(flyer()) })).toEqual({ ok: 'チラシ.vdraw.json' });
  await session.page.reload();
  await session.page.locator('.doc-card', { hasText: 'チラシ' }).locator('.doc-open').click();
  await session.page.locator('.editor').waitFor();
}, 60_000);

afterAll(async () => {
  await session?.close();
});

describe('export and print dialogs against the real core', () => {
  it('exports a PNG at 2x after a cancelled save dialog', async () => {
    const { page } = session;
    await openFileMenu('書き出し…');
    const dialog = page.getByRole('dialog', { name: '書き出し' });
    await dialog.getByRole('button', { name: '2x' }).click();
    await expect.poll(() => dialog.getByLabel('書き出す内容').textContent()).toBe('チラシ.png（424×616px）');

    // No answer queued: the save dialog is cancelled and the export dialog stays.
    await dialog.getByRole('button', { name: '書き出す…' }).click();
    await dialog.getByRole('button', { name: '書き出す…' }).waitFor();
    expect(await dialog.isVisible()).toBe(true);

    const file = join(outDir, 'face.png');
    await queueAnswers([file]);
    await dialog.getByRole('button', { name: '書き出す…' }).click();
    await page.getByText(`書き出しました: ${file}`).waitFor();
    expect(await dialog.count()).toBe(0);
    const png = readFileSync(file);
    expect(png.subarray(1, 4).toString('latin1')).toBe('PNG');
    expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([424, 616]);
  });

  it.skipIf(!existsSync(STAND_IN_CMYK))('exports every artboard as one CMYK PDF with its bleed boxes', async () => {
    const { page } = session;
    await openFileMenu('書き出し…');
    const dialog = page.getByRole('dialog', { name: '書き出し' });
    await dialog.getByRole('button', { name: 'PDF' }).click();
    await dialog.getByLabel('範囲').selectOption('all');
    expect(await dialog.getByRole('group', { name: '色' }).getByRole('button', { pressed: true }).textContent()).toBe('CMYK（印刷）');
    await expect.poll(() => dialog.getByLabel('書き出す内容').textContent()).toBe('チラシ.pdf（3 ページ・CMYK・106×154mm）');
    await page.screenshot({ path: join(results, 'export-dialog.png') });

    const file = join(outDir, 'flyer.pdf');
    await queueAnswers([file]);
    await dialog.getByRole('button', { name: '書き出す…' }).click();
    await page.getByText(`書き出しました: ${file}`).waitFor();
    execFileSync('qpdf', ['--check', file]);
    expect(execFileSync('pdfinfo', [file], { encoding: 'utf8' })).toMatch(/^Pages:\s+3$/m);
    const box = boxes(file);
    expect(sizeMm(box.MediaBox)).toEqual([106, 154]);
    expect(sizeMm(box.BleedBox)).toEqual([106, 154]);
    expect(sizeMm(box.TrimBox)).toEqual([100, 148]);
    expect(mm(box.TrimBox[0] - box.MediaBox[0])).toBe(3);
    // CMYK colour operators, not RGB ones, paint the pages.
    const plain = execFileSync('qpdf', ['--qdf', '--object-streams=disable', file, '-'], { encoding: 'latin1', maxBuffer: 64 << 20 });
    expect(plain).toMatch(/ k\n/);
    expect(plain).not.toMatch(/ rg\n/);
  });

  it('opens the print dialog with thumbnails of the pages and the printers', async () => {
    const { page } = session;
    await openFileMenu('印刷…');
    const dialog = page.getByRole('dialog', { name: '印刷' });
    await dialog.getByLabel('範囲').selectOption('all');
    const thumbs = dialog.getByLabel('ページ').locator('img');
    await expect.poll(() => thumbs.count()).toBe(3);
    await expect.poll(() => thumbs.evaluateAll((imgs) => imgs.every((img) => (img as HTMLImageElement).complete && (img as HTMLImageElement).naturalWidth > 0))).toBe(true);
    expect(await dialog.locator('svg').count()).toBe(0);
    const preview = dialog.getByLabel('印刷する内容');
    if (cupsQueue === '') {
      // Without a scheduler the listing fails or finds no printer; either way nothing can be sent.
      await expect.poll(() => preview.textContent()).not.toBe('プリンターを調べています…');
      expect(await dialog.getByRole('button', { name: '印刷', exact: true }).isDisabled()).toBe(true);
      await page.screenshot({ path: join(results, 'print-dialog.png') });
      await dialog.getByRole('button', { name: 'キャンセル' }).click();
      expect(await dialog.count()).toBe(0);
      return;
    }
    await dialog.getByLabel('プリンター').selectOption(cupsQueue);
    // The paper select offers printing at actual size with crop marks on a larger sheet.
    const paper = dialog.locator('select:has(option[value="cut"])');
    expect(await paper.locator('option[value="cut"]').textContent()).toBe('100×148mm フチなし仕上げ（A4 に刷って切る）');
    await paper.selectOption('cut');
    await dialog.getByLabel('部数').fill('2');
    await dialog.getByLabel('ページ（空ならすべて）').fill('1-2');
    await expect.poll(() => preview.textContent()).toBe('3 ページ・原寸でトンボ付き（切って 仕上がり 100×148mm）（うち 2 ページを刷る）・2 部');
    await page.screenshot({ path: join(results, 'print-dialog.png') });

    rmSync(cupsOutput, { force: true });
    await dialog.getByRole('button', { name: '印刷', exact: true }).click();
    await page.getByText(new RegExp(`^プリンターに送りました（${cupsQueue}・受付番号 ${cupsQueue}-\\d+）$`)).waitFor();
    await expect.poll(() => existsSync(cupsOutput), { timeout: 30_000 }).toBe(true);
    await expect.poll(() => { try { execFileSync('qpdf', ['--check', cupsOutput]); return true; } catch { return false; } }, { timeout: 30_000 }).toBe(true);
    // The queue printed two copies of pages 1 and 2 on A4 paper.
    expect(execFileSync('pdfinfo', [cupsOutput], { encoding: 'utf8' })).toMatch(/^Page size:\s+595(\.\d+)? x 842(\.\d+)? pts \(A4\)/m);
  });

  it('lists the allowed folders on the home screen', async () => {
    const { page } = session;
    await page.locator('.editor .topbar-left button').first().click();
    const panel = page.locator('section', { hasText: 'Claude が書き出せるフォルダ' });
    await panel.getByText('既定').waitFor();
    await queueAnswers([outDir]);
    await panel.getByRole('button', { name: '＋ フォルダを追加…' }).click();
    const row = panel.locator('.folder-row', { hasText: outDir });
    await row.waitFor();
    expect(JSON.parse(readFileSync(join(session.configDir, 'export-folders.json'), 'utf8'))).toEqual([outDir]);
    await row.getByRole('button', { name: '外す' }).click();
    await row.waitFor({ state: 'detached' });
    expect(JSON.parse(readFileSync(join(session.configDir, 'export-folders.json'), 'utf8'))).toEqual([]);
  });

  it('wrote nothing to the console as an error', () => {
    expect(consoleErrors).toEqual([]);
  });
});
