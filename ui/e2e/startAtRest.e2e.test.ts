// The page at start, against the real core in headless Chromium: the home screen's frame is painted
// before the interface's code runs and the interface takes it over without moving it; resting on
// the home screen, the agent is answered while the editor's half and the path engine stay unloaded,
// and opening a document brings them.

import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createDocumentWithArtboard } from '../document/applyCommands';
import '../document/commands/index';
import { serializeDocument } from '../document/serializeDocument';
import { openSession, type Session } from './harness';
import { call, connect, json } from './mcpClient';

const results = resolve(__dirname, '../../test-results');
let session: Session;
// The header and the note: the panels below them, the agent's token among them, come with the interface.
const TOP = { x: 0, y: 0, width: 1280, height: 120 };

/** The interface's chunks the page has fetched so far, by their names before the hash. */
async function loadedChunks(page: Page): Promise<string[]> {
  const names = await page.evaluate(() => performance.getEntriesByType('resource').map((entry) => entry.name));
  return names.map((name) => /\/assets\/([A-Za-z]+)-[^/]*\.js$/.exec(name)?.[1]).filter((name): name is string => name !== undefined);
}

beforeAll(async () => {
  mkdirSync(results, { recursive: true });
  session = await openSession();
  await session.page.setViewportSize({ width: 1280, height: 800 });
}, 60_000);

afterAll(async () => {
  await session?.close();
});

describe('the page at start', () => {
  it('paints the home screen’s frame before its code runs, and the interface takes it over in place', async () => {
    // The page loaded again with its entry script held back until the frame has been looked at.
    const { page } = session;
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (release = resolve));
    const entry = /\/assets\/index-[^/]*\.js$/;
    await page.route(entry, async (route) => {
      await held;
      await route.continue();
    });
    await page.goto(session.url, { waitUntil: 'commit' });
    await page.getByText('読み込み中…').waitFor();
    const places = () =>
      page.evaluate(() =>
        ['.home-header', '.vantrel-brand', '.home-main', '.home-note'].map((selector) => {
          const box = document.querySelector(selector)!.getBoundingClientRect();
          // The note's text changes once the list arrives; where it starts must not.
          if (selector === '.home-note') return { selector, x: box.x, y: box.y };
          return { selector, x: box.x, y: box.y, width: box.width, height: box.height };
        }),
      );
    const brand = page.locator('.vantrel-brand');
    const before = await places();
    const brandBefore = await brand.screenshot();
    await page.screenshot({ path: join(results, 'start-frame-before.png'), clip: TOP });
    expect(await page.locator('.home-actions').count()).toBe(0);

    release();
    await page.locator('.home-actions').waitFor();
    const after = await places();
    await page.screenshot({ path: join(results, 'start-frame-after.png'), clip: TOP });
    expect(after).toEqual(before);
    expect((await brand.screenshot()).equals(brandBefore)).toBe(true);
    await page.unroute(entry);
  });

  it('answers the agent on the home screen without the editor’s half, and loads it when a document opens', async () => {
    const { page } = session;
    writeFileSync(join(session.dataDir, 'ポスター.vdraw.json'), serializeDocument(createDocumentWithArtboard('doc_poster', 'ポスター', 800, 600)));
    await page.reload();
    await page.locator('.doc-card').first().waitFor();
    const client = await connect(session);

    const listed = json(await call(client, 'list_documents'));
    expect(listed.documents.map((d: { name: string }) => d.name)).toEqual(['ポスター']);
    expect(json(await call(client, 'list_fonts', { query: 'zzz-none' }))).toEqual({ count: 0, fonts: [] });
    const atRest = await loadedChunks(page);
    expect(atRest).not.toContain('editorParts');
    expect(atRest).not.toContain('geometryEngine');
    expect(atRest).not.toContain('paper');

    expect(json(await call(client, 'open_document', { fileName: 'ポスター.vdraw.json' }))).toMatchObject({ ok: true, name: 'ポスター' });
    await page.locator('.editor').waitFor();
    expect(await loadedChunks(page)).toEqual(expect.arrayContaining(['editorParts', 'geometryEngine', 'paper']));
    await client.close();
  });
});
