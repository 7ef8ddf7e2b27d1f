import { closeSync, ftruncateSync, mkdirSync, openSync, writeSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openSession, type Session } from './harness';

const results = resolve(__dirname, '../../test-results');
let session: Session;

// A sparse file of 1,000 MB holding `head` and zeros after it.
function junk(fileName: string, head: string): void {
  const fd = openSync(join(session.dataDir, fileName), 'w');
  if (head) writeSync(fd, head);
  ftruncateSync(fd, 1000 * 1024 * 1024);
  closeSync(fd);
}

beforeAll(async () => {
  mkdirSync(results, { recursive: true });
  session = await openSession();
  await session.page.setViewportSize({ width: 1280, height: 800 });
}, 60_000);

afterAll(async () => {
  await session?.close();
});

describe('junk files in the documents folder against the real core', () => {
  it('shows each as a broken card from the core\'s listing, without the page reading it', async () => {
    const { page } = session;
    expect(await session.invoke('storage_create', { name: 'ポスター', content: '{"version":1,"id":"doc_p","name":"ポスター","artboardOrder":[],"artboards":{},"nodes":{}}' })).toEqual({
      ok: 'ポスター.vdraw.json',
    });
    junk('x.vdraw.json', '');
    junk('y.vdraw.json', '{"a":"');
    // Every command the page sends from now on is recorded.
    await page.addInitScript(() => {
      const seen: string[] = [];
      (globalThis as unknown as { __vdSent: string[] }).__vdSent = seen;
      const send = WebSocket.prototype.send;
      WebSocket.prototype.send = function (data) {
        if (typeof data === 'string') {
          try {
            const message = JSON.parse(data) as { cmd?: string; args?: { fileName?: string } };
            if (message.cmd) seen.push(`${message.cmd} ${message.args?.fileName ?? ''}`.trim());
          } catch {
            // not a command
          }
        }
        return send.call(this, data);
      };
      const fetchBefore = globalThis.fetch;
      globalThis.fetch = (input, init) => {
        if (typeof init?.body === 'string' && String(input).includes('/__bridge/invoke')) {
          const message = JSON.parse(init.body) as { cmd: string; args?: { fileName?: string } };
          seen.push(`${message.cmd} ${message.args?.fileName ?? ''}`.trim());
        }
        return fetchBefore(input, init);
      };
    });
    await page.reload();

    const meta = (fileName: string) => page.locator('.doc-open.broken', { hasText: fileName }).locator('.doc-meta');
    await expect.poll(() => meta('x.vdraw.json').textContent(), { timeout: 15_000 }).toBe('開けません: JSON として読み込めません');
    expect(await meta('y.vdraw.json').textContent()).toBe('開けません: JSON として読み込めません');
    const poster = page.locator('.doc-card', { hasText: 'ポスター' }).locator('img.doc-thumbnail');
    await expect.poll(() => poster.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0), { timeout: 15_000 }).toBe(true);
    await page.screenshot({ path: join(results, 'home-junk-cards.png') });

    const sent = await page.evaluate(() => (globalThis as unknown as { __vdSent: string[] }).__vdSent);
    expect(sent).toContain('storage_list');
    expect(sent.filter((s) => s.includes('x.vdraw.json') || s.includes('y.vdraw.json'))).toEqual([]);
  });
});
