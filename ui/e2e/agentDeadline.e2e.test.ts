// Agent calls keep their word end to end: an MCP SDK client against the harness with a shortened
// wait, the real page answering. The core alone decides whether a call may change anything: a call
// stalled past the wait before its grant — while its batch is worked out, its old data read or its
// next document parsed — or cancelled by its client must change nothing, and the document read
// back afterwards shows it; a call held past the wait after its grant gets its own answer.

import { existsSync, readdirSync } from 'node:fs';
import type { Client } from '@modelcontextprotocol/sdk/client/index.js';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openSession, type Session } from './harness';
import { call, connect, json, text, type CallResult } from './mcpClient';

const WAIT_MS = 4_000;
// A stall outlasts the core's wait: the core answers first, and the page's grant is refused after.
const STALL_MS = WAIT_MS + 1_000;
const TIMEOUT_TEXT = 'アプリが 30 秒以内に答えられませんでした（処理に時間がかかっているか、アプリが止まっています）';

type BridgeHook = { holdAfterGrant(ms: number): void; held: boolean };
const bridgeHook = (page: Page) => page.evaluate(() => (globalThis as unknown as { __vdAgentBridge: BridgeHook }).__vdAgentBridge.held);

type Hook = 'measure' | 'parse' | 'storage';

// Busy-waits the page's thread once, when the hooked call first meets `marker`.
async function installStalls(page: Page): Promise<void> {
  await page.evaluate(() => {
    type Stall = { hook: string | null; marker: string; ms: number };
    const g = globalThis as unknown as { __vdStall: Stall };
    g.__vdStall = { hook: null, marker: '', ms: 0 };
    const stallOn = (hook: string, value: unknown) => {
      const stall = g.__vdStall;
      if (stall.hook !== hook || typeof value !== 'string' || !value.includes(stall.marker)) return;
      stall.hook = null;
      const until = Date.now() + stall.ms;
      while (Date.now() < until);
    };
    for (const proto of [CanvasRenderingContext2D.prototype, OffscreenCanvasRenderingContext2D.prototype]) {
      const measure = proto.measureText;
      proto.measureText = function (this: CanvasRenderingContext2D, value: string) {
        stallOn('measure', value);
        return measure.call(this, value);
      };
    }
    const parse = JSON.parse;
    JSON.parse = ((value: string, reviver?: (key: string, v: unknown) => unknown) => {
      stallOn('parse', value);
      return parse(value, reviver);
    }) as typeof JSON.parse;
    const getItem = Storage.prototype.getItem;
    Storage.prototype.getItem = function (this: Storage, key: string) {
      const value = getItem.call(this, key);
      stallOn('storage', value);
      return value;
    };
  });
}

async function arm(page: Page, hook: Hook, marker: string): Promise<void> {
  await page.evaluate(
    ([h, m, ms]) => Object.assign((globalThis as unknown as { __vdStall: object }).__vdStall, { hook: h, marker: m, ms }),
    [hook, marker, STALL_MS] as const,
  );
}

