// The editor screen in Chromium against the real core: a document opened from the home screen,
// worked with the mouse and the keyboard through the canvas, the menus, the shortcuts and the
// top bar, with the file on disk checked after each save; screenshots of the editor and of the
// sequence preview.

import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { applyCommands, createDocumentWithArtboard } from '../document/applyCommands';
import { deterministicEnv } from '../document/commandEnv';
import '../document/commands/index';
import type { Document } from '../document/model';
import { serializeDocument } from '../document/serializeDocument';
import { openSession, type Session } from './harness';

const results = resolve(__dirname, '../../test-results');
let session: Session;
const consoleErrors: string[] = [];

// A booklet: cover "表紙" and the spread "左ページ" | "右ページ", each 600 × 800, side by side;
// the sequence "冊子" of [表紙], [左ページ, 右ページ].
function booklet(): Document {
  const env = deterministicEnv();
  const base = createDocumentWithArtboard('doc_booklet1', '冊子の見本', 600, 800, env);
  const cover = base.artboardOrder[0];
  const coverLayer = base.artboards[cover].children[0];
  const result = applyCommands(
    base,
    [
      { type: 'updateArtboard', id: cover, name: '表紙' },
      { type: 'createArtboard', id: 'ab_left', layerId: 'ly_left', name: '左ページ', x: 700, y: 0, width: 600, height: 800 },
      { type: 'createArtboard', id: 'ab_right', layerId: 'ly_right', name: '右ページ', x: 1300, y: 0, width: 600, height: 800 },
      { type: 'createShape', parentId: coverLayer, id: 'cover_band', shape: { type: 'rect', x: 0, y: 480, width: 600, height: 320, fill: '#1F2A44', stroke: null } },
      { type: 'createShape', parentId: coverLayer, id: 'cover_sun', shape: { type: 'ellipse', x: 170, y: 120, width: 260, height: 260, fill: '#E56D35', stroke: null } },
      { type: 'createShape', parentId: 'ly_left', id: 'left_block', shape: { type: 'rect', x: 60, y: 60, width: 480, height: 300, fill: '#316AF4', stroke: null, cornerRadius: 16 } },
      { type: 'createShape', parentId: 'ly_right', id: 'right_dot', shape: { type: 'ellipse', x: 200, y: 400, width: 200, height: 200, fill: '#3FB68B', stroke: null } },
      { type: 'createSequence', id: 'seq_book', name: '冊子', items: [{ artboardIds: [cover] }, { artboardIds: ['ab_left', 'ab_right'] }] },
    ],
    env,
  );
  if (!result.ok) throw new Error(result.error.message);
  return result.doc;
}

const FILE = '冊子の見本.vdraw.json';

function onDisk(file = FILE): Document & { nodes: Record<string, { type: string; children?: string[]; x?: number; y?: number; width?: number; height?: number }> } {
  return JSON.parse(readFileSync(join(session.dataDir, file), 'utf8'));
}

function layerChildren(doc: ReturnType<typeof onDisk>, artboardId: string): string[] {
  const layerId = doc.artboards[artboardId].children[0];
  return doc.nodes[layerId].children ?? [];
}

// World to page coordinates: the canvas fits all artboards (0, 0)–(1900, 800) with 90 % padding.
async function toPage(page: Page, x: number, y: number): Promise<{ x: number; y: number }> {
  const box = (await page.locator('canvas.canvas').boundingBox())!;
  const zoom = 0.9 * Math.min(box.width / 1900, box.height / 800);
  return { x: box.x + box.width / 2 + (x - 950) * zoom, y: box.y + box.height / 2 + (y - 400) * zoom };
}

async function drag(page: Page, from: [number, number], to: [number, number]): Promise<void> {
  const a = await toPage(page, ...from);
  const b = await toPage(page, ...to);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2, { steps: 4 });
  await page.mouse.move(b.x, b.y, { steps: 4 });
  await page.mouse.up();
}

async function menu(page: Page, title: string, entry: string | RegExp): Promise<void> {
  await page.locator('.menubar-button', { hasText: title }).click();
  await page.getByRole('menuitem', { name: entry }).click();
}

// Ctrl+S, then the toast and the status say it was saved.
async function save(page: Page): Promise<void> {
  await page.keyboard.press('Control+s');
  await page.getByRole('status').filter({ hasText: '保存しました' }).waitFor();
  await expect.poll(() => page.locator('.save-status').textContent()).toBe('保存済み');
}

