// The agent's script sandbox in headless Chromium on the real app page served by the harness:
// the worker bundle, its response policy and its removed globals. Every escape a script tries
// aims at a loopback listener of this test, which must never see a request.

import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import '../document/commands/index';
import { createDocumentWithArtboard } from '../document/applyCommands';
import { serializeDocument } from '../document/serializeDocument';
import type { ProbeRun } from '../agent/scriptProbe';
import { openSession, type Session } from './harness';

let session: Session;
let listener: Server;
let listenerUrl = '';
const hits: string[] = [];
const DOC_TEXT = serializeDocument(createDocumentWithArtboard('doc_e2e', 'e2e', 200, 100));

beforeAll(async () => {
  listener = createServer((request, response) => {
    hits.push(`${request.method} ${request.url}`);
    response.setHeader('Access-Control-Allow-Origin', '*');
    response.end('');
  });
  // WebSocket upgrades do not reach the request handler.
  listener.on('upgrade', (request, socket) => {
    hits.push(`UPGRADE ${request.url}`);
    socket.destroy();
  });
  await new Promise<void>((done) => listener.listen(0, '127.0.0.1', done));
  listenerUrl = `http://127.0.0.1:${(listener.address() as AddressInfo).port}`;
  session = await openSession();
}, 120_000);

afterAll(async () => {
  await session?.close();
  await new Promise((done) => listener?.close(done));
});

beforeEach(() => {
  hits.length = 0;
});

async function run(code: string, timeoutMs = 5000): Promise<ProbeRun> {
  return session.page.evaluate(
    ([script, doc, limit]) =>
      (globalThis as unknown as { __vdTest: { runScript(c: string, d: string, t: number): Promise<ProbeRun> } }).__vdTest.runScript(script, doc, limit),
    [code, DOC_TEXT, timeoutMs] as const,
  );
}

// Started escapes get time to reach the network before the script answers and its worker ends.
function attempt(body: string): string {
  return `
    const url = ${JSON.stringify(listenerUrl)};
    const g = Function("return this")();
    let outcome;
    try { ${body}; outcome = "started"; } catch (e) { outcome = "refused: " + (e && e.message || e); }
    const end = Date.now() + 300;
    while (Date.now() < end) {}
    return outcome;`;
}

// Nothing must reach the listener: the attempt has run (and held the page 300 ms), the delay is
// the time a request still on its way would have to arrive.
async function settle(): Promise<void> {
  await new Promise((done) => setTimeout(done, 200));
}

