// Saves on a full disk, on the real program under Xvfb driven by the MCP TypeScript SDK client
// (started through WebKitWebDriver, which reads what the window shows): the documents folder on a
// small tmpfs (mounted here when running as root; skipped otherwise) is filled, three edits are
// made and the window says "保存エラー", the space is freed, and the edits reach the disk within
// the back-off without any new change while the window returns to "保存済み".
// Usage (under xvfb-run): node desktop_full_disk.mjs BINARY

import { execFileSync } from 'node:child_process';
import { closeSync, openSync, unlinkSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { checklist, privateProfile, readDoc, saveStatusText, startDrivenDesktopMcp, waitFor } from './desktopKit.mjs';

const [binary] = process.argv.slice(2);
if (!binary) {
  console.error('usage: desktop_full_disk.mjs BINARY');
  process.exit(2);
}

const { check, finish } = checklist();
const textOf = (result) => result.content?.find((item) => item.type === 'text')?.text ?? '';
const json = (result) => JSON.parse(textOf(result));
const rect = (parentId, id, x0) => ({ type: 'createShape', parentId, id, shape: { type: 'rect', x: x0, y: 10, width: 8, height: 8, fill: '#336699', stroke: null } });
const has = (doc, id) => doc !== undefined && Object.prototype.hasOwnProperty.call(doc.nodes, id);

const profile = privateProfile('vd-desktop-full-');
try {
  execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=4m', 'tmpfs', profile.dataDir], { stdio: 'pipe' });
} catch {
  console.log('desktop full disk: skipped (mounting a tmpfs needs root)');
  profile.remove();
  process.exit(0);
}

// Fills the file system with one file until it is full; answers the file's path.
function fill(folder) {
  const path = join(folder, 'filler');
  const fd = openSync(path, 'w');
  const block = Buffer.alloc(64 * 1024, 120);
  try {
    for (;;) writeSync(fd, block);
  } catch {
    // ENOSPC: full
  }
  try {
    for (;;) writeSync(fd, block.subarray(0, 1));
  } catch {
    // the last bytes
  }
  closeSync(fd);
  return path;
}

let started = null;
try {
  started = await startDrivenDesktopMcp(binary, profile);
  const call = (name, args = {}) => started.client.callTool({ name, arguments: args });
  const apply = async (command) => {
    const answer = json(await call('apply_commands', { commands: [command] }));
    if (answer.ok !== true) throw new Error('apply_commands: ' + JSON.stringify(answer));
  };
  const { dataDir } = profile;
  const created = json(await call('create_document', { name: '満杯', width: 400, height: 300 }));
  const fileName = created.fileName;
  const layerId = json(await call('get_document')).artboards[0].layers[0].id;
  await apply(rect(layerId, 'before', 5));
  await waitFor('the edit before the disk is full', () => has(readDoc(dataDir, fileName), 'before'));

  const filler = fill(dataDir);
  for (const [i, id] of ['full-1', 'full-2', 'full-3'].entries()) await apply(rect(layerId, id, 20 + i * 10));
  // The first save fails and the window says so; past its first try again (2 s later by the
  // retry schedule, the delay here), the old file is intact and holds none of them.
  let status = '';
  await waitFor('the error status', async () => (status = await saveStatusText(started.session)) === '保存エラー', 15_000).catch(() => undefined);
  await new Promise((resume) => setTimeout(resume, 2500));
  const during = readDoc(dataDir, fileName);
  check('the old file stays intact while the disk is full', has(during, 'before') && !has(during, 'full-1'));
  status = await saveStatusText(started.session);
  check('the window says "保存エラー" while the disk is full', status === '保存エラー', status);

  unlinkSync(filler);
  const freed = Date.now();
  // The back-off's longest pause is 30 s; one save more.
  await waitFor('the edits after the space is freed', () => ['full-1', 'full-2', 'full-3'].every((id) => has(readDoc(dataDir, fileName), id)), 40_000, 200);
  check('the edits reached the disk without a new change', true);
  console.log(`edits on disk ${Date.now() - freed} ms after the space was freed`);
  await waitFor('the saved status', async () => (status = await saveStatusText(started.session)) === '保存済み', 5_000).catch(() => undefined);
  check('the window returns to "保存済み"', status === '保存済み', status);
} catch (error) {
  check('ran to the end', false, error instanceof Error ? error.message : String(error));
  if (started) console.error(started.app.log());
} finally {
  await started?.client.close().catch(() => undefined);
  await started?.app.stop();
  try {
    execFileSync('umount', [profile.dataDir], { stdio: 'pipe' });
  } catch {
    // left for the profile's removal to report
  }
  profile.remove();
}

process.exit(finish('desktop full disk') ? 0 : 1);
