// The layers and properties panels in Chromium against the real core: rows dragged between
// layers and into a group, hiding and locking from the rows, fill, stroke, text size and font,
// and an artboard's print settings typed into the fields; the saved file is the proof.

import { mkdirSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Document } from '../document/model';
import { serializeDocument } from '../document/serializeDocument';
import { artboard, group, layer, makeDocument, rect, text } from '../document/testFixtures';
import { openSession, type Session, makeFixtureFonts } from './harness';
import { waitForStoredDoc } from './canvasDriving';

const results = resolve(__dirname, '../../test-results');
const FILE = 'パネル.vdraw.json';
let session: Session;
let fixtures = '';
const pageErrors: string[] = [];

/** One artboard: layer "背面" (r1, group g1 holding r2), layer "前面" (r3, text t1) and layer "下書き" (r4). */
function panelDocument(): Document {
  return makeDocument(
    [artboard('A', ['l1', 'l2', 'l3'], { name: '表紙', width: 800, height: 600 })],
    [
      layer('l1', 'A', ['r1', 'g1'], { name: '背面' }),
      layer('l2', 'A', ['r3', 't1'], { name: '前面' }),
      layer('l3', 'A', ['r4'], { name: '下書き' }),
      rect('r1', 'l1', { name: '四角 1', x: 40, y: 40, width: 120, height: 80, fill: '#4A90D9', stroke: { color: '#000000', width: 2 } }),
      group('g1', 'l1', ['r2'], { name: 'まとまり' }),
      rect('r2', 'g1', { name: '四角 2', x: 200, y: 40, width: 100, height: 100 }),
      rect('r3', 'l2', { name: '四角 3', x: 40, y: 200, width: 80, height: 80, fill: '#E56D35' }),
      text('t1', 'l2', { name: '見出し', x: 300, y: 300, content: 'Hello', width: 60, height: 24 }),
      rect('r4', 'l3', { name: '下書きの四角', x: 500, y: 400, width: 60, height: 60, fill: '#2BA36B' }),
    ],
    { id: 'doc_panels1', name: 'パネル' },
  );
}

interface StoredNode {
  type: string;
  children?: string[];
  visible: boolean;
  locked: boolean;
  fill?: unknown;
  stroke?: unknown;
  fontSize?: number;
  fontFamily?: string;
  fontWeight?: number;
}
interface StoredDoc {
  nodes: Record<string, StoredNode>;
  artboards: Record<string, { print?: unknown }>;
}

const waitForDoc = (check: (doc: StoredDoc) => boolean) => waitForStoredDoc<StoredDoc>(session.dataDir, FILE, check);

const row = (id: string) => session.page.locator(`.layers-panel [data-row-id="${id}"]`);

/** Drags one row onto another at `fraction` of the target's height, with real pointer moves. */
async function dragRow(from: string, to: string, fraction: number): Promise<void> {
  const { mouse } = session.page;
  const source = await row(from).locator('.layer-name').boundingBox();
  const target = await row(to).boundingBox();
  if (!source || !target) throw new Error('row not laid out');
  await mouse.move(source.x + source.width / 2, source.y + source.height / 2);
  await mouse.down();
  await mouse.move(target.x + target.width / 2, target.y + target.height * fraction, { steps: 10 });
  await mouse.up();
}

beforeAll(async () => {
  mkdirSync(results, { recursive: true });
  fixtures = makeFixtureFonts('vd-e2e-panel-fonts-');
  session = await openSession({ env: { FONTCONFIG_FILE: join(fixtures, 'fonts.conf') } });
  session.page.on('pageerror', (error) => pageErrors.push(error.message));
  await session.page.setViewportSize({ width: 1280, height: 900 });
  expect(await session.invoke('storage_create', { name: 'パネル', content: serializeDocument(panelDocument()) })).toEqual({ ok: FILE });
  await session.page.reload();
  await session.page.locator('.doc-card', { hasText: 'パネル' }).locator('.doc-open').click();
  await session.page.locator('.layers-panel .layer-row').first().waitFor();
}, 120_000);

afterAll(async () => {
  await session?.close();
  if (fixtures) rmSync(fixtures, { recursive: true, force: true });
});

