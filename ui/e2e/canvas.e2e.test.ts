// The canvas in Chromium against the real core, driven by real pointer and key events: drawing,
// selecting, moving, resizing and rotating, text typed in place, anchor editing, corner
// distortion of an image, panning and zooming; the document files on disk are the proof.

import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { applyCommands, createDocumentWithArtboard } from '../document/applyCommands';
import { deterministicEnv } from '../document/commandEnv';
import '../document/commands/index';
import type { Box } from '../document/geometry';
import { serializeDocument } from '../document/serializeDocument';
import { encodePng } from '../document/testPngCodec';
import { wheelZoomFactor } from '../editor/canvas/wheelInput';
import { openSession, type Session } from './harness';
import { dragWorld, screen, type View, waitForStoredDoc } from './canvasDriving';

const results = resolve(__dirname, '../../test-results');
let session: Session;
const pageErrors: string[] = [];

interface StoredNode {
  id: string;
  type: string;
  x: number;
  y: number;
  width: number;
  height: number;
  rotation: number;
  content?: string;
  contours?: { closed: boolean; anchors: { x: number; y: number; in?: unknown; out?: unknown }[] }[];
  corners?: { x: number; y: number }[];
}
interface StoredDoc {
  artboardOrder: string[];
  artboards: Record<string, Box>;
  nodes: Record<string, StoredNode>;
}

function readDoc(fileName: string): StoredDoc {
  return JSON.parse(readFileSync(join(session.dataDir, fileName), 'utf8')) as StoredDoc;
}

const waitForDoc = (fileName: string, check: (doc: StoredDoc) => boolean) => waitForStoredDoc<StoredDoc>(session.dataDir, fileName, check);

async function fittedView(artboard: Box): Promise<View> {
  const box = await session.page.locator('canvas.canvas').boundingBox();
  if (!box) throw new Error('no canvas');
  return {
    left: box.x,
    top: box.y,
    width: box.width,
    height: box.height,
    cx: artboard.x + artboard.width / 2,
    cy: artboard.y + artboard.height / 2,
    zoom: 0.9 * Math.min(box.width / artboard.width, box.height / artboard.height),
  };
}


async function clickWorld(view: View, x: number, y: number): Promise<void> {
  await session.page.mouse.click(...screen(view, x, y));
}

async function tool(label: string): Promise<void> {
  await session.page.getByRole('button', { name: label, exact: true }).click();
}

const nodesOf = (doc: StoredDoc, type: string) => Object.values(doc.nodes).filter((n) => n.type === type);

function imageDocumentText(): string {
  const base = createDocumentWithArtboard('doc_image01', '画像', 800, 600, deterministicEnv());
  const layerId = base.artboards[base.artboardOrder[0]].children[0];
  const width = 40;
  const height = 30;
  const data = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < width * height; i++) data.set([(i % width) * 6, 120, 200, 255], i * 4);
  const png = encodePng({ width, height, data }).toString('base64');
  const result = applyCommands(
    base,
    [
      { type: 'addImageAsset', id: 'asset_e2e', mime: 'image/png', data: png, pixelWidth: width, pixelHeight: height },
      { type: 'placeImage', parentId: layerId, assetId: 'asset_e2e', id: 'image_e2e', x: 200, y: 150, width: 400, height: 300 },
    ],
    deterministicEnv(),
  );
  if (!result.ok) throw new Error(result.error.message);
  return serializeDocument(result.doc);
}

beforeAll(async () => {
  mkdirSync(results, { recursive: true });
  session = await openSession();
  session.page.on('pageerror', (error) => pageErrors.push(error.message));
  await session.page.setViewportSize({ width: 1280, height: 800 });
}, 60_000);

afterAll(async () => {
  await session?.close();
});

