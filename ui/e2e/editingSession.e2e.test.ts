// One whole editing session in Chromium against the real core, with the mouse and the keyboard
// only: shapes drawn, grouped and united, a Japanese text typed and outlined, an image placed and
// traced, a copy pasted, then everything undone and one step redone. The file on disk is checked
// after every step.

import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import type { Box } from '../document/geometry';
import { encodePng } from '../document/testPngCodec';
import { openSession, type Session, makeFixtureFonts } from './harness';
import { dragWorld, screen, type View, waitForStoredDoc } from './canvasDriving';

const results = resolve(__dirname, '../../test-results');
const FILE = '編集の流れ.vdraw.json';
let session: Session;
let fixtures = '';
const pageErrors: string[] = [];

interface StoredNode {
  id: string;
  type: string;
  name?: string;
  parentId?: string;
  children?: string[];
  visible?: boolean;
  fill?: string;
  content?: string;
  fontFamily?: string;
  contours?: { anchors: { x: number; y: number }[] }[];
  x: number;
  y: number;
  width: number;
  height: number;
}
interface StoredDoc {
  artboardOrder: string[];
  artboards: Record<string, Box & { children: string[] }>;
  nodes: Record<string, StoredNode>;
}

beforeAll(async () => {
  mkdirSync(results, { recursive: true });
  fixtures = makeFixtureFonts('vd-e2e-session-');
  session = await openSession({ env: { FONTCONFIG_FILE: join(fixtures, 'fonts.conf') } });
  session.page.on('pageerror', (error) => pageErrors.push(error.message));
  await session.page.setViewportSize({ width: 1280, height: 800 });
}, 90_000);

afterAll(async () => {
  await session?.close();
  if (fixtures) rmSync(fixtures, { recursive: true, force: true });
});

const waitForDoc = (check: (doc: StoredDoc) => boolean) => waitForStoredDoc<StoredDoc>(session.dataDir, FILE, check);

const nodes = (doc: StoredDoc) => Object.values(doc.nodes);
const ofType = (doc: StoredDoc, type: string) => nodes(doc).filter((n) => n.type === type);
/** The nodes other than layers, by type, sorted: a short picture of the whole document. */
const census = (doc: StoredDoc) =>
  nodes(doc)
    .filter((n) => n.type !== 'layer')
    .map((n) => n.type)
    .sort();


/** Opens a menu of the menu bar and clicks one of its entries. */
async function menu(title: string, entry: string): Promise<void> {
  const { page } = session;
  await page.locator('.menubar-button', { hasText: title }).click();
  const item = page.getByRole('menu', { name: title }).getByRole('menuitem', { name: entry });
  await expect.poll(() => item.isEnabled()).toBe(true);
  await item.click();
}

