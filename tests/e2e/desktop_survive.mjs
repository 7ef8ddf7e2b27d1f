// Work is not lost on the real program under Xvfb, driven by the MCP TypeScript SDK client and
// by X input as a user gives it:
// - killed outright in the middle of quick edits, the file holds every edit older than about a second;
// - its page process killed, waiting tool calls are answered at once, tools work again soon and
//   the document is as it was; killed again and again, the window gives up and says so;
// - a right click, F5 or Ctrl+R neither opens a menu window nor reloads the page;
// - the agent's edits land in the file it opened, also when another file has the same id;
// - Ctrl+Q ends the program with the last edit on disk;
// - so does SIGTERM sent to it (kill, a process manager); sent to its page process too, as a
//   shutdown does, it still ends cleanly with the saved file intact;
// - closed while an agent keeps editing, every change the agent was told was done is on disk, and
//   those asked for during the close are refused as changing nothing;
// - when the last edits cannot be saved, Ctrl+Q asks before losing them: "閉じない" keeps the
//   window past the close's time limit and a later Ctrl+Q saves them; "保存せずに閉じる" closes;
//   SIGTERM does not wait for the question.
// Usage (under xvfb-run): node desktop_survive.mjs BINARY [RESULTS_DIR] (the question is photographed there)

import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, renameSync, symlinkSync, unlinkSync } from 'node:fs';
import { join } from 'node:path';
import { checklist, pageProcesses, privateProfile, readDoc, sleep, startDesktopMcp, waitFor, x } from './desktopKit.mjs';

const [binary, results] = process.argv.slice(2);
if (!binary) {
  console.error('usage: desktop_survive.mjs BINARY [RESULTS_DIR]');
  process.exit(2);
}

const PAGE_STOPPED = 'アプリの表示が止まりました。少し待ってからもう一度呼んでください';
// Autosave may lose about a second of edits plus one save; the margin covers a save that was
// running when the edit came and the next one.
const MAY_LOSE_MS = 1800;

const { check, finish } = checklist();
const textOf = (result) => result.content?.find((item) => item.type === 'text')?.text ?? '';
const json = (result) => JSON.parse(textOf(result));
/** Whether get_document's answer shows the node. */
const shows = (result, id) => !result.isError && new RegExp(`"id":\\s*"${id}"`).test(textOf(result));
const rect = (parentId, id, x0) => ({ type: 'createShape', parentId, id, shape: { type: 'rect', x: x0, y: 10, width: 8, height: 8, fill: '#336699', stroke: null } });

/** Whether the process is there (a zombie counts until its parent reaps it). */
function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** Starts the program on a fresh profile, runs `body`, and always ends both. */
async function withProgram(label, body, extraArgs = []) {
  const profile = privateProfile('vd-desktop-survive-');
  let started = null;
  try {
    started = await startDesktopMcp(binary, profile, extraArgs);
    const { client } = started;
    const call = (name, args = {}) => client.callTool({ name, arguments: args });
    await body({ call, app: started.app, profile });
  } catch (error) {
    check(`${label}: ran to the end`, false, error instanceof Error ? error.message : String(error));
    if (started) console.error(started.app.log());
  } finally {
    await started?.client.close().catch(() => undefined);
    await started?.app.stop();
    profile.remove();
  }
}

/**
 * Returns once the program has handled the X input sent before: a tool call goes through the
 * window's loop and the page, and the loop takes the queued input on its way.
 */
async function caughtUp(call) {
  await call('list_documents');
}

/** A new open document; answers its file name and first layer. */
async function newDocument(call, name) {
  const created = json(await call('create_document', { name, width: 400, height: 300 }));
  if (created.ok !== true || created.opened !== true) throw new Error('create_document: ' + JSON.stringify(created));
  const layerId = json(await call('get_document')).artboards[0].layers[0].id;
  return { fileName: created.fileName, layerId };
}

async function apply(call, command) {
  const answer = json(await call('apply_commands', { commands: [command] }));
  if (answer.ok !== true) throw new Error('apply_commands: ' + JSON.stringify(answer));
}