describe('the canvas against the real core', () => {
  const FILE = 'キャンバス.vdraw.json';
  let view: View;

  it('creates a document and fits its artboard at the first layout', async () => {
    const { page } = session;
    await page.getByText('＋ 新規作成').click();
    await page.getByLabel('名前').fill('キャンバス');
    await page.getByRole('button', { name: /スクエア/ }).click();
    await page.getByRole('button', { name: '作成', exact: true }).click();
    await page.locator('canvas.canvas').waitFor();
    const doc = readDoc(FILE);
    view = await fittedView(doc.artboards[doc.artboardOrder[0]]);
    expect(view.width).toBeGreaterThan(0);
  });

  it('draws a rectangle, an ellipse and a closed pen path', async () => {
    await tool('長方形');
    await dragWorld(session.page, view, [100, 100], [300, 250]);
    await tool('楕円');
    await dragWorld(session.page, view, [500, 100], [700, 200]);
    await tool('ペン');
    for (const [x, y] of [[100, 500], [300, 500], [200, 650], [100, 500]] as const) await clickWorld(view, x, y);
    const doc = await waitForDoc(FILE, (d) => nodesOf(d, 'rect').length === 1 && nodesOf(d, 'ellipse').length === 1 && nodesOf(d, 'path').length === 1);
    const tolerance = 2 / view.zoom;
    const [rect] = nodesOf(doc, 'rect');
    expect(Math.abs(rect.x - 100)).toBeLessThan(tolerance);
    expect(Math.abs(rect.width - 200)).toBeLessThan(tolerance);
    expect(Math.abs(nodesOf(doc, 'ellipse')[0].height - 100)).toBeLessThan(tolerance);
    const [path] = nodesOf(doc, 'path');
    expect(path.contours).toHaveLength(1);
    expect(path.contours![0].closed).toBe(true);
    expect(path.contours![0].anchors).toHaveLength(3);
  });

  it('moves, resizes and rotates the rectangle with the select tool', async () => {
    await tool('選択');
    const rectId = nodesOf(readDoc(FILE), 'rect')[0].id;
    await dragWorld(session.page, view, [200, 175], [250, 175]);
    let doc = await waitForDoc(FILE, (d) => Math.abs(d.nodes[rectId].x - 150) < 2 / view.zoom);
    // The bottom-right handle of the selected rectangle.
    await dragWorld(session.page, view, [350, 250], [400, 300]);
    doc = await waitForDoc(FILE, (d) => Math.abs(d.nodes[rectId].width - 250) < 3 / view.zoom);
    expect(Math.abs(doc.nodes[rectId].height - 200)).toBeLessThan(3 / view.zoom);
    // The knob stands 24 px above the middle of the top edge; Shift snaps the turn to 45°.
    const r = doc.nodes[rectId];
    const center = { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    const radius = r.height / 2 + 24 / view.zoom;
    await session.page.keyboard.down('Shift');
    await dragWorld(session.page, view, [center.x, center.y - radius], [center.x + radius * Math.SQRT1_2, center.y - radius * Math.SQRT1_2]);
    await session.page.keyboard.up('Shift');
    doc = await waitForDoc(FILE, (d) => d.nodes[rectId].rotation !== 0);
    expect(doc.nodes[rectId].rotation).toBeCloseTo(45, 6);
  });

  it('types a new text in place and edits it in place', async () => {
    const { page } = session;
    await tool('文字');
    await clickWorld(view, 600, 400);
    const box = page.locator('.canvas-container [contenteditable]');
    await box.waitFor();
    await expect.poll(() => box.evaluate((el) => document.activeElement === el)).toBe(true);
    await page.keyboard.type('こんにちは');
    await page.keyboard.press('Escape');
    await box.waitFor({ state: 'detached' });
    let doc = await waitForDoc(FILE, (d) => nodesOf(d, 'text').length === 1);
    const text = nodesOf(doc, 'text')[0];
    expect(text.content).toBe('こんにちは');

    await tool('選択');
    await page.mouse.dblclick(...screen(view, text.x + 10, text.y + text.height / 2));
    await box.waitFor();
    await expect.poll(() => page.evaluate(() => window.getSelection()?.toString())).toBe('こんにちは');
    await page.keyboard.type('さようなら');
    await page.keyboard.press('Control+Enter');
    await box.waitFor({ state: 'detached' });
    doc = await waitForDoc(FILE, (d) => d.nodes[text.id]?.content === 'さようなら');
    expect(nodesOf(doc, 'text')).toHaveLength(1);
  });

  it('edits an anchor of the ellipse, which becomes a path with the same id', async () => {
    const ellipse = nodesOf(readDoc(FILE), 'ellipse')[0];
    await session.page.mouse.dblclick(...screen(view, ellipse.x + ellipse.width / 2, ellipse.y + ellipse.height / 2));
    // The right end of the ellipse is its second anchor.
    await dragWorld(session.page, view, [ellipse.x + ellipse.width, ellipse.y + ellipse.height / 2], [ellipse.x + ellipse.width + 60, ellipse.y + ellipse.height / 2]);
    const doc = await waitForDoc(FILE, (d) => d.nodes[ellipse.id]?.type === 'path');
    const anchor = doc.nodes[ellipse.id].contours![0].anchors[1];
    expect(Math.abs(anchor.x - (ellipse.x + ellipse.width + 60))).toBeLessThan(2 / view.zoom);
    await session.page.keyboard.press('Escape');
  });

  it('pans with the wheel and zooms about the pointer with Ctrl+wheel', async () => {
    const { page } = session;
    const rectId = nodesOf(readDoc(FILE), 'rect')[0].id;
    const centreOf = (d: StoredDoc) => ({ x: d.nodes[rectId].x + d.nodes[rectId].width / 2, y: d.nodes[rectId].y + d.nodes[rectId].height / 2 });
    const x0 = readDoc(FILE).nodes[rectId].x;

    // A pan of 200 px down: the rectangle is only where the panned view puts it.
    await page.mouse.move(...screen(view, 950, 950));
    await page.mouse.wheel(0, -200);
    view = { ...view, cy: view.cy - 200 / view.zoom };
    let c = centreOf(readDoc(FILE));
    await dragWorld(session.page, view, [c.x, c.y], [c.x + 20, c.y]);
    let doc = await waitForDoc(FILE, (d) => d.nodes[rectId].x !== x0);
    expect(doc.nodes[rectId].x - x0).toBeCloseTo(20, 0);

    // Zoom in by one wheel step about a point off the rectangle: that world point stays under the pointer.
    const x1 = doc.nodes[rectId].x;
    c = centreOf(doc);
    const [px, py] = screen(view, c.x + 150, c.y + 80);
    await page.mouse.move(px, py);
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, -100);
    await page.keyboard.up('Control');
    const zoom = view.zoom * wheelZoomFactor(-100);
    view = { ...view, cx: c.x + 150 - (px - view.left - view.width / 2) / zoom, cy: c.y + 80 - (py - view.top - view.height / 2) / zoom, zoom };
    await dragWorld(session.page, view, [c.x, c.y], [c.x + 30, c.y]);
    doc = await waitForDoc(FILE, (d) => d.nodes[rectId].x !== x1);
    expect(doc.nodes[rectId].x - x1).toBeCloseTo(30, 0);
  });

  it('shows a selection', async () => {
    const { page } = session;
    const doc = readDoc(FILE);
    const rect = nodesOf(doc, 'rect')[0];
    const text = nodesOf(doc, 'text')[0];
    await clickWorld(view, rect.x + rect.width / 2, rect.y + rect.height / 2);
    await page.keyboard.down('Shift');
    await clickWorld(view, text.x + 10, text.y + text.height / 2);
    await page.keyboard.up('Shift');
    // Zoom back out about the view's centre so the whole selection with its knob is in sight.
    await page.mouse.move(view.left + view.width / 2, view.top + view.height / 2);
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, 150);
    await page.keyboard.up('Control');
    await page.screenshot({ path: join(results, 'canvas-selection.png') });
  });

  it('wrote no page errors', () => {
    expect(pageErrors).toEqual([]);
  });
});

