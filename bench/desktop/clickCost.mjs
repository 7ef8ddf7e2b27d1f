// What a click that selects, and a user's ordinary operations, cost in the real window as the
// document grows: the program started through WebKitWebDriver (a test-hook build, for
// --automation), a document of N rectangles made through its MCP endpoint, then pointer and key
// events dispatched in the page and timed there to the next frame (a click's handlers alone as
// well: they run within dispatchEvent). The operations: a drag, a nudge, undo and redo, a marquee,
// nudging and deleting what it selected, undoing that, select all, nudging all, undoing it,
// Escape. The builds given are measured in turn at each size. Never fails on timings.
// Usage (under xvfb-run): node clickCost.mjs BINARY_A [BINARY_B] [SIZES, e.g. 100,20000]

import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { Client } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js';
import { StreamableHTTPClientTransport } from '../../ui/node_modules/@modelcontextprotocol/sdk/dist/esm/client/streamableHttp.js';
import { WebDriver, freePort, privateProfile, sleep, startProcess, waitFor } from '../../tests/e2e/desktopKit.mjs';

const args = process.argv.slice(2);
const sizesArg = args.length > 0 && /^[\d,]+$/.test(args[args.length - 1]) ? args.pop() : '100,5000,20000';
const binaries = args;
if (binaries.length < 1 || binaries.length > 2) {
  console.error('usage: clickCost.mjs BINARY_A [BINARY_B] [SIZES]');
  process.exit(2);
}
const SIZES = sizesArg.split(',').map(Number);
const CLICKS = 15;
// Between operations, so that each one's save has ended before the next.
const OPERATION_GAP_MS = 2500;

// Clicks spread over the middle of the canvas; each answers [handled, to the next frame] in ms.
const CLICK = `
  const canvas = document.querySelector('canvas.canvas');
  const box = canvas.getBoundingClientRect();
  const i = arguments[0];
  const x = box.x + box.width * (0.3 + (0.4 * ((i * 37) % 10)) / 10);
  const y = box.y + box.height * (0.2 + (0.6 * ((i * 53) % 10)) / 10);
  const init = { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0, buttons: 1, pointerId: 1, pointerType: 'mouse', isPrimary: true };
  const start = performance.now();
  canvas.dispatchEvent(new PointerEvent('pointerdown', init));
  canvas.dispatchEvent(new PointerEvent('pointerup', { ...init, buttons: 0 }));
  const handled = performance.now() - start;
  return new Promise((done) => requestAnimationFrame(() => done([handled, performance.now() - start])));`;

// One operation by pointer or keys; answers the ms to the frame after it.
const OPERATION = `
  const [kind, key, modifiers] = arguments;
  const canvas = document.querySelector('canvas.canvas');
  const box = canvas.getBoundingClientRect();
  const at = (fx, fy, buttons) => ({ bubbles: true, cancelable: true, clientX: box.x + box.width * fx, clientY: box.y + box.height * fy, button: 0, buttons, pointerId: 1, pointerType: 'mouse', isPrimary: true });
  const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
  const start = performance.now();
  return (async () => {
    if (kind === 'drag' || kind === 'marquee') {
      const [x, y, dx, dy] = kind === 'drag' ? [0.5, 0.5, 0.01, 0.005] : [0.02, 0.02, 0.03, 0.03];
      canvas.dispatchEvent(new PointerEvent('pointerdown', at(x, y, 1)));
      for (let i = 1; i <= 10; i++) {
        canvas.dispatchEvent(new PointerEvent('pointermove', at(x + i * dx, y + i * dy, 1)));
        await frame();
      }
      canvas.dispatchEvent(new PointerEvent('pointerup', at(x + 10 * dx, y + 10 * dy, 0)));
    } else {
      const init = { key, bubbles: true, cancelable: true, ...modifiers };
      window.dispatchEvent(new KeyboardEvent('keydown', init));
      window.dispatchEvent(new KeyboardEvent('keyup', init));
    }
    await frame();
    return performance.now() - start;
  })();`;