await withProgram('kill -9 while editing', async ({ call, app, profile }) => {
  const { fileName, layerId } = await newDocument(call, '連続編集');
  const acked = [];
  const end = Date.now() + 5000;
  for (let i = 0; Date.now() < end; i++) {
    const next = Date.now() + 150;
    await apply(call, rect(layerId, `e${i}`, i % 300));
    acked.push({ id: `e${i}`, at: Date.now() });
    if (Date.now() < end) await sleep(Math.max(0, next - Date.now()));
  }
  app.child.kill('SIGKILL');
  const killedAt = Date.now();
  await app.exited;
  const doc = readDoc(profile.dataDir, fileName);
  const due = acked.filter((edit) => edit.at < killedAt - MAY_LOSE_MS);
  const missing = due.filter((edit) => !doc?.nodes?.[edit.id]).map((edit) => edit.id);
  check('quick edits: the file is whole after kill -9', doc !== undefined);
  // How much work the kill took: the oldest acknowledged edit not on disk, measured back from the kill.
  const lost = acked.filter((edit) => !doc?.nodes?.[edit.id]);
  const lostSpan = lost.length ? `${killedAt - lost[0].at} ms` : 'nothing';
  check(`quick edits: every edit older than ${MAY_LOSE_MS} ms is on disk (${due.length} of ${acked.length} due; lost: ${lost.length} edits, ${lostSpan})`, due.length >= 5 && missing.length === 0,
    { missing: missing.slice(0, 10), count: missing.length });
});

await withProgram('page process', async ({ call, app, profile }) => {
  const { fileName, layerId } = await newDocument(call, '表示');
  await apply(call, rect(layerId, 'kept', 20));
  await waitFor('the shape on disk', () => readDoc(profile.dataDir, fileName)?.nodes?.kept, 15_000);

  // Browser chrome: a right click opens no window of the web view's own; reload keys do nothing.
  for (const [where, px, py] of [['the canvas', 450, 330], ['the top bar', 400, 12]]) {
    const before = new Set(x.mapped());
    x.click(px, py, 3);
    await caughtUp(call);
    // Nothing must appear: the click has been taken, the delay is the time a menu would have to map.
    await sleep(800);
    const opened = x.mapped().filter((id) => !before.has(id));
    check(`a right click on ${where} maps no new window`, opened.length === 0, opened);
    if (opened.length) x.keys('Escape');
  }
  for (const combo of ['F5', 'Control_L+r', 'Control_L+Shift_L+r', 'Alt_L+Left']) x.keys(combo);
  await caughtUp(call);
  // Nothing must happen: the keys have been taken, the delay is the time a reload would have to start.
  await sleep(1500);
  const still = await call('get_document');
  check('F5, Ctrl+R, Ctrl+Shift+R and Alt+Left leave the document open', shows(still, 'kept'), textOf(still).slice(0, 200));

  // A call waits on a page that cannot answer; the page process then dies.
  const pages = pageProcesses(app.child.pid);
  check('the program has a page process', pages.length > 0, pages);
  for (const pid of pages) process.kill(pid, 'SIGSTOP');
  const waiting = call('get_document');
  // The call is to be waiting when the page dies. Nothing outside shows it arrived; a call that
  // comes after the death gets the same notice, so this delay only makes the waiting case the
  // likely one and cannot fail the check.
  await sleep(500);
  for (const pid of pages) process.kill(pid, 'SIGKILL');
  const pageKilledAt = Date.now();
  const answer = await Promise.race([waiting, sleep(20_000).then(() => null)]);
  const answeredAfter = Date.now() - pageKilledAt;
  check(`the call waiting on the dead page is answered at once with the notice (${answeredAfter} ms after the kill)`, answer !== null && answer.isError === true && textOf(answer).includes(PAGE_STOPPED),
    answer && textOf(answer));

  const back = await waitFor('tools to answer again', async () => {
    const listed = await call('list_documents');
    return listed.isError ? undefined : listed;
  }, 15_000, 250).catch(() => null);
  check(`tools answer again within 15 s (${Date.now() - pageKilledAt} ms after the kill)`, back !== null);
  check('the program and its window are still there', app.child.exitCode === null && app.child.signalCode === null);
  check('the file still holds the document', readDoc(profile.dataDir, fileName)?.nodes?.kept !== undefined);
  const reopened = await waitFor('the document open again', async () => {
    return shows(await call('get_document'), 'kept') || undefined;
  }, 10_000, 250).catch(() => false);
  check('the document is open again with its shape', reopened);

  // A page that keeps dying is not loaded without end: after three loads in a minute the window
  // gives up, says so, answers tool calls at once and still closes.
  const killed = new Set(pages);
  for (let round = 2; round <= 4; round++) {
    // Each new page is killed once it answers: a process killed while it is still starting can
    // take the whole program with it inside the web engine.
    await waitFor('the page to answer', async () => !(await call('list_documents')).isError, 30_000, 250);
    const fresh = pageProcesses(app.child.pid).filter((pid) => !killed.has(pid));
    for (const pid of fresh) {
      killed.add(pid);
      process.kill(pid, 'SIGKILL');
    }
  }
  // Nothing must load again: once the program has reaped the fourth page, the delay is the time
  // a new page would have to start.
  await waitFor('the killed pages to be gone', () => pageProcesses(app.child.pid).every((pid) => killed.has(pid)) && [...killed].every((pid) => !alive(pid)), 15_000).catch(() => undefined);
  await sleep(3000);
  check('after the fourth death in a minute no page is loaded again', pageProcesses(app.child.pid).filter((pid) => !killed.has(pid)).length === 0);
  const refused = await Promise.race([call('list_documents'), sleep(10_000).then(() => null)]);
  check('a tool call then gets the notice at once', refused !== null && refused.isError === true && textOf(refused).includes(PAGE_STOPPED), refused && textOf(refused));
  x.click(450, 330);
  x.keys('Control_L+q');
  check('the window without a page still closes on Ctrl+Q', (await Promise.race([app.exited, sleep(15_000).then(() => null)])) !== null);
});

