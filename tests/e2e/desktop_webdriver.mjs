// The real program driven through WebKitWebDriver under Xvfb: a document made in the
// new-document dialog, a rectangle drawn with pointer actions, the title renamed, undo and redo
// from the keyboard, each checked in the autosaved file; two exports through the system's save
// dialog; a camera's picture placed through the open dialog and drawn as stored; navigation away
// refused; then an edit followed at once by closing the window must be on disk. Leaves a
// screenshot of the editor in the results folder.
// Usage (under xvfb-run): node desktop_webdriver.mjs BINARY RESULTS_DIR

import { execFileSync, execSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { KEY, WebDriver, checklist, docFiles, freePort, nodesOf, privateProfile, readDoc, sleep, startProcess, waitFor, x } from './desktopKit.mjs';

const [binary, results] = process.argv.slice(2);
if (!binary || !results) {
  console.error('usage: desktop_webdriver.mjs BINARY RESULTS_DIR');
  process.exit(2);
}
mkdirSync(results, { recursive: true });

const NAME = 'ドライバー図';
const RENAMED = 'リネーム済み';
const profile = privateProfile('vd-webdriver-');
const { check, finish } = checklist();
const driverPort = await freePort();
const driver = startProcess('WebKitWebDriver', [`--port=${driverPort}`], profile.env);
const base = `http://127.0.0.1:${driverPort}`;
let session = null;
let appPid = null;

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

/** The canvas's box and the view the editor fits a new artboard into (0.9 of the canvas). */
async function fittedView(artboard) {
  const box = await session.script("const r = document.querySelector('canvas.canvas').getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height };");
  const zoom = 0.9 * Math.min(box.width / artboard.width, box.height / artboard.height);
  const cx = artboard.x + artboard.width / 2;
  const cy = artboard.y + artboard.height / 2;
  return { zoom, screen: (x, y) => [box.x + box.width / 2 + (x - cx) * zoom, box.y + box.height / 2 + (y - cy) * zoom] };
}

/** The one document file and its content; autosave renames the file with the document. */
function stored() {
  const files = docFiles(profile.dataDir);
  const doc = files.length === 1 ? readDoc(profile.dataDir, files[0]) : undefined;
  return doc && { file: files[0], doc };
}

const docWhere = (what, test) => waitFor(what, () => {
  const found = stored();
  return found && test(found.doc, found.file) ? found.doc : undefined;
}, 15_000);

// The colour of the canvas at a point of the window, as [r, g, b, a].
const CANVAS_PIXEL = `const canvas = document.querySelector('canvas.canvas'); const box = canvas.getBoundingClientRect();
  const x = Math.round((arguments[0] - box.x) * canvas.width / box.width), y = Math.round((arguments[1] - box.y) * canvas.height / box.height);
  return Array.from(canvas.getContext('2d').getImageData(x, y, 1, 1).data);`;

/** The JPEG with an EXIF block (big-endian) whose one entry is the orientation, put right after its start. */
function withOrientation(jpeg, orientation) {
  const tiff = Buffer.from([0x4d, 0x4d, 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0, 0, 0, 0, 0]);
  const body = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
  const segment = Buffer.concat([Buffer.from([0xff, 0xe1, (body.length + 2) >> 8, (body.length + 2) & 0xff]), body]);
  return Buffer.concat([jpeg.subarray(0, 2), segment, jpeg.subarray(2)]);
}

let ok = false;
try {
  await waitFor('the driver', () => fetch(`${base}/status`).then((r) => r.ok), 10_000);
  const mcpPort = await freePort();
  session = await WebDriver.open(base, binary, ['--automation', '--mcp-port', String(mcpPort)]);
  const children = execSync(`ps -o pid=,comm= --ppid ${driver.child.pid}`).toString().trim().split('\n');
  appPid = Number(children.find((line) => line.includes('vantrel-draw'))?.trim().split(/\s+/)[0]);
  check('the driver started the program', appPid > 0, children);

  // The home screen's new-document dialog.
  await session.click(await session.waitElement("//button[contains(., '新規作成')]"));
  const nameField = await session.waitElement("//div[@role='dialog']//input[@type='text']");
  await session.clear(nameField);
  await session.type(nameField, NAME);
  await session.click(await session.find("//div[@role='dialog']//button[contains(., 'スクエア')]"));
  await session.click(await session.find("//div[@role='dialog']//button[normalize-space()='作成']"));
  await session.waitElement("//canvas[contains(@class, 'canvas')]");
  let doc = await docWhere('the new document on disk', () => true);
  check('the dialog made one document under the typed name', stored().file === `${NAME}.vdraw.json` && doc.name === NAME, docFiles(profile.dataDir));
  const artboard = doc.artboards[doc.artboardOrder[0]];
  check('its artboard has the square preset size', artboard.width === 1080 && artboard.height === 1080, artboard);

  // A rectangle dragged out with the rectangle tool, once the canvas has taken its size.
  await waitFor('the canvas at its size', () => session.script(
    "const c = document.querySelector('canvas.canvas'); const r = c.getBoundingClientRect(); return r.width > 0 && c.width === Math.round(r.width * devicePixelRatio);"), 15_000);
  const view = await fittedView(artboard);
  await session.click(await session.find("//button[@aria-label='長方形']"));
  await session.drag(view.screen(100, 100), view.screen(400, 300));
  doc = await docWhere('the rectangle on disk', (d) => nodesOf(d, 'rect').length === 1);
  const [rect] = nodesOf(doc, 'rect');
  const tolerance = 3 / view.zoom;
  check('the rectangle lies where it was dragged', [rect.x - 100, rect.y - 100, rect.width - 300, rect.height - 200].every((d) => Math.abs(d) < tolerance), rect);

  // The title field renames the document on Enter.
  const title = await session.find("//input[@aria-label='ドキュメント名']");
  await session.click(title);
  await session.chord([KEY.control], 'a');
  await session.type(title, RENAMED + KEY.enter);
  doc = await docWhere('the new name on disk', (d, file) => d.name === RENAMED && file === `${RENAMED}.vdraw.json`);
  check('the title renamed the document and its file', nodesOf(doc, 'rect').length === 1);

  // Undo twice, redo twice: the name, then the rectangle, and back.
  await session.chord([KEY.control], 'z');
  await session.chord([KEY.control], 'z');
  doc = await docWhere('both undos on disk', (d) => d.name === NAME && nodesOf(d, 'rect').length === 0);
  check('Ctrl+Z undid the rename and the rectangle', doc.name === NAME && nodesOf(doc, 'rect').length === 0);
  await session.chord([KEY.control, KEY.shift], 'z');
  await session.chord([KEY.control, KEY.shift], 'z');
  doc = await docWhere('both redos on disk', (d) => d.name === RENAMED && nodesOf(d, 'rect').length === 1);
  check('Ctrl+Shift+Z redid both', doc.name === RENAMED && nodesOf(doc, 'rect')[0].id === rect.id);

  // Two exports through the system's save dialog, typed as a user does: the second dialog opens
  // in the folder the first one wrote to, so a plain name lands beside the first file.
  const exportDir = mkdtempSync(join(tmpdir(), 'vd-exported-'));
  const exportThrough = async (typed) => {
    const mappedBefore = x.mapped().length;
    await session.click(await session.waitElement("//button[contains(., '書き出し…')]"));
    await session.click(await session.waitElement("//button[normalize-space()='書き出す…']"));
    await waitFor('the save dialog', () => x.mapped().length > mappedBefore, 15_000);
    // The dialog lies over the window's top left corner; the pointer on it gives it the keyboard.
    // Keys sent before it takes them are lost, so the selection of its proposed name is asked
    // for until the name shows selected.
    x.dropPrimary();
    await waitFor('the save dialog to take the keyboard', () => {
      x.click(30, 26);
      x.keys('Control_L+a');
      return x.primary() !== '';
    }, 15_000, 250);
    x.type(typed);
    x.keys('Return');
  };
  await exportThrough(join(exportDir, 'first.png'));
  const first = await waitFor('the first export', () => existsSync(join(exportDir, 'first.png')), 10_000).catch(() => false);
  await waitFor('the export dialog to close', () => session.script("return document.querySelector('.modal') === null;"), 10_000).catch(() => undefined);
  await exportThrough('second.png');
  const second = await waitFor('the second export', () => existsSync(join(exportDir, 'second.png')), 10_000).catch(() => false);
  check('an export through the save dialog writes the typed path', first);
  check('the next save dialog opens in that folder: a plain name lands beside the first file', second, readdirSync(exportDir));
  rmSync(exportDir, { recursive: true, force: true });

  // A camera's picture: named in capitals, stored on its side with an EXIF orientation that asks
  // viewers to turn it, and carrying a colour profile (one that swaps red and green). The open
  // dialog must show it whatever the case of its extension (the location completes "IMG" to its
  // whole name only when the dialog shows it), and the canvas must draw it as stored, as every
  // export does: its blue band on the left, not on top, and red where it is red.
  const pictures = mkdtempSync(join(tmpdir(), 'vd-pictures-'));
  const photo = join(pictures, 'IMG_0001.JPG');
  execFileSync('convert', ['-size', '200x100', 'xc:#ff0000', '-fill', '#0000ff', '-draw', 'rectangle 0,0 49,99', '-quality', '95',
    '-profile', '/usr/share/color/icc/colord/SwappedRedAndGreen.icc', photo]);
  writeFileSync(photo, withOrientation(readFileSync(photo), 6));
  const mappedBefore = x.mapped().length;
  await session.click(await session.waitElement("//button[contains(., '画像を配置…')]"));
  const dialogShown = () => x.mapped().length > mappedBefore;
  await waitFor('the open dialog', dialogShown, 15_000, 100);
  // The location completes the typed start to the whole name, selecting the part it added, once
  // the dialog has taken the keys and listed the folder; until it has, the name is typed again.
  x.dropPrimary();
  await waitFor('the location to complete IMG to IMG_0001.JPG', async () => {
    x.click(30, 26);
    x.keys('Control_L+l');
    x.keys('Control_L+a');
    x.type(join(pictures, 'IMG'));
    if (await waitFor('the completion', () => x.primary().endsWith('0001.JPG'), 3_000, 100).catch(() => false)) return true;
    // A dialog that opened on its recent files (the exports above are) completes the name without
    // selecting what it added: the whole field, selected from its end, tells.
    x.keys('End');
    x.keys('Shift_L+Home');
    return waitFor('the completed name', () => x.primary().endsWith('/IMG_0001.JPG'), 1_000, 100).catch(() => false);
  }, 30_000, 100);
  x.keys('Return');
  doc = await docWhere('the picture placed', (d) => nodesOf(d, 'image').length === 1).catch(() => undefined);
  if (dialogShown()) x.keys('Escape');
  check('the open dialog shows a camera\'s IMG_0001.JPG: the picture is placed', doc !== undefined, readdirSync(pictures));
  rmSync(pictures, { recursive: true, force: true });
  if (doc) {
    const [picture] = nodesOf(doc, 'image');
    const colour = async (fx, fy) => {
      const [sx, sy] = view.screen(picture.x + picture.width * fx, picture.y + picture.height * fy);
      return (await session.script(CANVAS_PIXEL, sx, sy)).slice(0, 3).map((v) => (v > 128 ? 1 : 0)).join('');
    };
    // The picture is drawn once its pixels are decoded: wait for the expected colours, bounded.
    let left = '';
    let top = '';
    await waitFor('the picture drawn on the canvas', async () => {
      left = await colour(0.12, 0.6);
      top = await colour(0.7, 0.12);
      return left === '001' && top === '100';
    }, 10_000, 100).catch(() => undefined);
    check('the canvas draws the picture as stored: blue on the left, red (not green) on top', picture.width === 200 && picture.height === 100 && left === '001' && top === '100',
      { size: [picture.width, picture.height], left, top });
  }

  // The page stays the app: a file (what a file dropped on the window asks for), another site
  // and a new window are refused, and the document stays open.
  const page = await session.script('return location.href;');
  for (const target of ['file:///etc/hostname', 'https://example.invalid/']) {
    await session.script('location.assign(arguments[0]); return null;', target);
    // A refusal leaves nothing to wait for: once the page has drawn two frames after asking (it
    // has run past the request), the delay is the time a navigation would have to show.
    await session.script('return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));').catch(() => undefined);
    await sleep(1000);
  }
  const popup = await session.script("return window.open('vd://app/', '_blank') === null;");
  const where = await session.script("return { href: location.href, canvas: document.querySelector('canvas.canvas') !== null };");
  const windows = await session.command('GET', '/window/handles');
  check('navigation away and new windows are refused; the document stays open', where.href === page && where.canvas && popup && windows.length === 1, { page, where, popup, windows });

  // The screenshot after the page has drawn its next frames.
  await session.script('return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));');
  execFileSync('import', ['-window', 'root', join(results, 'desktop-editor.png')]);

  // An edit, then the window closed at once: the page saves before the window goes.
  await session.chord([KEY.control], 'a');
  await session.chord([], '\uE014'); // right arrow: nudge the selection
  await session.close().catch(() => undefined);
  await waitFor('the program to end', () => !alive(appPid), 15_000, 50);
  const moved = stored()?.doc.nodes[rect.id];
  check('the edit made just before the close is on disk', moved && moved.x > rect.x, moved);
  ok = finish('desktop WebDriver');
} catch (error) {
  console.error('desktop WebDriver: ' + (error instanceof Error ? error.stack : String(error)));
  ok = false;
} finally {
  if (!ok) writeFileSync(join(results, 'desktop-webdriver-driver.log'), driver.log());
  await session?.delete().catch(() => undefined);
  await driver.stop();
  if (appPid && alive(appPid)) process.kill(appPid, 'SIGKILL');
  profile.remove();
}
process.exit(ok ? 0 : 1);
