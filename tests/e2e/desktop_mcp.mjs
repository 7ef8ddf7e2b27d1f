// The MCP TypeScript SDK client against the real program under Xvfb (the product's bridge in
// WebKitGTK answers the tools): a document created, shapes applied, a snapshot decoded, an undo,
// and the autosaved file holding the result.
// Usage (under xvfb-run): node desktop_mcp.mjs BINARY

import { checklist, decodePng, nodesOf, privateProfile, readDoc, startDesktopMcp, waitFor } from './desktopKit.mjs';

const [binary] = process.argv.slice(2);
if (!binary) {
  console.error('usage: desktop_mcp.mjs BINARY');
  process.exit(2);
}

const json = (result) => JSON.parse(result.content.find((item) => item.type === 'text').text);

const profile = privateProfile('vd-desktop-mcp-');
const { check, finish } = checklist();
let started = null;
let ok = false;
try {
  started = await startDesktopMcp(binary, profile);
  const { client } = started;
  const call = (name, args = {}) => client.callTool({ name, arguments: args });

  const created = json(await call('create_document', { name: 'エージェント', width: 400, height: 300 }));
  check('create_document opened a new document', created.ok === true && created.opened === true && created.fileName === 'エージェント.vdraw.json', created);
  const layerId = json(await call('get_document')).artboards[0].layers[0].id;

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
  ok = finish('desktop MCP');
} catch (error) {
  console.error('desktop MCP: ' + (error instanceof Error ? error.stack : String(error)));
  if (started) console.error(started.app.log());
} finally {
  await started?.client.close().catch(() => undefined);
  await started?.app.stop();
  profile.remove();
}
process.exit(ok ? 0 : 1);