await withProgram('file opened and Ctrl+Q', async ({ call, app, profile }) => {
  // A copy made in a file manager has the same id as its original.
  const { fileName } = await newDocument(call, '原本');
  await waitFor('the original on disk', () => readDoc(profile.dataDir, fileName), 15_000);
  copyFileSync(join(profile.dataDir, fileName), join(profile.dataDir, 'コピー.vdraw.json'));
  const opened = json(await call('open_document', { fileName: 'コピー.vdraw.json' }));
  check('open_document of the copy opens the copy', opened.ok === true && opened.fileName === 'コピー.vdraw.json' && opened.alreadyOpen === false, opened);
  const layerId = json(await call('get_document')).artboards[0].layers[0].id;
  await apply(call, rect(layerId, 'landed', 30));
  const inCopy = await waitFor('the edit in the copy', () => readDoc(profile.dataDir, 'コピー.vdraw.json')?.nodes?.landed, 10_000).catch(() => undefined);
  check('the edit lands in the file opened', inCopy !== undefined);
  check('the original is left as it was', readDoc(profile.dataDir, fileName)?.nodes?.landed === undefined);

  const last = await newDocument(call, '終了');
  await apply(call, rect(last.layerId, 'last', 40));
  // The pointer rests on the window, so it has the keyboard.
  x.click(450, 330);
  await caughtUp(call);
  await apply(call, rect(last.layerId, 'latest', 50));
  x.keys('Control_L+q');
  const ended = await Promise.race([app.exited, sleep(15_000).then(() => null)]);
  check('Ctrl+Q ends the program', ended !== null);
  check('the edit made just before Ctrl+Q is on disk', ended !== null && readDoc(profile.dataDir, last.fileName)?.nodes?.latest !== undefined);
});

await withProgram('SIGTERM', async ({ call, app, profile }) => {
  const { fileName, layerId } = await newDocument(call, '終了の合図');
  await apply(call, rect(layerId, 'latest', 30));
  app.child.kill('SIGTERM');
  const ended = await Promise.race([app.exited, sleep(15_000).then(() => null)]);
  check('SIGTERM ends the program by closing its window', ended !== null && ended.code === 0, ended);
  check('the edit made just before SIGTERM is on disk', ended !== null && readDoc(profile.dataDir, fileName)?.nodes?.latest !== undefined);
});

await withProgram('SIGTERM while the agent edits', async ({ call, app, profile }) => {
  // The agent keeps editing while the window closes: whatever it was told was done is on disk.
  const { fileName, layerId } = await newDocument(call, '編集中の終了');
  await waitFor('the document on disk', () => readDoc(profile.dataDir, fileName), 15_000);
  const done = [];
  const refused = [];
  let closed = false;
  const agent = (async () => {
    for (let i = 0; !closed; i++) {
      let answer;
      try {
        answer = await call('apply_commands', { commands: [rect(layerId, `c${i}`, i % 300)] });
      } catch {
        return; // the program is gone
      }
      if (!answer.isError && json(answer).ok === true) done.push(`c${i}`);
      else refused.push(textOf(answer));
    }
  })();
  // The close comes while the agent is at work: after its first few changes were done.
  await waitFor('the agent\'s first changes', () => done.length >= 3, 15_000).catch(() => undefined);
  app.child.kill('SIGTERM');
  const ended = await Promise.race([app.exited, sleep(15_000).then(() => null)]);
  closed = true;
  await Promise.race([agent, sleep(5_000)]);
  const nodes = readDoc(profile.dataDir, fileName)?.nodes ?? {};
  const lost = done.filter((id) => nodes[id] === undefined);
  check('the window closed while the agent was editing', ended !== null && done.length > 0, { ended, done: done.length });
  check('every change the agent was told was done is on disk', lost.length === 0, { lost, done: done.length });
  check('a change asked for during the close is refused as nothing changed', refused.every((text) => text.includes('アプリを閉じているところです') && text.includes('何も変更されていません')), refused);
});

