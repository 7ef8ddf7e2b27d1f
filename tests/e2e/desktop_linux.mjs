// The real window as a Linux user meets it, driven through WebKitWebDriver under Xvfb: every
// menu opened and photographed, no Mac key glyph or place named on any screen, Ctrl+wheel notches
// measured through the view's zoom, a tool key acting after a select was chosen, and the toast
// seen above a dialog and above the sequence preview.
// Usage (under xvfb-run): node desktop_linux.mjs BINARY RESULTS_DIR

import { execFileSync, execSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebDriver, checklist, freePort, privateProfile, readDoc, startProcess, waitFor } from './desktopKit.mjs';

const [binary, results] = process.argv.slice(2);
if (!binary || !results) {
  console.error('usage: desktop_linux.mjs BINARY RESULTS_DIR');
  process.exit(2);
}
mkdirSync(results, { recursive: true });

const ESCAPE = '\uE00C';
const CONTROL = '\uE009';
const REFUSAL = '背景の除去は macOS でだけ使えます';
const here = dirname(fileURLToPath(import.meta.url));
const profile = privateProfile('vd-linux-');
const { check, finish } = checklist();
const driverPort = await freePort();
const driver = startProcess('WebKitWebDriver', [`--port=${driverPort}`], profile.env);
const base = `http://127.0.0.1:${driverPort}`;
let session = null;

// The poster fixture with a sequence of its one artboard, so the preview can open.
const poster = JSON.parse(readFileSync(join(here, 'fixtures/poster.vdraw.json'), 'utf8'));
poster.sequences = [{ id: 'seq_poster', name: '掲示順', items: [{ artboardIds: [poster.artboardOrder[0]] }] }];
writeFileSync(join(profile.dataDir, 'poster.vdraw.json'), JSON.stringify(poster, null, 2));

// Every text a user can read: the visible text, tooltips, labels and placeholders; those naming
// another platform's keys or places are answered.
const FOREIGN_TEXTS = `
  const texts = [document.body.innerText];
  for (const element of document.querySelectorAll('[title], [aria-label], [placeholder]'))
    for (const name of ['title', 'aria-label', 'placeholder']) {
      const value = element.getAttribute(name);
      if (value) texts.push(value);
    }
  return texts.map((text) => text.split(arguments[0]).join('')).filter((text) => /[⌘⇧⌥]|Mac|Windows|Finder/.test(text)).map((text) => text.slice(0, 200));`;

// Width in canvas pixels of the white artboard seen along the canvas's middle row.
const ARTBOARD_WIDTH = `
  const canvas = document.querySelector('canvas.canvas');
  const row = canvas.getContext('2d').getImageData(0, Math.floor(canvas.height / 2), canvas.width, 1).data;
  let white = 0;
  for (let i = 0; i < row.length; i += 4) if (row[i] > 245 && row[i + 1] > 245 && row[i + 2] > 245) white++;
  return white;`;

// Whether the toast is the element seen at its own centre.
const TOAST_ON_TOP = `
  const toast = document.querySelector('.toast');
  if (!toast) return false;
  const box = toast.getBoundingClientRect();
  const seen = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
  return seen !== null && toast.contains(seen);`;

const screenshot = (name) => execFileSync('import', ['-window', 'root', join(results, name)]);
const press = (key) => session.chord([], key);
const foreign = () => session.script(FOREIGN_TEXTS, REFUSAL);

