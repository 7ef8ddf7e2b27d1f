import { describe, expect, it } from 'vitest';
import { artboard, layer, makeDocument, rect, sampleDocument } from '../document/testFixtures';
import { storedDocument } from './runScriptInWorker';
import { ScriptError } from './scriptError';
import { runScriptInSandbox } from './scriptSandbox';

// a1 at (0, 0) with l1 > r1 (0,0 10×10), g1 > r2; a2 at (500, 40) with l2 > rect_s1 at (5, 6).
function twoArtboards() {
  const base = sampleDocument();
  return makeDocument(
    [artboard('a1', ['l1']), artboard('a2', ['l2'], { x: 500, y: 40 })],
    [...base.nodes.values(), layer('l2', 'a2', ['rect_s1']), rect('rect_s1', 'l2', { x: 5, y: 6 }), rect('stray', 'nowhere')],
  );
}

const run = (code: string) => runScriptInSandbox(code, storedDocument(twoArtboards()));

function failure(code: string): ScriptError {
  try {
    run(code);
  } catch (error) {
    if (error instanceof ScriptError) return error;
    throw error;
  }
  throw new Error('the script did not fail');
}

describe('runScriptInSandbox', () => {
  it.each([
    ['a number', 'return 42', 42],
    ['nothing', 'vd.doc.name;', null],
    ['undefined', 'return undefined', null],
    ['a Date as its JSON text', 'return new Date(0)', '1970-01-01T00:00:00.000Z'],
    ['a function as its source', 'return function f() { return 1 }', 'function f() { return 1 }'],
    ['a cycle as its text form', 'const o = {}; o.self = o; return o', '[object Object]'],
    ['a BigInt as its text form', 'return 12n', '12'],
    ['an object without toString', 'return Object.create(null)', {}],
    ['nested data through JSON', 'return { a: [1, undefined, "x"], b: undefined }', { a: [1, null, 'x'] }],
  ])('answers %s', (_name, code, result) => {
    expect(run(code)).toEqual({ commands: [], result, logs: [] });
  });

  it('hands out ids no node, artboard or earlier call has', () => {
    const ids = run('return [vd.id(), vd.id(), vd.id("rect"), vd.id("rect"), vd.id("a"), vd.id("a")]').result;
    expect(ids).toEqual(['node_s1', 'node_s2', 'rect_s2', 'rect_s3', 'a_s1', 'a_s2']);
    const withArtboard = runScriptInSandbox('return vd.id("x")', storedDocument(makeDocument([artboard('x_s1', [])], [])));
    expect(withArtboard.result).toBe('x_s2');
  });

  it('measures nodes and finds them in the copy', () => {
    const { result } = run(`return {
      local: vd.bounds("rect_s1"), world: vd.worldBounds("rect_s1"), artboard: vd.artboardOf("r2"),
      unknown: [vd.bounds("nope"), vd.worldBounds("a1"), vd.bounds(7)],
      rects: vd.find((node) => node.type === "rect" && node.x === 0).map((node) => node.id),
    }`);
    expect(result).toEqual({
      local: { x: 5, y: 6, width: 10, height: 10 },
      world: { x: 505, y: 46, width: 10, height: 10 },
      artboard: 'a1',
      unknown: [null, null, null],
      rects: ['r1', 'r2', 'stray'],
    });
  });

  it.each([
    ['an unknown id', 'vd.artboardOf("nope")', 'スクリプトの実行に失敗しました: ノード "nope" が見つかりません'],
    ['a node without a layer', 'vd.artboardOf("stray")', 'スクリプトの実行に失敗しました: "stray" がどのレイヤーにも属していません'],
  ])('fails artboardOf of %s with the command error', (_name, code, message) => {
    expect(failure(code).message).toBe(message);
  });

  it('keeps the document copy frozen all the way down', () => {
    for (const write of ['vd.doc.name = "x"', 'vd.doc.artboards.a1.name = "x"', 'vd.doc.nodes.r1.fill = "#000"', 'vd.doc.artboardOrder.push("z")']) {
      expect(failure(write).message).toMatch(/^スクリプトの実行に失敗しました: (Cannot assign|Cannot add property)/);
    }
    const original = twoArtboards();
    runScriptInSandbox('try { vd.doc.name = "x" } catch {}', storedDocument(original));
    expect(original.name).toBe('テスト');
  });

  it('emits up to 10,000 commands and refuses a call that would pass the limit whole', () => {
    const full = run('vd.emit(...Array.from({ length: 9999 }, (_, i) => ({ i }))); vd.emit({ last: true });');
    expect(full.commands).toHaveLength(10_000);
    expect(full.commands.at(-1)).toEqual({ last: true });

    const over = failure('console.log("before"); vd.emit(...Array.from({ length: 10000 }, () => ({}))); vd.emit({});');
    expect(over).toMatchObject({ message: 'コマンドが多すぎます（10000 個まで）', logs: ['before'] });

    const caught = run('vd.emit(...Array(9999).fill({})); try { vd.emit({}, {}); } catch (e) { console.log(e.message); } return 0;');
    expect(caught.commands).toHaveLength(9999);
    expect(caught.logs).toEqual(['コマンドが多すぎます（10000 個まで）']);
  });

  it('hides the worker globals by their plain names', () => {
    const names = ['fetch', 'XMLHttpRequest', 'WebSocket', 'EventSource', 'importScripts', 'postMessage', 'close', 'self', 'globalThis', 'window', 'document'];
    const { result } = run(`return [${names.map((name) => `typeof ${name}`).join(', ')}, typeof this]`);
    expect(result).toEqual(Array(names.length + 1).fill('undefined'));
  });

  it.each([
    ['exactly 200 lines: all kept', 200, [...Array(200).keys()].map(String)],
    ['201 lines: 199 kept and the note of 2 left out', 201, [...[...Array(199).keys()].map(String), '（ほかに 2 行を省略しました）']],
    ['20,000 lines: 199 kept and the note of the rest', 20_000, [...[...Array(199).keys()].map(String), '（ほかに 19801 行を省略しました）']],
  ])('collects console lines, 200 entries at most: %s', (_name, count, logs) => {
    expect(run(`for (let i = 0; i < ${count}; i++) console.log(i)`).logs).toEqual(logs);
    // A failing run keeps the same entries.
    expect(failure(`for (let i = 0; i < ${count}; i++) console.log(i); throw "x"`).logs).toEqual(logs);
  });

  it('collects console values as JSON or text', () => {

    const o = 'const o = {}; o.o = o;';
    const { logs } = run(`${o} console.log("a", { b: 1 }); console.info(undefined, null, "s", [1]); console.warn(o, 2n, () => 1); console.error();`);
    expect(logs).toEqual(['a {"b":1}', ' null s [1]', '[object Object] 2 ', '']);
  });

  it.each([
    ['console.debug', 'console.log("x"); console.debug("y")', /^スクリプトの実行に失敗しました: console\.debug is not a function$/, ['x']],
    ['a thrown text', 'console.log("x"); throw "boom"', /^スクリプトの実行に失敗しました: boom$/, ['x']],
    ['a syntax error from await', 'await 1', /^スクリプトの実行に失敗しました: .+/, []],
    ['a returned promise', 'vd.emit({}); console.log("x"); return Promise.resolve(1)', /^スクリプトは同期で書いてください（await・Promise は使えません）$/, ['x']],
    ['an async body', 'return (async () => 1)()', /^スクリプトは同期で書いてください/, []],
    ['a thenable', 'return { then() {} }', /^スクリプトは同期で書いてください/, []],
  ])('fails %s with the lines so far', (_name, code, message, logs) => {
    const error = failure(code);
    expect(error.message).toMatch(message);
    expect(error.logs).toEqual(logs);
  });

  it.each([
    ['a line of exactly 2,000 characters whole', 'console.log("x".repeat(2000))', 'x'.repeat(2000)],
    ['a longer line after 2,000 characters', 'console.log("x".repeat(2 ** 26))', `${'x'.repeat(2000)}…`],
    ['a line of several values where it passes the limit', 'console.log("a", "b".repeat(3000), "c")', `a ${'b'.repeat(1998)}…`],
    ['a large object\'s JSON', 'console.log({ k: "v".repeat(5000) })', `{"k":"${'v'.repeat(1994)}…`],
    ['without splitting a character of two halves', 'console.log("x".repeat(1999) + "😀")', `${'x'.repeat(1999)}…`],
  ])('cuts %s', (_name, code, line) => {
    expect(run(code).logs).toEqual([line]);
  });

  it.each([
    ['a text just within 1 MiB as JSON', `return "x".repeat(${1024 * 1024 - 2})`, true],
    ['a text one byte over', `return "x".repeat(${1024 * 1024 - 1})`, false],
    ['a text of 2^28 characters', 'return "x".repeat(2 ** 28)', false],
    ['a text under 1 MiB in characters but over it in UTF-8', 'return "あ".repeat(400000)', false],
    ['a list of many small items', 'return Array.from({ length: 300000 }, () => "abc")', false],
    ['a huge text form', 'const f = new Function("return 1;" + " ".repeat(2 ** 21)); f.toJSON = undefined; return f', false],
  ])('limits the result: %s', (_name, code, fits) => {
    if (fits) {
      expect(run(code).result).toHaveLength(1024 * 1024 - 2);
      return;
    }
    const error = failure(`console.log("before"); ${code}`);
    expect([error.message, error.logs]).toEqual(['スクリプトの結果が大きすぎます（1 MiB まで）', ['before']]);
  });

  it('cuts a huge error message', () => {
    const error = failure('throw new Error("e".repeat(2 ** 24))');
    expect(error.message).toBe(`スクリプトの実行に失敗しました: ${'e'.repeat(2000)}…`);
  });

  it('treats ids such as __proto__ as data', () => {
    const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['__proto__']), rect('__proto__', 'l1', { x: 3 })]);
    const { result } = runScriptInSandbox('return [vd.bounds("__proto__").x, vd.find(() => true).length, vd.id("__proto__")]', storedDocument(doc));
    expect(result).toEqual([3, 2, '__proto___s1']);
  });
});