await withProgram('SIGTERM to every process', async ({ call, app, profile }) => {
  // As a shutdown sends it: the page process ends while the window waits for its saves.
  const { fileName, layerId } = await newDocument(call, '一斉終了');
  await apply(call, rect(layerId, 'kept', 20));
  await waitFor('the shape on disk', () => readDoc(profile.dataDir, fileName)?.nodes?.kept, 15_000);
  for (const pid of [app.child.pid, ...pageProcesses(app.child.pid)]) process.kill(pid, 'SIGTERM');
  const ended = await Promise.race([app.exited, sleep(15_000).then(() => null)]);
  check('SIGTERM to the program and its page together ends it without a crash', ended !== null && ended.code === 0, ended);
  check('the file still holds the document', readDoc(profile.dataDir, fileName)?.nodes?.kept !== undefined);
});

const QUESTION = '保存されていない変更';

/**
 * A document whose saves fail from now on, with an edit made after that: its file is moved aside
 * and a link into a missing folder stands in its place. `restore` puts the file back.
 */
async function unsavableEdit(call, profile, name) {
  const { fileName, layerId } = await newDocument(call, name);
  await waitFor('the document on disk', () => readDoc(profile.dataDir, fileName), 15_000);
  const file = join(profile.dataDir, fileName);
  const asideName = `aside-${fileName}`;
  renameSync(file, join(profile.root, asideName));
  symlinkSync(join(profile.root, 'no-such-folder', fileName), file);
  await apply(call, rect(layerId, 'unsaved', 30));
  // The pointer rests on the window, so it has the keyboard.
  x.click(450, 330);
  await caughtUp(call);
  const restore = () => {
    unlinkSync(file);
    renameSync(join(profile.root, asideName), file);
  };
  return { fileName, asideName, restore };
}

/** Clicks one of the question's two buttons: "閉じない" on the left, "保存せずに閉じる" on the right. */
function answer(size, button) {
  x.click(Math.round(size.width * (button === 'keep' ? 0.25 : 0.75)), size.height - 16, 1, QUESTION);
}

await withProgram('a failed save, then Ctrl+Q', async ({ call, app, profile }) => {
  const { fileName, restore } = await unsavableEdit(call, profile, '保存できない');
  x.keys('Control_L+q');
  const asked = Date.now();
  const size = await waitFor('the question', () => x.size(QUESTION), 10_000).catch(() => null);
  check('Ctrl+Q with an edit that cannot be saved asks before closing', size !== null);
  if (size && results) {
    mkdirSync(results, { recursive: true });
    execFileSync('import', ['-window', 'root', join(results, 'desktop-unsaved-question.png')]);
  }
  // The program must not close: with the question shown, the delay runs past the close's 5 s limit.
  await sleep(Math.max(0, asked + 6500 - Date.now()));
  check('the window waits for the answer beyond the close\'s 5 s limit', app.child.exitCode === null && app.child.signalCode === null);
  if (size) answer(size, 'keep');
  const gone = await waitFor('the question to go', () => x.size(QUESTION) === null, 5_000).catch(() => false);
  // The program must not close: the question is gone, the delay is the time a close would take to show.
  await sleep(500);
  check('"閉じない" keeps the program and its window', gone && app.child.exitCode === null && x.size('Vantrel Draw') !== null);
  restore();
  x.click(450, 330);
  await caughtUp(call);
  x.keys('Control_L+q');
  const ended = await Promise.race([app.exited, sleep(15_000).then(() => null)]);
  check('once saving works again, Ctrl+Q saves the kept edit and closes', ended !== null && readDoc(profile.dataDir, fileName)?.nodes?.unsaved !== undefined, ended);
});

await withProgram('a failed save, then closing without it', async ({ call, app, profile }) => {
  const { asideName } = await unsavableEdit(call, profile, '保存せずに');
  x.keys('Control_L+q');
  const size = await waitFor('the question', () => x.size(QUESTION), 10_000).catch(() => null);
  if (size) answer(size, 'close');
  const ended = await Promise.race([app.exited, sleep(10_000).then(() => null)]);
  check('"保存せずに閉じる" closes the program', size !== null && ended !== null && ended.code === 0, ended);
  const doc = readDoc(profile.root, asideName);
  check('the file keeps its last saved content', doc !== undefined && doc.nodes.unsaved === undefined);
});

await withProgram('a failed save, then SIGTERM', async ({ call, app, profile }) => {
  await unsavableEdit(call, profile, '保存できない合図');
  app.child.kill('SIGTERM');
  const sent = Date.now();
  const ended = await Promise.race([app.exited, sleep(15_000).then(() => null)]);
  check(`SIGTERM does not wait for a question about unsaved edits (ended after ${Date.now() - sent} ms)`, ended !== null && ended.code === 0 && Date.now() - sent < 7000, ended);
});

process.exit(finish('desktop survive') ? 0 : 1);