let ok = false;
try {
  await waitFor('the driver', () => fetch(`${base}/status`).then((r) => r.ok), 10_000);
  session = await WebDriver.open(base, binary, ['--automation', '--mcp-port', String(await freePort())]);
  const children = execSync(`ps -o pid=,comm= --ppid ${driver.child.pid}`).toString().trim().split('\n');
  check('the driver started the program', children.some((line) => line.includes('vantrel-draw')), children);

  await session.command('POST', '/window/rect', { x: 0, y: 0, width: 1280, height: 1000 });
  const card = await session.waitElement("//div[contains(@class, 'doc-card')][contains(., 'ポスター')]//button[contains(@class, 'doc-open')]");
  check('the home screen names no other platform', (await foreign()).length === 0, await foreign());
  await session.click(card);
  await session.waitElement("//canvas[contains(@class, 'canvas')]");
  await waitFor('the first drawing', () => session.script(ARTBOARD_WIDTH).then((n) => n > 0));

  // Every menu, its texts and a photograph; Escape closes it.
  const titles = await session.script("return [...document.querySelectorAll('.menubar-button')].map((b) => b.textContent);");
  check('five menus', titles.length === 5, titles);
  const shortcuts = {};
  for (const [index, title] of titles.entries()) {
    await session.click(await session.find(`//button[contains(@class, 'menubar-button')][normalize-space()='${title}']`));
    await session.waitElement("//div[@role='menu']");
    Object.assign(shortcuts, await session.script("return Object.fromEntries([...document.querySelectorAll('.menu-item')].filter((item) => item.querySelector('.menu-shortcut')).map((item) => [item.firstElementChild.textContent, item.querySelector('.menu-shortcut').textContent]));"));
    const texts = await foreign();
    check(`the menu ${title} names no other platform`, texts.length === 0, texts);
    await session.script('return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));');
    screenshot(`desktop-menu-${index + 1}.png`);
    await press(ESCAPE);
    await waitFor(`the menu ${title} to close`, () => session.script("return document.querySelector('[role=menu]') === null;"), 5_000);
  }
  const wanted = { 保存: 'Ctrl+S', 終了: 'Ctrl+Q', やり直す: 'Ctrl+Shift+Z', 切り抜きを解除: 'Ctrl+Alt+7', 削除: 'Delete' };
  check('the menus show Linux shortcut labels', Object.entries(wanted).every(([label, keys]) => shortcuts[label] === keys), shortcuts);
  await session.click(await session.find("//button[contains(@class, 'menubar-button')][normalize-space()='画像']"));
  const removal = await session.script("const b = [...document.querySelectorAll('.menu-item')].find((i) => i.textContent === '背景を消す'); return [b.disabled, b.title];");
  check('background removal is off with its reason', removal[0] === true && removal[1] === REFUSAL, removal);
  await press(ESCAPE);

  // Ctrl+wheel notches, measured through the drawn artboard's width. The driver's wheel carries no
  // modifiers, so each notch is taken as the engine delivers it and given again with Ctrl held.
  const canvasBox = await session.script("const r = document.querySelector('canvas.canvas').getBoundingClientRect(); return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };");
  let wheels = 0;
  const scroll = (deltaY) =>
    session.actions([{ type: 'wheel', id: `wheel-${++wheels}`, actions: [{ type: 'scroll', x: canvasBox.x, y: canvasBox.y, deltaX: 0, deltaY, duration: 0, origin: 'viewport' }] }]);
  const notch = async (deltaY) => {
    await session.script("window.__vdWheel = null; window.addEventListener('wheel', (e) => { window.__vdWheel = { deltaY: e.deltaY, deltaMode: e.deltaMode }; }, { capture: true, once: true });");
    await scroll(deltaY);
    const delivered = await waitFor('the wheel event', () => session.script('return window.__vdWheel;'), 5_000);
    // That plain wheel panned the view: the opposite one pans it back.
    await session.script("window.__vdWheel = null; window.addEventListener('wheel', (e) => { window.__vdWheel = { deltaY: e.deltaY }; }, { capture: true, once: true });");
    await scroll(-deltaY);
    await waitFor('the wheel back', () => session.script('return window.__vdWheel;'), 5_000);
    const before = await session.script(ARTBOARD_WIDTH);
    await session.script(
      "const [box, wheel] = arguments; document.querySelector('canvas.canvas').dispatchEvent(new WheelEvent('wheel', { ...wheel, ctrlKey: true, clientX: box.x, clientY: box.y, bubbles: true, cancelable: true }));",
      canvasBox,
      delivered,
    );
    const after = await waitFor('the zoom to change', () => session.script(ARTBOARD_WIDTH).then((n) => (n !== before ? n : undefined)), 5_000);
    return { factor: after / before, delivered };
  };
  const out = await notch(120);
  check('a notch down zooms out by a factor within [1/1.25, 1/1.1]', out.factor >= 1 / 1.25 - 0.01 && out.factor <= 1 / 1.1 + 0.01, out);
  const inward = await notch(-120);
  check('a notch up zooms in by a factor within [1.1, 1.25]', inward.factor >= 1.1 - 0.01 && inward.factor <= 1.25 + 0.01, inward);
  // The redraw after a zoom also draws in the engine's idle time, a feature this WebKitGTK leaves off unless asked.
  const idle = await session.script("return [typeof requestIdleCallback, typeof cancelIdleCallback];");
  check('the page has the engine\'s idle callbacks', idle[0] === 'function' && idle[1] === 'function', idle);

  // A select chosen with the pointer, then a tool key: the tool changes, the select does not.
  await session.click(await session.find("//div[contains(@class, 'layers-artboard-header')]"));
  const option = await session.waitElement("//select[@aria-label='状態']/option[2]");
  await session.click(option);
  const chosen = await session.script("return document.querySelector('select[aria-label=\"状態\"]').value;");
  await press('l');
  const afterKey = await session.script("return [document.querySelector('.toolbar .tool-button.active').getAttribute('aria-label'), document.querySelector('select[aria-label=\"状態\"]').value, document.activeElement.tagName];");
  check('after a select was chosen, L picks the ellipse tool and leaves the select', afterKey[0] === '楕円' && afterKey[1] === chosen && afterKey[2] !== 'SELECT', { chosen, afterKey });
  await press('v');

  // A width typed and left by clicking another node in the layers panel belongs to the first node.
  await session.click(await session.waitElement("//*[contains(@class, 'layer-row')][contains(., '長方形 1')]"));
  const widthField = await session.waitElement("//aside[contains(@class, 'side-panel')]//input[@aria-label='W']");
  await session.click(widthField);
  await session.chord([CONTROL], 'a');
  await session.type(widthField, '333');
  await session.click(await session.find("//*[contains(@class, 'layer-row')][contains(., '楕円形 1')]"));
  const saved = await waitFor('the typed width on disk', () => {
    const doc = readDoc(profile.dataDir, 'poster.vdraw.json');
    return doc && doc.nodes.n_rect01.width === 333 ? doc : undefined;
  }, 15_000).catch(() => readDoc(profile.dataDir, 'poster.vdraw.json'));
  check('a typed width is committed to its node when another node is clicked', saved?.nodes.n_rect01.width === 333 && saved?.nodes.n_circ01.width === 380, saved && [saved.nodes.n_rect01.width, saved.nodes.n_circ01.width]);

  // The preview, its export dialog over it, and an export that fails before any file dialog.
  await session.click(await session.find("//button[contains(@class, 'menubar-button')][normalize-space()='表示']"));
  await session.click(await session.waitElement("//button[@role='menuitem'][contains(., '並びをプレビュー')]"));
  await session.click(await session.waitElement("//div[contains(@class, 'preview-screen')]//button[contains(., '書き出す…')]"));
  await session.click(await session.waitElement("//div[@role='dialog'][@aria-labelledby='export-dialog-title']//button[normalize-space()='PNG']"));
  const width = await session.find("//input[@aria-label='幅 px']");
  await session.type(width, '99999');
  const texts = await foreign();
  check('the preview and the export dialog name no other platform', texts.length === 0, texts);
  await session.click(await session.find("//div[@role='dialog'][@aria-labelledby='export-dialog-title']//button[contains(., '書き出す…')]"));
  await waitFor('the error toast', () => session.script("return document.querySelector('.toast.error') !== null;"), 5_000);
  check('the toast is on top of the export dialog', await session.script(TOAST_ON_TOP));
  screenshot('desktop-toast-over-dialog.png');
  await press(ESCAPE);
  const layers = await session.script("return [document.querySelector('[aria-labelledby=export-dialog-title]') !== null, document.querySelector('.preview-screen') !== null, document.querySelector('.toast') !== null];");
  check('Escape closed the dialog and left the preview', layers[0] === false && layers[1] === true, layers);
  check('the toast is still shown, on top of the preview', layers[2] === true && (await session.script(TOAST_ON_TOP)), layers);
  screenshot('desktop-toast-over-preview.png');
  await press(ESCAPE);
  check('a second Escape closed the preview', await session.script("return document.querySelector('.preview-screen') === null;"));
  ok = finish('desktop Linux screens');
} catch (error) {
  console.error('desktop Linux screens: ' + (error instanceof Error ? error.stack : String(error)));
  ok = false;
} finally {
  if (!ok) writeFileSync(join(results, 'desktop-linux-driver.log'), driver.log());
  await session?.close().catch(() => undefined);
  await session?.delete().catch(() => undefined);
  await driver.stop();
  profile.remove();
}
process.exit(ok ? 0 : 1);
