// The screens as a Linux user meets them, in Chromium against the real core: every menu opened
// and photographed, no Mac key glyph or place named anywhere, background removal off with its
// reason, the CMYK default and message without a profile, wheel zoom steps, the keyboard handed
// back to the canvas, toasts above the preview and the dialogs, Escape closing one layer at a time,
// and the themes' tokens.

import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Document } from '../document/model';
import { serializeDocument } from '../document/serializeDocument';
import { artboard, layer, makeDocument, rect } from '../document/testFixtures';
import { openSession, type Session } from './harness';

const results = resolve(__dirname, '../../test-results');
const REFUSAL = '背景の除去は macOS でだけ使えます';
let session: Session;

/** Two 400 × 300 artboards side by side, a rectangle on the first, a sequence of both. */
function sample(): Document {
  const boards = [artboard('a1', ['l1'], { name: '表', width: 400, height: 300 }), artboard('a2', ['l2'], { name: '裏', x: 500, width: 400, height: 300 })];
  return makeDocument(boards, [layer('l1', 'a1', ['r1']), rect('r1', 'l1', { x: 40, y: 40, width: 120, height: 80, fill: '#316AF4' }), layer('l2', 'a2', [])], {
    id: 'doc_linux01',
    name: '確認用',
    sequences: [{ id: 's1', name: '両面', items: [{ artboardIds: ['a1'] }, { artboardIds: ['a2'] }] }],
  });
}

/** Every text a user can read on the page: the visible text, tooltips, labels and placeholders. */
function screenTexts(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const texts = [document.body.innerText];
    for (const element of document.querySelectorAll('[title], [aria-label], [placeholder]')) {
      for (const name of ['title', 'aria-label', 'placeholder']) {
        const value = element.getAttribute(name);
        if (value) texts.push(value);
      }
    }
    return texts;
  });
}

/** The texts that speak of another platform's keys or places. */
async function foreignTexts(page: Page): Promise<string[]> {
  return (await screenTexts(page)).flatMap((text) => {
    const rest = text.split(REFUSAL).join('');
    return /[⌘⇧⌥]|Mac|Windows|Finder/.test(rest) ? [rest.slice(0, 200)] : [];
  });
}

async function openMenu(page: Page, title: string): Promise<void> {
  await page.getByRole('button', { name: title, exact: true }).click();
  await page.getByRole('menu', { name: title }).waitFor();
}

/** Width in canvas pixels of the white artboard run through the middle row of the canvas. */
function artboardWidth(page: Page): Promise<number> {
  return page.evaluate(() => {
    const canvas = document.querySelector<HTMLCanvasElement>('canvas.canvas')!;
    const row = canvas.getContext('2d')!.getImageData(0, Math.floor(canvas.height / 2), canvas.width, 1).data;
    let white = 0;
    for (let i = 0; i < row.length; i += 4) if (row[i] > 245 && row[i + 1] > 245 && row[i + 2] > 245) white++;
    return white;
  });
}

/** Is the toast the element seen at its own centre? */
function toastOnTop(page: Page): Promise<boolean> {
  return page.evaluate(() => {
    const toast = document.querySelector('.toast');
    if (!toast) return false;
    const box = toast.getBoundingClientRect();
    const seen = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
    return seen !== null && toast.contains(seen);
  });
}

async function queueAnswers(answers: unknown[]): Promise<void> {
  const response = await fetch(`${new URL(session.url).origin}/__bridge/dialogs`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${session.token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ answers }),
  });
  expect(response.status).toBe(200);
}

beforeAll(async () => {
  mkdirSync(results, { recursive: true });
  session = await openSession();
  await session.page.setViewportSize({ width: 1280, height: 800 });
  expect(await session.invoke('storage_create', { name: '確認用', content: serializeDocument(sample()) })).toEqual({ ok: '確認用.vdraw.json' });
  await session.page.reload();
  await session.page.locator('.doc-card', { hasText: '確認用' }).waitFor();
}, 60_000);

afterAll(async () => {
  await session?.close();
});

