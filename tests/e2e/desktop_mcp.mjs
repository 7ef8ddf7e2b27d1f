// The MCP TypeScript SDK client against the real program under Xvfb (the product's bridge in
// WebKitGTK answers the tools): a document created by a call made as soon as the endpoint
// answers, while the window is still starting; shapes applied, a snapshot decoded, an undo,
// and the autosaved file holding the result with the permissions its owner gave it; then, for a
// Japanese user whose numbers are written with a decimal comma, a PDF and a PNG exported by the
// agent drawn where the shape is.
// Usage (under xvfb-run): node desktop_mcp.mjs BINARY

import { execFileSync } from 'node:child_process';
import { chmodSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { checklist, commaLocale, decodePng, nodesOf, privateProfile, readDoc, startDesktopMcp, waitFor } from './desktopKit.mjs';

const [binary] = process.argv.slice(2);
if (!binary) {
  console.error('usage: desktop_mcp.mjs BINARY');
  process.exit(2);
}

// A tool's JSON answer; an error text (not JSON) comes back as { answered: text } for the checks to show.
const json = (result) => {
  const text = result.content.find((item) => item.type === 'text').text;
  try {
    return JSON.parse(text);
  } catch {
    return { answered: text };
  }
};

/**
 * Starts the program in a private profile (with `env` added), runs `body` with the tool caller, the
 * profile and a check list, and stops it; true when every check passed.
 */
async function scenario(label, env, body, start = {}) {
  const profile = privateProfile('vd-desktop-mcp-');
  const { check, finish } = checklist();
  let started = null;
  try {
    Object.assign(profile.env, env(profile));
    started = await startDesktopMcp(binary, profile, start.args ?? [], start);
    const { client } = started;
    const call = (name, args = {}) => client.callTool({ name, arguments: args });
    await body(call, profile, check, client);
    return finish(label);
  } catch (error) {
    console.error(`${label}: ` + (error instanceof Error ? error.stack : String(error)));
    if (started) console.error(started.app.log());
    return false;
  } finally {
    await started?.client.close().catch(() => undefined);
    await started?.app.stop();
    profile.remove();
  }
}

const agent = await scenario('desktop MCP', () => ({}), async (call, profile, check, client) => {
  // The agent calls as soon as it has connected, while the window may still be starting.
  const toolsBefore = (await client.listTools()).tools.length;
  const created = json(await call('create_document', { name: 'エージェント', width: 400, height: 300 }));
  check('create_document, called at once, opened a new document', created.ok === true && created.opened === true && created.fileName === 'エージェント.vdraw.json', { created, toolsBefore });
  const layerId = json(await call('get_document')).artboards[0].layers[0].id;
  // Made private by its owner: the autosaves below must keep it so.
  chmodSync(join(profile.dataDir, created.fileName), 0o600);

  const shapes = [
    { type: 'createShape', parentId: layerId, id: 'red', shape: { type: 'rect', x: 0, y: 0, width: 200, height: 300, fill: '#FF0000', stroke: null } },
    { type: 'createShape', parentId: layerId, id: 'blue', shape: { type: 'ellipse', x: 250, y: 100, width: 100, height: 100, fill: '#0000FF', stroke: null } },
  ];
  const answers = [];
  for (const command of shapes) answers.push(json(await call('apply_commands', { commands: [command] })));
  check('apply_commands created both shapes, one call each', answers.every((a, i) => a.ok === true && a.createdIds[0] === shapes[i].id), answers);

  const snapshot = await call('get_snapshot');
  const png = decodePng(Buffer.from(snapshot.content[0].data, 'base64'));
  const pixel = (x, y) => Array.from(png.data.subarray((y * png.width + x) * 4, (y * png.width + x) * 4 + 4)).join(',');
  check('the snapshot is the 400x300 artboard', png.width === 400 && png.height === 300, [png.width, png.height]);
  check('the snapshot shows red, blue and the white artboard', pixel(100, 150) === '255,0,0,255' && pixel(300, 150) === '0,0,255,255' && pixel(225, 20) === '255,255,255,255',
    [pixel(100, 150), pixel(300, 150), pixel(225, 20)]);

  const undone = json(await call('undo'));
  check('undo took back the last change', undone.ok === true && undone.canRedo === true, undone);
  const doc = await waitFor('the undo on disk', () => {
    const d = readDoc(profile.dataDir, created.fileName);
    return d && d.nodes.red && !d.nodes.blue ? d : undefined;
  }, 15_000);
  check('the autosaved file holds the red rectangle without the ellipse', nodesOf(doc, 'rect').length === 1 && nodesOf(doc, 'ellipse').length === 0);
  const mode = statSync(join(profile.dataDir, created.fileName)).mode & 0o777;
  check('the saves kept the private file private', mode === 0o600, mode.toString(8));
}, { tools: false });

// GTK takes the user's locale at start; every number the core writes must still use a point.
const comma = await scenario('desktop MCP, decimal comma locale', (profile) => commaLocale(join(profile.root, 'locales')), async (call, profile, check) => {
  json(await call('create_document', { name: '小数', width: 400, height: 300 }));
  const layerId = json(await call('get_document')).artboards[0].layers[0].id;
  const ellipse = { type: 'ellipse', x: 10.5, y: 20.25, width: 100.5, height: 50.75, fill: '#FF0000', stroke: null };
  json(await call('apply_commands', { commands: [{ type: 'createShape', parentId: layerId, id: 'e', shape: ellipse }] }));

  const pdf = json(await call('export_file', { format: 'pdf', fileName: 'comma', colorMode: 'rgb' }));
  check('export_file wrote the PDF', pdf.ok === true, pdf);
  const bytes = readFileSync(pdf.path);
  const media = /\/MediaBox \[([^\]]*)\]/.exec(bytes.toString('latin1'))?.[1];
  check('the page box is written with points, not commas', media === '0 0 300 225', media);
  // qpdf's status is 0 only without errors and warnings.
  let checked = null;
  try {
    execFileSync('qpdf', ['--check', pdf.path], { stdio: 'pipe' });
  } catch (error) {
    checked = String(error.stdout) + String(error.stderr);
  }
  check('qpdf finds nothing wrong in the PDF', checked === null, checked);
  // 72 dpi: one pixel per point, a unit being 0.75 pt.
  const page = decodePng(execFileSync('pdftoppm', ['-r', '72', '-singlefile', '-png', pdf.path]));
  const at = (png, x, y) => Array.from(png.data.subarray((y * png.width + x) * 4, (y * png.width + x) * 4 + 3)).join(',');
  const inside = [Math.round((ellipse.x + ellipse.width / 2) * 0.75), Math.round((ellipse.y + ellipse.height / 2) * 0.75)];
  check('the PDF draws the ellipse where it is, on the white artboard',
    page.width === 300 && page.height === 225 && at(page, ...inside) === '255,0,0' && at(page, 150, 150) === '255,255,255',
    [page.width, page.height, at(page, ...inside), at(page, 150, 150)]);

  const png = json(await call('export_file', { format: 'png', fileName: 'comma' }));
  const picture = decodePng(readFileSync(png.path));
  check('the PNG draws the ellipse where it is', at(picture, 61, 46) === '255,0,0' && at(picture, 200, 200) === '255,255,255', [at(picture, 61, 46), at(picture, 200, 200)]);
});
// What the agent is told in the real window when a script logs too much, and when the app is too
// busy to answer within the reply wait (shortened here; the product waits 30 s).
const told = await scenario('desktop MCP, texts for the agent', () => ({}), async (call, profile, check) => {
  json(await call('create_document', { name: 'ログ', width: 100, height: 100 }));
  const logged = json(await call('run_script', { code: 'for (let i = 0; i < 20000; i++) console.log(i);' }));
  check('20,000 log lines come back as 200 entries, the last saying how many were left out',
    logged.logs?.length === 200 && logged.logs[198] === '198' && logged.logs[199] === '（ほかに 19801 行を省略しました）', logged.logs?.slice(-2) ?? logged);
  const busy = await call('run_script', { code: 'const end = Date.now() + 4000; while (Date.now() < end) {}', timeoutMs: 10_000 });
  const said = busy.content.find((item) => item.type === 'text')?.text ?? '';
  check('a call past the reply wait gets the not-answered text',
    busy.isError === true && said.includes('アプリが 30 秒以内に答えられませんでした（処理に時間がかかっているか、アプリが止まっています）'), said);
}, { args: ['--mcp-timeout-ms', '1500'] });
process.exit(agent && comma && told ? 0 : 1);