describe('the side panels against the real core', () => {
  it('lists the layers front to back with groups collapsed', async () => {
    const ids = await session.page.locator('.layers-panel .layer-row[data-row-id]').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-row-id')));
    expect(ids).toEqual(['l3', 'r4', 'l2', 't1', 'r3', 'l1', 'g1', 'r1']);
  });

  it('drags a row into another layer in front of a shape, and another into a group', async () => {
    // The upper half of r3's row: in front of r3, in the layer "前面".
    await dragRow('r1', 'r3', 0.3);
    let doc = await waitForDoc((d) => d.nodes.l2.children?.includes('r1') === true);
    expect(doc.nodes.l2.children).toEqual(['r3', 'r1', 't1']);
    expect(doc.nodes.l1.children).toEqual(['g1']);
    // The middle of the group's row: into the group, in front.
    await dragRow('r3', 'g1', 0.5);
    doc = await waitForDoc((d) => d.nodes.g1.children?.includes('r3') === true);
    expect(doc.nodes.g1.children).toEqual(['r2', 'r3']);
    expect(doc.nodes.l2.children).toEqual(['r1', 't1']);
    expect(pageErrors).toEqual([]);
  });

  it('hides a shape and locks a layer from their rows', async () => {
    await row('r4').hover();
    await row('r4').getByTitle('隠す').click();
    await row('l3').hover();
    await row('l3').getByTitle('ロック', { exact: true }).click();
    const doc = await waitForDoc((d) => d.nodes.r4.visible === false && d.nodes.l3.locked === true);
    expect(doc.nodes.r4.locked).toBe(false);
    await expect.poll(() => row('r4').getAttribute('class')).toContain('locked-by-parent');
  });

  it('changes the fill and the stroke of a selected rectangle', async () => {
    const { page } = session;
    await row('r1').locator('.layer-name').click();
    await page.locator('.properties-panel .panel-title', { hasText: '四角 1' }).waitFor();
    await page.getByLabel('塗り', { exact: true }).fill('00ff00');
    await page.getByLabel('塗り', { exact: true }).press('Enter');
    await page.getByLabel('線', { exact: true }).fill('#112233');
    await page.getByLabel('線', { exact: true }).press('Enter');
    await page.getByLabel('線幅', { exact: true }).fill('4');
    await page.getByLabel('線幅', { exact: true }).press('Enter');
    const doc = await waitForDoc((d) => d.nodes.r1.fill === '#00FF00' && JSON.stringify(d.nodes.r1.stroke) === '{"color":"#112233","width":4}');
    expect(doc.nodes.r1.fill).toBe('#00FF00');
  });

  it('changes the size and the font of a selected text', async () => {
    const { page } = session;
    await row('t1').locator('.layer-name').click();
    await page.locator('.properties-panel .panel-title', { hasText: '文字' }).waitFor();
    await page.getByLabel('大きさ', { exact: true }).fill('32');
    await page.getByLabel('大きさ', { exact: true }).press('Enter');
    await waitForDoc((d) => d.nodes.t1.fontSize === 32);
    const family = page.getByLabel('フォント', { exact: true });
    // Each family is shown by its first other name.
    await expect.poll(() => family.locator('option[value="Vd Sans"]').textContent()).toBe('Vd Sans Alt');
    await family.selectOption('Vd Sans');
    let doc = await waitForDoc((d) => d.nodes.t1.fontFamily === 'Vd Sans');
    expect(doc.nodes.t1.fontWeight).toBe(400);
    await page.getByLabel('太さ', { exact: true }).selectOption('700');
    doc = await waitForDoc((d) => d.nodes.t1.fontWeight === 700);
    expect(doc.nodes.t1.fontSize).toBe(32);
  });

  it('sets an artboard’s print settings from its fields', async () => {
    const { page } = session;
    await row('A').click({ position: { x: 60, y: 8 } });
    await page.getByText('印刷用（塗り足し込みのページとして扱う）').click();
    await waitForDoc((d) => JSON.stringify(d.artboards.A.print) === '{"mmPerUnit":0.1,"bleedMm":3,"safeMm":3}');
    await page.getByLabel('1 単位', { exact: true }).selectOption({ label: '1mm' });
    await page.getByLabel('塗り足し', { exact: true }).fill('5');
    await page.getByLabel('塗り足し', { exact: true }).press('Enter');
    await page.getByLabel('安全域', { exact: true }).fill('2.5');
    await page.getByLabel('安全域', { exact: true }).press('Tab');
    await waitForDoc((d) => JSON.stringify(d.artboards.A.print) === '{"mmPerUnit":1,"bleedMm":5,"safeMm":2.5}');
    await page.getByText('仕上がり 790×590mm（塗り足し込み 800×600mm）', { exact: false }).waitFor();
  });

  it('shows both panels with a selection', async () => {
    const { page } = session;
    await row('g1').getByTitle('開く').click();
    await row('r1').locator('.layer-name').click();
    await page.locator('.properties-panel .panel-title', { hasText: 'スタイル' }).waitFor();
    await page.locator('.side-panel').screenshot({ path: join(results, 'panels.png') });
    expect(pageErrors).toEqual([]);
  });

  it('selects no label, menu or panel text, while a field still selects its own', async () => {
    const { page } = session;
    const selected = () => page.evaluate(() => window.getSelection()?.toString() ?? '');
    await page.locator('.properties-panel .panel-title').first().click();
    await page.keyboard.press('Control+a');
    expect(await selected()).toBe('');
    await page.locator('.properties-panel .panel-title').first().dblclick();
    expect(await selected()).toBe('');
    // A field selects its text.
    const field = page.locator('.properties-panel input[type="text"], .properties-panel input:not([type])').first();
    if ((await field.count()) > 0) {
      await field.click();
      await page.keyboard.press('Control+a');
      expect(await field.evaluate((el: HTMLInputElement) => el.selectionEnd! - el.selectionStart!)).toBe(((await field.inputValue()) as string).length);
    }
    // Every menu entry on one line: as high as a one-line entry.
    for (const title of ['ファイル', '編集', 'オブジェクト', '画像', '表示']) {
      await page.getByRole('button', { name: title, exact: true }).click();
      const heights = await page.locator('.menu-item').evaluateAll((items) => items.map((item) => Math.round(item.getBoundingClientRect().height)));
      expect(new Set(heights).size, title).toBe(1);
      if (title === 'オブジェクト') await page.screenshot({ path: join(results, 'menu-object.png') });
      await page.keyboard.press('Escape');
      await page.locator('.menu-dropdown').waitFor({ state: 'detached' });
    }
    // The expanded tool bar's names on one line each.
    const tools = await page.locator('.toolbar.expanded .tool-label').evaluateAll((labels) => labels.map((label) => [label.textContent, Math.round(label.getBoundingClientRect().height)]));
    expect(tools.length).toBeGreaterThan(0);
    expect(new Set(tools.map(([, height]) => height)).size, JSON.stringify(tools)).toBe(1);
  });
});