describe('an image under corner distortion', () => {
  const FILE = '画像.vdraw.json';

  it('drags a corner of a placed image and saves the distorted corners', async () => {
    const { page } = session;
    mkdirSync(session.dataDir, { recursive: true });
    writeFileSync(join(session.dataDir, FILE), imageDocumentText());
    await page.locator('.editor .topbar-left button').first().click();
    await page.locator('.doc-card', { hasText: '画像' }).locator('.doc-open').click();
    await page.locator('canvas.canvas').waitFor();
    const stored = readDoc(FILE);
    const view = await fittedView(stored.artboards[stored.artboardOrder[0]]);
    await page.mouse.dblclick(...screen(view, 400, 300));
    await dragWorld(session.page, view, [200, 150], [240, 180]);
    const doc = await waitForDoc(FILE, (d) => d.nodes.image_e2e.corners !== undefined);
    const [topLeft, topRight] = doc.nodes.image_e2e.corners!;
    expect(Math.abs(topLeft.x - 240)).toBeLessThan(2 / view.zoom);
    expect(Math.abs(topLeft.y - 180)).toBeLessThan(2 / view.zoom);
    expect(topRight).toEqual({ x: 600, y: 150 });
    await page.keyboard.press('Escape');
    await page.screenshot({ path: join(results, 'canvas-distort.png') });
  });
});