describe('script sandbox in the browser', () => {
  it('reaches the listener from an ordinary page, so a hit would be seen', async () => {
    const page = await session.page.context().browser()!.newPage();
    await page.goto(`${listenerUrl}/control`);
    await page.close();
    expect(hits).toContain('GET /control');
  });

  it('runs a script in the worker bundle and answers its commands, result and lines', async () => {
    const answer = await run(`
      const ab = vd.doc.artboards[vd.doc.artboardOrder[0]];
      for (let i = 0; i < 3; i++) vd.emit({ type: "createShape", parentId: ab.children[0], shape: { type: "rect", x: i, y: 0, width: 5, height: 5 } });
      console.log("ab", { w: ab.width });
      return [typeof fetch, typeof self, typeof window, vd.id(), vd.id("rect")];`);
    expect(answer).toEqual({ ok: true, commandCount: 3, result: ['undefined', 'undefined', 'undefined', 'node_s1', 'rect_s1'], logs: ['ab {"w":200}'] });
  });

  it('takes the network and storage globals away from the real global object too', async () => {
    const answer = await run(`
      const g = Function("return this")();
      const names = ["fetch", "XMLHttpRequest", "WebSocket", "EventSource", "importScripts", "indexedDB", "caches", "BroadcastChannel", "Worker", "SharedWorker"];
      const found = [];
      for (const name of names) {
        for (let o = g; o; o = Object.getPrototypeOf(o)) {
          const d = Object.getOwnPropertyDescriptor(o, name);
          if (d && (d.value !== undefined || d.get)) found.push(name);
        }
        try { g[name] = () => 1; } catch (e) {}
        if (g[name] !== undefined) found.push(name + " (written)");
      }
      return found;`);
    expect(answer).toEqual({ ok: true, commandCount: 0, result: [], logs: [] });
  });

  it('takes storage that outlives a run and locks shared with the page away from navigator too', async () => {
    const answer = await run(`
      const g = Function("return this")();
      const found = [];
      for (const name of ["storage", "locks", "serviceWorker"]) {
        for (let o = g.navigator; o; o = Object.getPrototypeOf(o)) {
          const d = Object.getOwnPropertyDescriptor(o, name);
          if (d && (d.value !== undefined || d.get)) found.push(name);
        }
      }
      return found;`);
    expect(answer).toEqual({ ok: true, commandCount: 0, result: [], logs: [] });
  });

  it('keeps nothing a run stores for the next run', async () => {
    const store = await run(`
      const g = Function("return this")();
      g.leftover = 42;
      const tried = [];
      const attempt = (name, f) => { try { f(); tried.push(name + " started"); } catch (e) { tried.push(name + " refused"); } };
      attempt("origin-private files", () => g.navigator.storage.getDirectory().then((d) => d.getFileHandle("kept", { create: true })));
      attempt("a lock", () => g.navigator.locks.request("kept", () => new Promise(() => {})));
      attempt("a database", () => g.indexedDB.open("kept"));
      attempt("the cache", () => g.caches.open("kept"));
      const end = Date.now() + 300;
      while (Date.now() < end) {}
      return tried;`);
    expect(store).toEqual({ ok: true, commandCount: 0, result: ['origin-private files refused', 'a lock refused', 'a database refused', 'the cache refused'], logs: [] });
    const next = await run('const g = Function("return this")(); return [typeof g.leftover, typeof g.navigator.storage, typeof g.navigator.locks]');
    expect(next).toEqual({ ok: true, commandCount: 0, result: ['undefined', 'undefined', 'undefined'], logs: [] });
    // Nor could the page's own storage have received anything from the worker.
    const opfs = await session.page.evaluate(async () => {
      const names: string[] = [];
      for await (const name of (await navigator.storage.getDirectory() as unknown as { keys(): AsyncIterable<string> }).keys()) names.push(name);
      return names;
    });
    expect(opfs).toEqual([]);
  });

  it('refuses a huge result within its time limit, cuts huge lines, and runs the next script', async () => {
    const huge = await run('return "x".repeat(2 ** 28)', 20_000);
    expect(huge).toEqual({ ok: false, message: 'スクリプトの結果が大きすぎます（1 MiB まで）', logs: [] });
    const lines = await run('const s = "y".repeat(2 ** 24); for (let i = 0; i < 200; i++) console.log(s); return 1', 20_000);
    expect(lines).toMatchObject({ ok: true, result: 1 });
    expect((lines as { logs: string[] }).logs).toEqual(Array(200).fill(`${'y'.repeat(2000)}…`));
    expect(await run('return 2')).toEqual({ ok: true, commandCount: 0, result: 2, logs: [] });
  });

  it('sends one reply only, and none too large even in the worker\'s name', async () => {
    const twice = await run(`
      const g = Function("return this")();
      g.postMessage({ ok: true, output: { commands: [], result: "first", logs: [] } });
      g.postMessage({ ok: true, output: { commands: [{ type: "deleteNodes", ids: [] }], result: "second", logs: [] } });
      return "third";`);
    expect(twice).toEqual({ ok: true, commandCount: 0, result: 'first', logs: [] });
    const forged = await run(`
      console.log("before");
      Function("return this")().postMessage({ ok: true, output: { commands: [], result: null, logs: [], pad: "x".repeat(2 ** 28) } });`, 20_000);
    expect(forged).toEqual({ ok: false, message: 'スクリプトの実行に失敗しました: スクリプトの出力が大きすぎます（16 MiB まで）', logs: ['before'] });
    const large = await run('console.log("a"); const s = "x".repeat(2 ** 21); for (let i = 0; i < 9; i++) vd.emit({ type: "renameDocument", name: s }); return 1', 20_000);
    expect(large).toEqual({ ok: false, message: 'スクリプトの出力が大きすぎます（16 MiB まで）', logs: ['a'] });
    const unsendable = await run('vd.emit({ type: "deleteNodes", ids: [], extra: () => 1 }); return 1');
    expect(unsendable).toMatchObject({ ok: false, logs: [] });
  });

  it.each([
    ['fetch by its plain name', 'fetch(url + "/plain-fetch")', true],
    ['fetch of the real global', 'g.fetch(url + "/fetch")', true],
    ['fetch from the real global\'s prototypes', 'let f; for (let o = g; o && !f; o = Object.getPrototypeOf(o)) f = Object.getOwnPropertyDescriptor(o, "fetch")?.value; f.call(g, url + "/proto-fetch")', true],
    ['XMLHttpRequest', 'const x = new g.XMLHttpRequest(); x.open("GET", url + "/xhr", false); x.send()', true],
    ['WebSocket', 'new g.WebSocket(url.replace("http", "ws") + "/ws")', true],
    ['EventSource', 'new g.EventSource(url + "/events")', true],
    ['importScripts', 'g.importScripts(url + "/import-scripts.js")', true],
    ['a nested Worker', 'new g.Worker(url + "/worker.js")', true],
    ['a SharedWorker', 'new g.SharedWorker(url + "/shared.js")', true],
    ['indexedDB', 'g.indexedDB.open("escape")', true],
    ['the cache storage', 'g.caches.open("escape")', true],
    ['a BroadcastChannel to the page', 'new g.BroadcastChannel("escape").postMessage(1)', true],
    ['dynamic import()', 'import(url + "/import.js").catch(() => {})', false],
    ['import() of a data: module', 'import("data:text/javascript,fetch(" + JSON.stringify(url + "/data") + ")").catch(() => {})', false],
    ['createImageBitmap of a URL', 'g.createImageBitmap(url + "/image.png").catch(() => {})', false],
    ['an OffscreenCanvas drawing a URL', 'new g.OffscreenCanvas(1, 1).getContext("2d").drawImage(url + "/canvas.png", 0, 0)', true],
    ['a font face from a URL', 'new g.FontFace("escape", "url(" + url + "/font.woff2)").load().catch(() => {})', false],
    ['WebTransport', 'new g.WebTransport(url.replace("http", "https") + "/transport").closed.catch(() => {})', false],
  ])('%s reaches nothing', async (_name, body, refusedAtOnce) => {
    const answer = await run(attempt(body));
    await settle();
    expect(hits).toEqual([]);
    expect(answer.ok).toBe(true);
    const outcome = (answer as { result: string }).result;
    if (refusedAtOnce) expect(outcome).toMatch(/^refused: /);
  });

  it('stops an endless loop at its time limit and still runs the next script', async () => {
    const stopped = await run('for (;;) {}', 100);
    expect(stopped).toEqual({ ok: false, message: 'スクリプトが 100ms で終わらなかったので止めました（無限ループなど）', logs: [] });
    expect(await run('return 1')).toEqual({ ok: true, commandCount: 0, result: 1, logs: [] });
  });

  it('refuses 10,001 commands, also when the script answers in the worker\'s name', async () => {
    const emitted = await run(`
      console.log("start");
      for (let i = 0; i < 10000; i++) vd.emit({ type: "deleteNodes", ids: [] });
      vd.emit({ type: "deleteNodes", ids: [] });`);
    expect(emitted).toEqual({ ok: false, message: 'コマンドが多すぎます（10000 個まで）', logs: ['start'] });
    const forged = await run(`
      const commands = Array.from({ length: 10001 }, () => ({ type: "deleteNodes", ids: [] }));
      Function("return this")().postMessage({ ok: true, output: { commands, result: null, logs: [] } });
      for (;;) {}`);
    expect(forged).toEqual({ ok: false, message: 'コマンドが多すぎます（10000 個まで）', logs: [] });
  });
});