beforeAll(async () => {
  mkdirSync(results, { recursive: true });
  session = await openSession();
  session.page.on('console', (message) => {
    if (message.type() === 'error') consoleErrors.push(message.text());
  });
  await session.page.setViewportSize({ width: 1280, height: 800 });
  expect(await session.invoke('storage_create', { name: '冊子の見本', content: serializeDocument(booklet()) })).toEqual({ ok: FILE });
  await session.page.reload();
}, 60_000);

afterAll(async () => {
  await session?.close();
});

describe('the editor screen against the real core', () => {
  it('opens from the home screen with its bars, tools and canvas', async () => {
    const { page } = session;
    await page.locator('.doc-card', { hasText: '冊子の見本' }).click();
    await page.locator('.editor').waitFor();
    expect(await page.locator('.title-input').inputValue()).toBe('冊子の見本');
    expect(await page.locator('.save-status').textContent()).toBe('保存済み');
    expect(await page.locator('.toolbar .tool-button').count()).toBe(7);
    expect(await page.locator('.toolbar .tool-button.active').getAttribute('title')).toBe('選択 (V)');
    expect(await page.locator('.menubar-button').allTextContents()).toEqual(['ファイル', '編集', 'オブジェクト', '画像', '表示']);
    expect(await page.getByTitle('取り消す (Ctrl+Z)').isDisabled()).toBe(true);
  });

  it('groups what a marquee selects, saves, undoes with the keyboard and redoes with the button', async () => {
    const { page } = session;
    const before = layerChildren(onDisk(), onDisk().artboardOrder[0]);
    expect(before).toEqual(['cover_band', 'cover_sun']);
    await drag(page, [-40, -40], [640, 840]);
    await page.keyboard.press('Control+g');
    await expect.poll(() => page.locator('.save-status').textContent()).not.toBe('保存済み');
    await save(page);
    const grouped = onDisk();
    const [groupId] = layerChildren(grouped, grouped.artboardOrder[0]);
    expect(grouped.nodes[groupId]).toMatchObject({ type: 'group', children: ['cover_band', 'cover_sun'] });

    await page.keyboard.press('Control+z');
    await save(page);
    expect(layerChildren(onDisk(), grouped.artboardOrder[0])).toEqual(['cover_band', 'cover_sun']);

    await page.getByTitle('やり直す (Ctrl+Shift+Z)').click();
    await save(page);
    expect(layerChildren(onDisk(), grouped.artboardOrder[0])).toEqual([groupId]);
  });

  it('copies and pastes beside the original, 10 right and 10 down', async () => {
    const { page } = session;
    await drag(page, [-40, -40], [640, 840]);
    await page.keyboard.press('Control+c');
    await page.keyboard.press('Control+v');
    await save(page);
    const doc = onDisk();
    const [original, copy] = layerChildren(doc, doc.artboardOrder[0]);
    expect(copy).toBeDefined();
    const band = (id: string) => doc.nodes[doc.nodes[id].children![0]];
    expect(band(copy)).toMatchObject({ x: band(original).x! + 10, y: band(original).y! + 10, width: 600, height: 320 });
    // The paste is one step: undo takes it away again.
    await page.keyboard.press('Control+z');
    await save(page);
    expect(layerChildren(onDisk(), doc.artboardOrder[0])).toEqual([original]);
  });

  it('draws a rectangle with the M tool on the left page', async () => {
    const { page } = session;
    await page.keyboard.press('Escape');
    await page.keyboard.press('m');
    expect(await page.locator('.toolbar .tool-button.active').getAttribute('title')).toBe('長方形 (M)');
    await drag(page, [760, 520], [1000, 700]);
    await save(page);
    const doc = onDisk();
    const added = layerChildren(doc, 'ab_left').filter((id) => id !== 'left_block');
    expect(added).toHaveLength(1);
    const rect = doc.nodes[added[0]];
    expect(rect.type).toBe('rect');
    expect(rect.x).toBeCloseTo(60, -1);
    expect(rect.width).toBeCloseTo(240, -1);
    await page.keyboard.press('v');
  });

  it('adds a composition guide from the menu and shows the guides hidden and shown again with Shift+G', async () => {
    const { page } = session;
    await menu(page, '表示', '構図ガイドを追加（三分割）');
    await save(page);
    expect(onDisk().guides).toHaveLength(1);
    await page.keyboard.press('Shift+G');
    await page.locator('.menubar-button', { hasText: '表示' }).click();
    await page.getByRole('menuitem', { name: /構図ガイドを表示/ }).waitFor();
    await page.keyboard.press('Escape');
    expect(await page.locator('.menu-dropdown').count()).toBe(0);
    await page.keyboard.press('Shift+G');
    expect(await page.locator('.toolbar .tool-button.active').getAttribute('title')).toBe('選択 (V)');
  });

  it('renames the document from the title field, and the file follows', async () => {
    const { page } = session;
    const title = page.locator('.title-input');
    await title.click();
    await title.fill('夏の冊子');
    // Keys typed into the field never reach the shortcuts.
    await title.press('Backspace');
    await title.press('Delete');
    await title.type('子');
    await title.press('Enter');
    await save(page);
    expect(existsSync(join(session.dataDir, '夏の冊子.vdraw.json'))).toBe(true);
    expect(existsSync(join(session.dataDir, FILE))).toBe(false);
    expect(onDisk('夏の冊子.vdraw.json').name).toBe('夏の冊子');
    expect(layerChildren(onDisk('夏の冊子.vdraw.json'), 'ab_left')).toHaveLength(2);
  });

  it('looks like a finished tool: the editor with a selection and an open menu', async () => {
    const { page } = session;
    await drag(page, [-40, -40], [640, 840]);
    await page.screenshot({ path: join(results, 'editor.png') });
    await page.locator('.menubar-button', { hasText: 'オブジェクト' }).click();
    await page.locator('.menu-dropdown').waitFor();
    await page.screenshot({ path: join(results, 'editor-menu.png') });
    await page.mouse.click(640, 700);
    expect(await page.locator('.menu-dropdown').count()).toBe(0);
  });

  it('previews the sequence as pages and spreads, and Escape closes it', async () => {
    const { page } = session;
    await menu(page, '表示', '並びをプレビュー');
    const preview = page.locator('.preview-screen');
    await preview.waitFor();
    const images = preview.locator('.preview-page img');
    await expect.poll(() => images.count()).toBe(3);
    await expect.poll(() => images.evaluateAll((all) => all.every((img) => (img as HTMLImageElement).complete && (img as HTMLImageElement).naturalWidth > 0))).toBe(true);
    expect(await preview.locator('.preview-caption').allTextContents()).toEqual(['p1 表紙', 'p2–3 左ページ ｜ 右ページ']);
    const page1 = (await preview.locator('.preview-page').first().boundingBox())!;
    expect([Math.round(page1.width), Math.round(page1.height)]).toEqual([240, 320]);
    expect(await preview.locator('svg').count()).toBe(0);
    await page.mouse.move(1200, 700);
    await page.screenshot({ path: join(results, 'sequence-preview.png') });

    // The editor's shortcuts are off meanwhile.
    const steps = onDisk('夏の冊子.vdraw.json');
    await page.keyboard.press('Delete');
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Escape');
    await preview.waitFor({ state: 'detached' });
    await save(page);
    expect(onDisk('夏の冊子.vdraw.json').nodes).toEqual(steps.nodes);
  });

  it('opens the export dialog from the menu and the print dialog with Ctrl+P; the shortcuts rest meanwhile', async () => {
    const { page } = session;
    expect(await page.locator('.topbar-right .claude-indicator').count()).toBe(1);
    await menu(page, 'ファイル', '書き出し…');
    await page.locator('.modal-title', { hasText: '書き出し' }).waitFor();
    const before = onDisk('夏の冊子.vdraw.json');
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Delete');
    await page.locator('.modal').getByRole('button', { name: 'キャンセル' }).click();
    expect(await page.locator('.modal').count()).toBe(0);

    await page.keyboard.press('Control+p');
    await page.locator('.modal-title', { hasText: '印刷' }).waitFor();
    await page.locator('.modal').getByRole('button', { name: 'キャンセル' }).click();
    expect(await page.locator('.modal').count()).toBe(0);
    await save(page);
    expect(onDisk('夏の冊子.vdraw.json').nodes).toEqual(before.nodes);
  });

  it('keeps the tool bar collapsed across a restart of the page', async () => {
    const { page } = session;
    await page.getByTitle('ツール名を隠す').click();
    await page.getByRole('button', { name: '← ホーム' }).click();
    await page.reload();
    await page.locator('.doc-card', { hasText: '夏の冊子' }).click();
    await page.locator('.editor').waitFor();
    expect(await page.locator('.toolbar').getAttribute('class')).toBe('toolbar');
    expect(await page.getByTitle('ツール名を出す').textContent()).toBe('»');
  });

  it('wrote nothing to the console as an error', () => {
    expect(consoleErrors).toEqual([]);
  });
});
