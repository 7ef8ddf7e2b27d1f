// Saves never replace a version the program has not seen, on the real program under Xvfb driven by
// the MCP TypeScript SDK client (started through WebKitWebDriver, which reads what the window shows):
// - the open document's file replaced by rename (a sync client, another tool), then an edit: the
//   outside version stays and the edit goes to a "（競合コピー）" file, where the editing goes on,
//   and the window says so;
// - a touch or a chmod of the file alone makes no copy;
// - a document moved elsewhere and linked back stays a link, and its target holds the edit.
// Usage (under xvfb-run): node desktop_conflicts.mjs BINARY

import { chmodSync, mkdirSync, readFileSync, renameSync, symlinkSync, utimesSync, writeFileSync, lstatSync } from 'node:fs';
import { join } from 'node:path';
import { checklist, docFiles, privateProfile, readDoc, startDrivenDesktopMcp, toastText, waitFor } from './desktopKit.mjs';

const [binary] = process.argv.slice(2);
if (!binary) {
  console.error('usage: desktop_conflicts.mjs BINARY');
  process.exit(2);
}

const { check, finish } = checklist();
const textOf = (result) => result.content?.find((item) => item.type === 'text')?.text ?? '';
const json = (result) => JSON.parse(textOf(result));
const rect = (parentId, id, x0) => ({ type: 'createShape', parentId, id, shape: { type: 'rect', x: x0, y: 10, width: 8, height: 8, fill: '#336699', stroke: null } });
const has = (doc, id) => doc !== undefined && Object.prototype.hasOwnProperty.call(doc.nodes, id);

const profile = privateProfile('vd-desktop-conflicts-');
let started = null;
try {
  started = await startDrivenDesktopMcp(binary, profile);
  const call = (name, args = {}) => started.client.callTool({ name, arguments: args });
  const apply = async (command) => {
    const answer = json(await call('apply_commands', { commands: [command] }));
    if (answer.ok !== true) throw new Error('apply_commands: ' + JSON.stringify(answer));
  };
  const { dataDir } = profile;

  const created = json(await call('create_document', { name: '共有', width: 400, height: 300 }));
  const fileName = created.fileName;
  const layerId = json(await call('get_document')).artboards[0].layers[0].id;
  await apply(rect(layerId, 'first', 10));
  await waitFor('the first edit on disk', () => has(readDoc(dataDir, fileName), 'first'));

  // Another program replaces the file by rename with its own version.
  const outside = readDoc(dataDir, fileName);
  outside.note = 'outside';
  writeFileSync(join(dataDir, 'incoming.part'), JSON.stringify(outside));
  renameSync(join(dataDir, 'incoming.part'), join(dataDir, fileName));
  await apply(rect(layerId, 'mine', 30));
  const copyName = await waitFor('the copy', () => docFiles(dataDir).find((name) => name.includes('（競合コピー）') && has(readDoc(dataDir, name), 'mine')), 15_000);
  const copy = readDoc(dataDir, copyName);
  check('the edit went to a copy named after the document', copy.name === '共有（競合コピー）' && has(copy, 'first'), copy.name);
  check('the outside version stayed as it was', readDoc(dataDir, fileName).note === 'outside' && !has(readDoc(dataDir, fileName), 'mine'));
  check('the copy has an id of its own', copy.id !== outside.id, copy.id);
  const notice = '「共有」はほかのウィンドウかアプリで変更されていたため、上書きせず「共有（競合コピー）」として保存しました';
  let shown = '';
  await waitFor('the notice in the window', async () => (shown = await toastText(started.session)) === notice, 5_000).catch(() => undefined);
  check('the window shows the notice', shown === notice, shown);
  const listed = json(await call('list_documents')).documents;
  check('the open document is the copy', listed.find((d) => d.open)?.fileName === copyName, listed);

  // A touch and a chmod of the copy alone: the next edit is saved in place.
  const path = join(dataDir, copyName);
  utimesSync(path, new Date(2001, 0, 1), new Date(2001, 0, 1));
  chmodSync(path, 0o600);
  await apply(rect(layerId, 'after-touch', 50));
  await waitFor('the edit after a touch', () => has(readDoc(dataDir, copyName), 'after-touch'));
  check('a touch or chmod made no copy', docFiles(dataDir).filter((name) => name.includes('競合コピー')).length === 1, docFiles(dataDir));

  // The copy moved elsewhere and linked back: saves go through the link.
  const elsewhere = join(profile.root, 'elsewhere');
  mkdirSync(elsewhere);
  const target = join(elsewhere, 'real.json');
  renameSync(path, target);
  symlinkSync(target, path);
  await apply(rect(layerId, 'through-link', 70));
  await waitFor('the edit through the link', () => has(JSON.parse(readFileSync(target, 'utf8')), 'through-link'));
  check('a linked document stays a link', lstatSync(path).isSymbolicLink());
} catch (error) {
  check('ran to the end', false, error instanceof Error ? error.message : String(error));
  if (started) console.error(started.app.log());
} finally {
  await started?.client.close().catch(() => undefined);
  await started?.app.stop();
  profile.remove();
}

process.exit(finish('desktop conflicts') ? 0 : 1);