const OPERATIONS = [
  ['drag a shape', 'drag'],
  ['nudge it', 'key', 'ArrowRight'],
  ['undo', 'key', 'z', { ctrlKey: true }],
  ['redo', 'key', 'z', { ctrlKey: true, shiftKey: true }],
  ['marquee', 'marquee'],
  ['nudge what it selected', 'key', 'ArrowDown'],
  ['delete it', 'key', 'Delete'],
  ['undo the delete', 'key', 'z', { ctrlKey: true }],
  ['select all', 'key', 'a', { ctrlKey: true }],
  ['nudge all', 'key', 'ArrowRight'],
  ['undo the nudge', 'key', 'z', { ctrlKey: true }],
  ['Escape', 'key', 'Escape'],
];

async function measure(binary, size) {
  const profile = privateProfile('vd-bench-click-');
  const driverPort = await freePort();
  const driver = startProcess('WebKitWebDriver', [`--port=${driverPort}`], profile.env);
  const base = `http://127.0.0.1:${driverPort}`;
  let session = null;
  const client = new Client({ name: 'vd-bench-click', version: '1.0.0' });
  try {
    await waitFor('the driver', () => fetch(`${base}/status`).then((r) => r.ok), 10_000);
    const mcpPort = await freePort();
    session = await WebDriver.open(base, binary, ['--automation', '--mcp-port', String(mcpPort)]);
    const tokenFile = join(profile.configDir, 'mcp-token');
    const token = await waitFor('the MCP token', () => existsSync(tokenFile) && readFileSync(tokenFile, 'utf8').trim());
    const url = new URL(`http://127.0.0.1:${mcpPort}/mcp`);
    await waitFor('the MCP endpoint', async () => {
      await client.connect(new StreamableHTTPClientTransport(url, { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
      return true;
    });
    await waitFor('the tools', async () => (await client.listTools()).tools.length > 0);
    const call = async (name, args = {}) => JSON.parse((await client.callTool({ name, arguments: args }, undefined, { timeout: 300_000 })).content[0].text);
    await call('create_document', { name: 'bench', width: 2000, height: Math.max(100, Math.ceil(size / 100) * 20) });
    const layerId = (await call('get_document')).artboards[0].layers[0].id;
    const shapes = Array.from({ length: size }, (_, i) => ({
      type: 'createShape',
      parentId: layerId,
      shape: { type: 'rect', x: (i % 100) * 20, y: Math.floor(i / 100) * 20, width: 14, height: 14, fill: '#4A90D9', stroke: null },
    }));
    if ((await call('apply_commands', { commands: shapes })).ok !== true) throw new Error('the shapes were not created');
    // The first save of the shapes and the canvas's first buffer end before timing.
    await sleep(4000);
    const clicks = [];
    for (let i = 0; i < CLICKS; i++) clicks.push(await session.script(CLICK, i));
    const operations = [];
    for (const [, kind, key, modifiers] of OPERATIONS) {
      await sleep(OPERATION_GAP_MS);
      operations.push(await session.script(OPERATION, kind, key ?? null, modifiers ?? {}));
    }
    return { clicks, operations };
  } finally {
    await client.close().catch(() => {});
    await session?.delete().catch(() => {});
    await driver.stop();
    profile.remove();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const lines = [];
const say = (line) => {
  console.log(line);
  lines.push(line);
};
say(`A click on a rectangle of the canvas, ${CLICKS} clicks per size and build, timed in the page: the handlers (hit test, selection, panels) / to the next frame (ms); then each operation to the frame after it (ms)`);
binaries.forEach((binary, i) => say(`${'AB'[i]}: ${binary}`));
for (const size of SIZES) {
  const row = [];
  const operations = [];
  for (const [i, binary] of binaries.entries()) {
    const { clicks, operations: times } = await measure(binary, size);
    row.push(`${'AB'[i]} first ${clicks[0][0].toFixed(0)}, then median ${median(clicks.slice(1).map((c) => c[0])).toFixed(0)} / ${median(clicks.slice(1).map((c) => c[1])).toFixed(0)}`);
    operations.push(times);
  }
  say(`${String(size).padStart(6)} shapes, click: ${row.join(' | ')}`);
  for (const [j, [name]] of OPERATIONS.entries()) say(`${''.padStart(6)}   ${name.padEnd(24)} ${operations.map((times, i) => `${'AB'[i]} ${times[j].toFixed(0).padStart(5)}`).join('  ')}`);
}
say(`${new Date().toISOString()}  ${cpus().length} CPUs  load ${loadavg().map((v) => v.toFixed(2)).join(' ')}`);
if (process.env.VD_CLICK_COST_OUT) writeFileSync(process.env.VD_CLICK_COST_OUT, `${lines.join('\n')}\n`);
