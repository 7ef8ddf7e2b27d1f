// A document too long for the bridge's JSON messages, through the real program under Xvfb: the
// page reads it as the core's plain text, taken in parts, and autosave writes it back sent in
// parts (not escaped inside the JSON). The saved file must be exactly what the edit makes of it,
// with quotes, backslashes, Japanese and a character beyond the BMP in the edited name.
// Usage (under xvfb-run): node desktop_long_text.mjs BINARY

import { readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { crc32, deflateSync } from 'node:zlib';
import { checklist, privateProfile, startDesktopMcp, waitFor } from './desktopKit.mjs';

const [binary] = process.argv.slice(2);
if (!binary) {
  console.error('usage: desktop_long_text.mjs BINARY');
  process.exit(2);
}

// A PNG of noise, large enough (about 2.4 MB of base64: three parts) to take the long road both ways.
function noisePng(width, height) {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const raw = Buffer.alloc((width * 3 + 1) * height);
  let seed = 7;
  for (let i = 0; i < raw.length; i++) {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    raw[i] = i % (width * 3 + 1) === 0 ? 0 : seed >>> 24;
  }
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

const FILE = '長い文書.vdraw.json';
const doc = {
  version: 1,
  id: 'doc_long',
  name: '長い文書',
  artboardOrder: ['ab'],
  artboards: { ab: { id: 'ab', name: 'アートボード 1', x: 0, y: 0, width: 400, height: 300, children: ['layer'] } },
  nodes: {
    layer: { id: 'layer', name: 'レイヤー 1', parentId: 'ab', visible: true, locked: false, type: 'layer', children: ['img'] },
    img: { id: 'img', name: '画像 1', parentId: 'layer', visible: true, locked: false, x: 0, y: 0, width: 500, height: 300, rotation: 0, type: 'image', assetId: 'noise', opacity: 1 },
  },
  assets: { noise: { mime: 'image/png', data: noisePng(1000, 600).toString('base64'), pixelWidth: 1000, pixelHeight: 600 } },
};
const text = (value) => `${JSON.stringify(value, null, 2)}\n`;

const profile = privateProfile('vd-desktop-long-');
const { check, finish } = checklist();
let started = null;
let ok = false;
try {
  const file = join(profile.dataDir, FILE);
  writeFileSync(file, text(doc));
  started = await startDesktopMcp(binary, profile);
  const call = async (name, args) => JSON.parse((await started.client.callTool({ name, arguments: args })).content.find((item) => item.type === 'text').text);

  const opened = await call('open_document', { fileName: FILE });
  check('open_document read the long document', opened.ok === true && opened.name === '長い文書', opened);

  const name = '写真 "一" \\ 😀';
  const since = statSync(file, { bigint: true }).mtimeNs;
  const applied = await call('apply_commands', { commands: [{ type: 'updateNode', id: 'img', props: { x: 12.5, name } }] });
  check('apply_commands renamed and moved the image', applied.ok === true, applied);
  await waitFor('the autosave', () => statSync(file, { bigint: true }).mtimeNs !== since, 20_000);
  const expected = text({ ...doc, nodes: { ...doc.nodes, img: { ...doc.nodes.img, x: 12.5, name } } });
  // The file is replaced whole once written; wait for the edited text itself, bounded.
  let saved = '';
  await waitFor('the edited document on disk', () => (saved = readFileSync(file, 'utf8')) === expected, 20_000).catch(() => undefined);
  check('the saved file is exactly the edited document', saved === expected, { savedLength: saved.length, expectedLength: expected.length });
  ok = finish('desktop long text');
} catch (error) {
  console.error('desktop long text: ' + (error instanceof Error ? error.stack : String(error)));
  if (started) console.error(started.app.log());
} finally {
  await started?.client.close().catch(() => undefined);
  await started?.app.stop();
  profile.remove();
}
process.exit(ok ? 0 : 1);