describe('a Linux user’s screens', () => {
  it('shows the home screen without another platform’s names', async () => {
    expect(await foreignTexts(session.page)).toEqual([]);
    await session.page.locator('.doc-card', { hasText: '確認用' }).locator('.doc-open').click();
    await session.page.locator('.editor').waitFor();
  });

  it('opens every menu with Linux shortcut labels, one photograph each, background removal off with its reason', async () => {
    const { page } = session;
    const titles = await page.locator('.menubar-button').allTextContents();
    expect(titles).toEqual(['ファイル', '編集', 'オブジェクト', '画像', '表示']);
    const shortcuts: Record<string, string> = {};
    for (const [index, title] of titles.entries()) {
      await openMenu(page, title);
      for (const item of await page.getByRole('menuitem').all()) {
        const label = (await item.locator('span').first().textContent()) ?? '';
        const keys = item.locator('.menu-shortcut');
        if ((await keys.count()) > 0) shortcuts[label] = (await keys.textContent()) ?? '';
      }
      expect(await foreignTexts(page)).toEqual([]);
      await page.screenshot({ path: join(results, `linux-menu-${index + 1}.png`) });
      await page.keyboard.press('Escape');
      expect(await page.getByRole('menu').count()).toBe(0);
    }
    expect(shortcuts).toMatchObject({ 保存: 'Ctrl+S', 終了: 'Ctrl+Q', やり直す: 'Ctrl+Shift+Z', 切り抜きを解除: 'Ctrl+Alt+7', 削除: 'Delete' });

    await openMenu(page, '画像');
    const removal = page.getByRole('menuitem', { name: '背景を消す' });
    expect([await removal.isDisabled(), await removal.getAttribute('title')]).toEqual([true, REFUSAL]);
    await page.keyboard.press('Escape');
  });

  it('names no other platform in the panels, the dialogs or the preview', async () => {
    const { page } = session;
    const seen: string[] = [];
    const look = async (where: string) => seen.push(...(await foreignTexts(page)).map((text) => `${where}: ${text}`));

    await page.locator('.layers-artboard-header', { hasText: '表' }).click();
    await look('artboard');
    await page.keyboard.press('Control+a');
    await look('selection');

    await openMenu(page, 'ファイル');
    await page.getByRole('menuitem', { name: /^印刷…/ }).click();
    const print = page.getByRole('dialog', { name: '印刷' });
    await print.waitFor();
    await expect.poll(() => print.getByLabel('印刷する内容').textContent()).toContain('http://localhost:631');
    await look('print');
    await print.getByRole('button', { name: 'キャンセル' }).click();

    await openMenu(page, 'ファイル');
    await page.getByRole('menuitem', { name: /^書き出し…/ }).click();
    const exporting = page.getByRole('dialog', { name: '書き出し' });
    await exporting.getByRole('button', { name: 'PDF' }).click();
    await exporting.getByRole('button', { name: 'CMYK（印刷）' }).click();
    const message = await exporting.getByRole('alert').textContent();
    expect(message).toMatch(/^CMYK に変換するためのプロファイル JapanColor2001Coated\.icc が見つかりません。Japan Color 2001 Coated/);
    expect(message).toContain('/.local/share/icc');
    expect(await exporting.getByRole('button', { name: '書き出す…' }).isDisabled()).toBe(true);
    await look('export');
    await page.screenshot({ path: join(results, 'linux-export-cmyk.png') });
    await page.keyboard.press('Escape');
    expect(await exporting.count()).toBe(0);

    await openMenu(page, '表示');
    await page.getByRole('menuitem', { name: '並びをプレビュー' }).click();
    await page.locator('.preview-screen').waitFor();
    await look('preview');
    await page.keyboard.press('Escape');
    expect(seen).toEqual([]);
  });

  it('defaults a PDF to RGB while the CMYK profile is missing', async () => {
    const { page } = session;
    await openMenu(page, 'ファイル');
    await page.getByRole('menuitem', { name: /^書き出し…/ }).click();
    const exporting = page.getByRole('dialog', { name: '書き出し' });
    await exporting.getByRole('button', { name: 'PDF' }).click();
    await expect.poll(() => exporting.getByRole('group', { name: '色' }).getByRole('button', { pressed: true }).textContent()).toBe('RGB（画面）');
    expect(await exporting.getByRole('alert').count()).toBe(0);
    await page.keyboard.press('Escape');
  });

  it('keeps each sequence row on one line in the properties panel at the window’s default size', async () => {
    const { page } = session;
    await page.setViewportSize({ width: 800, height: 600 });
    await page.keyboard.press('Escape');
    const rows = page.locator('.side-panel .sequence-row');
    await rows.first().waitFor();
    const heights = await rows.evaluateAll((all) => all.map((row) => [row.getBoundingClientRect().height, ...[...row.querySelectorAll('button')].map((b) => b.getBoundingClientRect().height)]));
    const redo = (await page.getByTitle('やり直す (Ctrl+Shift+Z)').boundingBox())!;
    await page.screenshot({ path: join(results, 'linux-sequence-rows.png') });
    await page.setViewportSize({ width: 1280, height: 800 });
    expect(redo.x + redo.width).toBeLessThanOrEqual(800);
    expect(heights.length).toBe(2);
    for (const [row, ...buttons] of heights) {
      expect(row).toBeLessThan(32);
      for (const button of buttons) expect(button).toBeLessThan(28);
    }
  });

  it('zooms by at least 1.1 and at most 1.25 a wheel notch, and less for a small delta', async () => {
    const { page } = session;
    const box = (await page.locator('canvas.canvas').boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const step = async (deltaY: number) => {
      const before = await artboardWidth(page);
      await page.keyboard.down('Control');
      await page.mouse.wheel(0, deltaY);
      await page.keyboard.up('Control');
      await expect.poll(() => artboardWidth(page)).not.toBe(before);
      return (await artboardWidth(page)) / before;
    };
    // Out first, so the artboards stay inside the canvas.
    const out = await step(100);
    expect(out).toBeGreaterThanOrEqual(1 / 1.25 - 0.01);
    expect(out).toBeLessThanOrEqual(1 / 1.1 + 0.01);
    const inward = await step(-50);
    expect(inward).toBeGreaterThanOrEqual(1.1 - 0.01);
    expect(inward).toBeLessThanOrEqual(1.25 + 0.01);
    const small = await step(-10);
    expect(small).toBeGreaterThan(1);
    expect(small).toBeLessThan(1.05);
  });

  it('hands the keyboard back to the canvas after a select is chosen with the pointer', async () => {
    const { page } = session;
    await page.locator('.layers-artboard-header', { hasText: '裏' }).click();
    const status = page.locator('.side-panel select[aria-label="状態"]');
    const before = await status.inputValue();
    const other = await status.locator('option').evaluateAll((options, value) => (options as HTMLOptionElement[]).map((o) => o.value).find((v) => v !== value)!, before);
    await status.click();
    await status.selectOption(other);
    await expect.poll(() => page.evaluate(() => document.activeElement?.className)).toBe('canvas');
    await page.keyboard.press('l');
    await expect.poll(() => page.locator('.toolbar .tool-button.active').getAttribute('aria-label')).toBe('楕円');
    await page.keyboard.press('v');
    await page.locator('.layers-artboard-header', { hasText: '裏' }).click();
    expect(await status.inputValue()).toBe(other);
  });

  it('shows toasts above the preview and above a dialog; Escape closes the dialog before the preview', async () => {
    const { page } = session;
    await openMenu(page, '表示');
    await page.getByRole('menuitem', { name: '並びをプレビュー' }).click();
    const preview = page.locator('.preview-screen');
    await preview.getByRole('button', { name: '書き出す…' }).click();
    const exporting = page.getByRole('dialog', { name: '書き出し' });
    await exporting.waitFor();

    // A place that cannot be written: the error stays over the open dialog.
    await queueAnswers(['/proc/nowhere/両面.pdf']);
    await exporting.getByRole('button', { name: '書き出す…' }).click();
    await page.locator('.toast.error').waitFor();
    expect(await toastOnTop(page)).toBe(true);
    await page.screenshot({ path: join(results, 'linux-toast-over-dialog.png') });

    await page.keyboard.press('Escape');
    expect([await exporting.count(), await preview.count()]).toEqual([0, 1]);

    const file = join(session.dataDir, '..', '両面.pdf');
    await preview.getByRole('button', { name: '書き出す…' }).click();
    await queueAnswers([file]);
    await exporting.getByRole('button', { name: '書き出す…' }).click();
    await page.getByText(`書き出しました: ${resolve(file)}`).waitFor();
    expect(await toastOnTop(page)).toBe(true);
    await page.screenshot({ path: join(results, 'linux-toast-over-preview.png') });
    const toast = (await page.locator('.toast').boundingBox())!;
    expect(Math.abs(toast.x + toast.width / 2 - 640)).toBeLessThan(2);
    await page.keyboard.press('Escape');
    expect(await preview.count()).toBe(0);
  });
});

describe('themes', () => {
  const tokens = (page: Page) =>
    page.evaluate(() => {
      const style = getComputedStyle(document.documentElement);
      return ['--bg', '--text', '--canvas-bg', '--accent'].map((name) => style.getPropertyValue(name).trim().toLowerCase());
    });

  it.each<[string, 'light' | 'dark', string | null, string[]]>([
    ['"system" with a light system scheme takes the light tokens but keeps the grey canvas', 'light', 'system', ['#f5f6f8', '#1c2130', '#d0d0d0', '#316af4']],
    ['"system" with a dark system scheme keeps the dark tokens', 'dark', 'system', ['#121418', '#eceef2', '#d0d0d0', '#316af4']],
    ['"light" sets the light canvas', 'dark', 'light', ['#f5f6f8', '#1c2130', '#e4e7ec', '#316af4']],
  ])('%s', async (_, scheme, theme, expected) => {
    const { page } = session;
    await page.emulateMedia({ colorScheme: scheme });
    await page.evaluate((value) => document.documentElement.setAttribute('data-theme', value!), theme);
    expect(await tokens(page)).toEqual(expected);
  });

  it('falls back to the orange accent without the application mark', async () => {
    const { page } = session;
    await page.evaluate(() => document.documentElement.removeAttribute('data-app'));
    expect((await tokens(page))[3]).toBe('#e56d35');
    await page.evaluate(() => document.documentElement.setAttribute('data-app', 'draw'));
    expect((await tokens(page))[3]).toBe('#316af4');
  });
});
