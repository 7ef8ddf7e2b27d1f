// Two windows of the real program on one documents and config folder (a user starting it twice),
// each driven by its own MCP client on its own port, edit the same document: the file keeps the
// first saver's version and the other's goes to a "（競合コピー）" file, which the other window
// states (read through WebKitWebDriver, which starts both); then both save over and over at once,
// and no edit that either was told was done is lost.
// Usage (under xvfb-run): node desktop_two_windows.mjs BINARY

import { checklist, docFiles, privateProfile, readDoc, startDrivenDesktopMcp, toastText, waitFor } from './desktopKit.mjs';

const [binary] = process.argv.slice(2);
if (!binary) {
  console.error('usage: desktop_two_windows.mjs BINARY');
  process.exit(2);
}

const { check, finish } = checklist();
const textOf = (result) => result.content?.find((item) => item.type === 'text')?.text ?? '';
const json = (result) => JSON.parse(textOf(result));
const rect = (parentId, id, x0) => ({ type: 'createShape', parentId, id, shape: { type: 'rect', x: x0, y: 10, width: 8, height: 8, fill: '#336699', stroke: null } });
const has = (doc, id) => doc !== undefined && Object.prototype.hasOwnProperty.call(doc.nodes, id);

const profile = privateProfile('vd-desktop-two-');
const windows = [];
try {
  for (let i = 0; i < 2; i++) windows.push(await startDrivenDesktopMcp(binary, profile));
  const [one, two] = windows.map((started) => (name, args = {}) => started.client.callTool({ name, arguments: args }));
  const apply = async (call, command) => {
    const answer = json(await call('apply_commands', { commands: [command] }));
    if (answer.ok !== true) throw new Error('apply_commands: ' + JSON.stringify(answer));
  };
  const { dataDir } = profile;

  const created = json(await one('create_document', { name: '二つの窓', width: 400, height: 300 }));
  const fileName = created.fileName;
  const layerId = json(await one('get_document')).artboards[0].layers[0].id;
  await waitFor('the new file', () => readDoc(dataDir, fileName));
  const opened = json(await two('open_document', { fileName }));
  check('the second window opened the document', opened.ok === true, opened);

  await apply(one, rect(layerId, 'from-one', 10));
  await waitFor('the first window saved', () => has(readDoc(dataDir, fileName), 'from-one'));
  await apply(two, rect(layerId, 'from-two', 30));
  const copyName = await waitFor('the copy', () => docFiles(dataDir).find((name) => name.includes('（競合コピー）') && has(readDoc(dataDir, name), 'from-two')));
  check('one file holds the first window\'s shapes', has(readDoc(dataDir, fileName), 'from-one') && !has(readDoc(dataDir, fileName), 'from-two'));
  check('the copy holds the second window\'s', readDoc(dataDir, copyName).name === '二つの窓（競合コピー）');
  const notice = '「二つの窓」はほかのウィンドウかアプリで変更されていたため、上書きせず「二つの窓（競合コピー）」として保存しました';
  let shown = '';
  await waitFor('the notice in the second window', async () => (shown = await toastText(windows[1].session)) === notice, 5_000).catch(() => undefined);
  check('the second window shows the notice', shown === notice, shown);

  // Both windows on one file again, saving at once: the second opens the first's file anew.
  json(await two('open_document', { fileName }));
  const acked = [];
  for (let i = 0; i < 20; i++) {
    await Promise.all([
      apply(one, rect(layerId, `one-${i}`, i)).then(() => acked.push(`one-${i}`)),
      apply(two, rect(layerId, `two-${i}`, i)).then(() => acked.push(`two-${i}`)),
    ]);
  }
  const everywhere = () => docFiles(dataDir).map((name) => readDoc(dataDir, name)).filter(Boolean);
  const lost = await waitFor('every acknowledged edit on disk', () => {
    const docs = everywhere();
    const missing = acked.filter((id) => !docs.some((doc) => has(doc, id)));
    return missing.length === 0 ? [] : null;
  }, 20_000).catch(() => acked.filter((id) => !everywhere().some((doc) => has(doc, id))));
  check('nothing was lost in a loop of saves from both windows', lost.length === 0, lost);
} catch (error) {
  check('ran to the end', false, error instanceof Error ? error.message : String(error));
  for (const started of windows) console.error(started.app.log());
} finally {
  for (const started of windows) {
    await started.client.close().catch(() => undefined);
    await started.app.stop();
  }
  profile.remove();
}

process.exit(finish('desktop two windows') ? 0 : 1);