it('runs a whole editing session and undoes it back to the empty artboard', async () => {
  const { page } = session;
  const { keyboard } = page;

  // A new square document from the home screen.
  await page.getByText('＋ 新規作成').click();
  await page.getByLabel('名前').fill('編集の流れ');
  await page.getByRole('button', { name: /スクエア/ }).click();
  await page.getByRole('button', { name: '作成', exact: true }).click();
  await page.locator('canvas.canvas').waitFor();
  const empty = await waitForDoc((d) => d.artboardOrder.length === 1);
  expect(census(empty)).toEqual([]);
  const board = empty.artboards[empty.artboardOrder[0]];
  const box = await page.locator('canvas.canvas').boundingBox();
  if (!box) throw new Error('no canvas');
  const view: View = {
    left: box.x,
    top: box.y,
    width: box.width,
    height: box.height,
    cx: board.x + board.width / 2,
    cy: board.y + board.height / 2,
    zoom: 0.9 * Math.min(box.width / board.width, box.height / board.height),
  };
  const at = (x: number, y: number) => screen(view, board.x + x, board.y + y);
  const drag = (from: [number, number], to: [number, number]) =>
    dragWorld(session.page, view, [board.x + from[0], board.y + from[1]], [board.x + to[0], board.y + to[1]]);

  // Two overlapping rectangles with the rectangle tool's key.
  await page.mouse.move(...at(900, 900));
  await keyboard.press('m');
  await drag([100, 100], [400, 300]);
  await keyboard.press('m');
  await drag([300, 200], [600, 450]);
  let doc = await waitForDoc((d) => ofType(d, 'rect').length === 2);
  const [first, second] = ofType(doc, 'rect').sort((a, b) => a.x - b.x);

  // Both selected by click and Shift+click, then grouped with Ctrl+G.
  await keyboard.press('v');
  await page.mouse.click(...at(150, 150));
  await keyboard.down('Shift');
  await page.mouse.click(...at(550, 400));
  await keyboard.up('Shift');
  await keyboard.press('Control+g');
  doc = await waitForDoc((d) => ofType(d, 'group').length === 1);
  expect([...ofType(doc, 'group')[0].children!].sort()).toEqual([first.id, second.id].sort());

  // Ungrouped again (the two stay selected), then united from the menu.
  await keyboard.press('Control+Shift+g');
  doc = await waitForDoc((d) => ofType(d, 'group').length === 0 && ofType(d, 'rect').length === 2);
  await menu('オブジェクト', '合体（最前面の色）');
  doc = await waitForDoc((d) => ofType(d, 'rect').length === 0);
  expect(census(doc)).toEqual(['path']);
  const union = ofType(doc, 'path')[0];
  expect(union.fill).toBe(second.fill);
  // One outline around both: the two rectangles' eight corners less the two that fell inside.
  expect(union.contours).toHaveLength(1);
  expect(union.contours![0].anchors).toHaveLength(8);
  const xs = union.contours!.flatMap((c) => c.anchors.map((a) => a.x));
  expect(Math.min(...xs) - board.x).toBeCloseTo(first.x - board.x, 0);
  expect(Math.max(...xs) - board.x).toBeCloseTo(second.x + second.width - board.x, 0);

  // A Japanese text typed in place, committed with Ctrl+Enter, set in a face that has its glyphs.
  await keyboard.press('t');
  await page.mouse.click(...at(100, 650));
  const editor = page.locator('.canvas-container [contenteditable]');
  await editor.waitFor();
  await expect.poll(() => editor.evaluate((el) => document.activeElement === el)).toBe(true);
  await keyboard.type('日本あい');
  await keyboard.press('Control+Enter');
  await editor.waitFor({ state: 'detached' });
  doc = await waitForDoc((d) => ofType(d, 'text').length === 1);
  const typed = ofType(doc, 'text')[0];
  expect(typed.content).toBe('日本あい');
  await keyboard.press('v');
  await page.mouse.click(...at(typed.x - board.x + 5, typed.y - board.y + typed.height / 2));
  const family = page.getByRole('combobox', { name: 'フォント' });
  await expect.poll(() => family.locator('option', { hasText: 'Vd Cff' }).count()).toBe(1);
  await family.click();
  await keyboard.type('Vd Cff');
  await keyboard.press('Enter');
  doc = await waitForDoc((d) => d.nodes[typed.id]?.fontFamily === 'Vd Cff');

  // Outlined from the menu: a group named after the text, one path per character.
  await menu('オブジェクト', 'アウトライン化（文字）');
  doc = await waitForDoc((d) => ofType(d, 'text').length === 0);
  const outlined = ofType(doc, 'group').find((g) => g.name === '日本あい');
  expect(outlined).toBeDefined();
  expect(outlined!.children!.map((id) => doc.nodes[id].name)).toEqual(['日', '本', 'あ', 'い']);

  // An image placed through the top bar with the picker answered, then traced in black and white.
  const pixels = new Uint8ClampedArray(16 * 16 * 4).fill(255);
  for (let y = 4; y < 12; y++) for (let x = 4; x < 12; x++) pixels.set([0, 0, 0, 255], (y * 16 + x) * 4);
  const picked = join(session.dataDir, '..', '四角.png');
  writeFileSync(picked, encodePng({ width: 16, height: 16, data: pixels }));
  await fetch(`${new URL(session.url).origin}/__bridge/dialogs`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${session.token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ answers: [picked] }),
  });
  await page.getByRole('button', { name: '画像を配置…' }).first().click();
  doc = await waitForDoc((d) => ofType(d, 'image').length === 1);
  const image = ofType(doc, 'image')[0];
  expect(image.name).toBe('四角');
  await menu('画像', '画像トレース（白黒）');
  doc = await waitForDoc((d) => d.nodes[image.id]?.visible === false);
  const traced = nodes(doc).find((n) => n.type === 'path' && n.name === 'トレース #000000');
  expect(traced?.fill).toBe('#000000');
  // The black square (pixels 4…12 of 16) lies over the middle half of the image.
  const tracedXs = traced!.contours!.flatMap((c) => c.anchors.map((a) => a.x));
  expect(Math.min(...tracedXs)).toBeCloseTo(image.x + image.width / 4, 0);
  expect(Math.max(...tracedXs)).toBeCloseTo(image.x + (image.width * 3) / 4, 0);
  const before = census(doc);

  // The trace's group is selected: copied and pasted, it comes back once more.
  await keyboard.press('Control+c');
  await keyboard.press('Control+v');
  doc = await waitForDoc((d) => nodes(d).filter((n) => n.name === 'トレース #000000').length === 2);
  expect(census(doc).length).toBeGreaterThan(before.length);
  await page.screenshot({ path: join(results, 'editing-session.png') });

  // Undone step by step until nothing is left to undo: the empty artboard again.
  const undo = page.getByRole('menu', { name: '編集' }).getByRole('menuitem', { name: '取り消す' });
  for (let steps = 0; ; steps++) {
    expect(steps).toBeLessThan(40);
    await page.locator('.menubar-button', { hasText: '編集' }).click();
    const more = await undo.isEnabled();
    await keyboard.press('Escape');
    if (!more) break;
    await keyboard.press('Control+z');
  }
  doc = await waitForDoc((d) => census(d).length === 0);
  expect(doc.artboards[doc.artboardOrder[0]].children).toHaveLength(1);

  // One redo brings back the first rectangle, where it was drawn.
  await keyboard.press('Control+Shift+z');
  doc = await waitForDoc((d) => census(d).length > 0);
  expect(census(doc)).toEqual(['rect']);
  expect(ofType(doc, 'rect')[0]).toMatchObject({ id: first.id, x: first.x, y: first.y, width: first.width, height: first.height });
  expect(pageErrors).toEqual([]);
}, 60_000);