// Resolves once the page's thread is free again (a stall has ended).
async function settled(page: Page): Promise<void> {
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

function expectTimedOut(result: CallResult): void {
  expect(result.isError).toBe(true);
  expect(text(result)).toContain(TIMEOUT_TEXT);
}

describe('a call not granted changes nothing; a granted one gets its answer', () => {
  let session: Session;
  let client: Client;
  let layerId = '';

  beforeAll(async () => {
    session = await openSession({ args: ['--mcp-timeout-ms', String(WAIT_MS)] });
    client = await connect(session);
    await installStalls(session.page);
    json(await call(client, 'create_document', { name: '手前', width: 400, height: 300 }));
    await session.page.locator('.editor').waitFor();
    layerId = json(await call(client, 'get_document')).artboards[0].layers[0].id;
  }, 60_000);

  afterAll(async () => {
    await client?.close();
    await session?.close();
  });

  const textShape = (content: string) => ({
    commands: [{ type: 'createShape', parentId: layerId, shape: { type: 'text', x: 0, y: 0, width: 300, content } }],
  });

  it('a batch whose text layout outlasts the wait is not applied', async () => {
    await arm(session.page, 'measure', '遅い組版');
    expectTimedOut(await call(client, 'apply_commands', textShape('遅い組版の文字')));
    await settled(session.page);
    expect(JSON.stringify(json(await call(client, 'get_document', { detail: 'detailed' })))).not.toContain('遅い組版');

    expect(json(await call(client, 'apply_commands', textShape('遅い組版の文字'))).ok).toBe(true);
    expect(JSON.stringify(json(await call(client, 'get_document', { detail: 'detailed' })))).toContain('遅い組版の文字');
  });

  it('a batch held up before it starts is not applied either', async () => {
    await session.page.evaluate((ms) => {
      type Probe = { listenEvent: (e: string, h: (ev: { payload: { name: string; arguments: { commands?: unknown } } }) => void) => Promise<unknown> };
      let held = false;
      void (globalThis as unknown as { __vdTest: Probe }).__vdTest.listenEvent('mcp-request', ({ payload }) => {
        if (held || !JSON.stringify(payload.arguments).includes('待たされた')) return;
        held = true;
        const until = Date.now() + ms;
        while (Date.now() < until);
      });
    }, STALL_MS);
    expectTimedOut(await call(client, 'apply_commands', textShape('待たされた')));
    expect(JSON.stringify(json(await call(client, 'get_document', { detail: 'detailed' })))).not.toContain('待たされた');
  });

  it('a batch held past the wait after its grant is answered with its result', async () => {
    await session.page.evaluate((ms) => (globalThis as unknown as { __vdAgentBridge: BridgeHook }).__vdAgentBridge.holdAfterGrant(ms), WAIT_MS + 1_000);
    const held = await call(client, 'apply_commands', textShape('許された後の'));
    expect(held.isError).toBeUndefined();
    expect(json(held).ok).toBe(true);
    expect(await bridgeHook(session.page)).toBe(true);
    expect(JSON.stringify(json(await call(client, 'get_document', { detail: 'detailed' })))).toContain('許された後の');
  });

  it('a batch whose client cancels it before its grant is not applied', async () => {
    await arm(session.page, 'measure', '取り消された');
    const abort = new AbortController();
    const cancelled = client.callTool({ name: 'apply_commands', arguments: textShape('取り消された') }, undefined, { signal: abort.signal, timeout: 120_000 });
    // Cancelled while the page is still working the batch out (its stall outlasts this). The
    // stalled page cannot say when it began; a cancel that comes before must change nothing as
    // well, so the delay only makes the cancel during the stall the likely case.
    setTimeout(() => abort.abort('gave up'), 800);
    await expect(cancelled).rejects.toThrow();
    await settled(session.page);
    // Asked after the stall, twice: the second is answered after the page has had the refusal.
    for (let i = 0; i < 2; i++) expect(JSON.stringify(json(await call(client, 'get_document', { detail: 'detailed' })))).not.toContain('取り消された');
  });

  it('a cancel after the grant changes nothing about the answer: the batch lands', async () => {
    await session.page.evaluate(() => (globalThis as unknown as { __vdAgentBridge: BridgeHook }).__vdAgentBridge.holdAfterGrant(1_500));
    const abort = new AbortController();
    const cancelled = client.callTool({ name: 'apply_commands', arguments: textShape('取り消しが遅い') }, undefined, { signal: abort.signal, timeout: 120_000 });
    await session.page.waitForFunction(() => (globalThis as unknown as { __vdAgentBridge: BridgeHook }).__vdAgentBridge.held, undefined, { timeout: 10_000 });
    abort.abort('gave up');
    await expect(cancelled).rejects.toThrow();
    await expect
      .poll(async () => JSON.stringify(json(await call(client, 'get_document', { detail: 'detailed' }))), { timeout: 10_000 })
      .toContain('取り消しが遅い');
    const recent = (await session.invoke('mcp_status')).ok as { recent: Array<{ tool: string; outcome: string }> };
    // The newest record first: the call was answered with the page's result.
    expect(recent.recent.find((r) => r.tool === 'apply_commands')?.outcome).toBe('ok');
  });

  it('an import whose old data is read past the wait makes no file', async () => {
    const project = { id: 'old_slow', name: '旧い案', paperData: '', artboards: [{ id: 'a', name: 'A', x: 0, y: 0, width: 100, height: 100 }] };
    await session.page.evaluate((value) => localStorage.setItem('vantrel_projects', value), JSON.stringify([project]));
    const files = () => readdirSync(session.dataDir).filter((name) => name.startsWith('旧い案'));

    await arm(session.page, 'storage', '旧い案');
    expectTimedOut(await call(client, 'import_legacy', { projectId: 'old_slow' }));
    expect(json(await call(client, 'get_document')).name).toBe('手前');
    expect(files()).toEqual([]);
    expect(json(await call(client, 'list_documents')).documents.map((d: { name: string }) => d.name)).not.toContain('旧い案');

    expect(json(await call(client, 'import_legacy', { projectId: 'old_slow', open: false }))).toMatchObject({ ok: true, opened: false });
    expect(files()).toEqual(['旧い案.vdraw.json']);
  });

  it('a switch whose document is read past the wait leaves the open document', async () => {
    // A second document, whose file holds a mark that only its contents carry: its artboard's id.
    const other = json(await call(client, 'create_document', { name: '切替先', width: 100, height: 100, open: false }));
    expect(existsSync(`${session.dataDir}/${other.fileName}`)).toBe(true);
    await arm(session.page, 'parse', `"${other.artboardId}"`);

    expectTimedOut(await call(client, 'open_document', { fileName: other.fileName }));
    expect(json(await call(client, 'get_document')).name).toBe('手前');

    expect(json(await call(client, 'open_document', { fileName: other.fileName }))).toMatchObject({ ok: true, alreadyOpen: false });
    expect(json(await call(client, 'get_document')).name).toBe('切替先');
  });
});

describe('a script at its time limit', () => {
  let session: Session;
  let client: Client;

  beforeAll(async () => {
    session = await openSession();
    client = await connect(session);
    json(await call(client, 'create_document', { name: '台本', width: 400, height: 300 }));
    await session.page.locator('.editor').waitFor();
  }, 60_000);

  afterAll(async () => {
    await client?.close();
    await session?.close();
  });

  it('asked for 30 s runs for 25 s, and either commits in time or changes nothing', async () => {
    const layerId = json(await call(client, 'get_document')).artboards[0].layers[0].id as string;
    const nearLimit = `const end = Date.now() + 24900; while (Date.now() < end) {}
      vd.emit({ type: "createShape", parentId: ${JSON.stringify(layerId)}, id: "late_rect", shape: { type: "rect", x: 0, y: 0, width: 5, height: 5 } });`;
    const [endless, near] = await Promise.all([
      call(client, 'run_script', { code: 'for (;;) {}', timeoutMs: 30_000 }),
      call(client, 'run_script', { code: nearLimit, timeoutMs: 30_000 }),
    ]);
    expect(endless.isError).toBe(true);
    expect(json(endless)).toEqual({ ok: false, error: 'スクリプトが 25000ms で終わらなかったので止めました（無限ループなど）', note: '何も変更されていません' });

    // The page answered either way, never the core's timeout, and the document agrees with the answer.
    expect(text(near)).not.toContain(TIMEOUT_TEXT);
    const children = json(await call(client, 'get_document')).artboards[0].layers[0].children.map((n: { id: string }) => n.id);
    expect(children).toEqual(near.isError ? [] : ['late_rect']);
  }, 60_000);

  it('refuses a huge result at once and answers the next call', async () => {
    const huge = await call(client, 'run_script', { code: 'console.log("y".repeat(2 ** 24)); return "x".repeat(2 ** 28)', timeoutMs: 20_000 });
    expect(json(huge)).toEqual({ ok: false, error: 'スクリプトの結果が大きすぎます（1 MiB まで）', logs: [`${'y'.repeat(2000)}…`], note: '何も変更されていません' });
    expect(json(await call(client, 'get_document')).name).toBe('台本');
  });
});
