// What one small edit costs an agent as the document grows: an updateNode of one shape through
// apply_commands in the real desktop program, on documents of 100 to 20,000 shapes. With two
// builds, both run at once under the same Xvfb and are called in turns, so the machine's load
// falls on both alike. Reports each size's median and 95th percentile per build, the ratio of
// B to A, and each build's cost at a size against its own at 100 shapes (what grows with the
// document). Also times undo, and how long after the autosave's quiet second an edit is on
// disk (the save: the page writing the text, the bridge, the core's write). Never fails on timings.
// Usage (under xvfb-run): node editCost.mjs BINARY_A [BINARY_B] [SIZES, e.g. 100,5000,20000]

import { readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { cpus, loadavg } from 'node:os';
import { privateProfile, sleep, startDesktopMcp } from '../../tests/e2e/desktopKit.mjs';

const args = process.argv.slice(2);
const sizesArg = args.length > 0 && /^[\d,]+$/.test(args[args.length - 1]) ? args.pop() : '100,1000,5000,20000';
const binaries = args;
if (binaries.length < 1 || binaries.length > 2) {
  console.error('usage: editCost.mjs BINARY_A [BINARY_B] [SIZES]');
  process.exit(2);
}
const SIZES = sizesArg.split(',').map(Number);
const EDITS = 200;
const UNDOS = 40;
const WARMUP = 20;
const SAVES = 12;
const AUTOSAVE_DELAY_MS = 1000;

const quantile = (values, q) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * q))];
const text = (result) => result.content?.[0]?.text ?? '';
const answeredOk = (result) => {
  try {
    return !result.isError && JSON.parse(text(result)).ok === true;
  } catch {
    return false;
  }
};

// Rows of 10 × 10 rectangles, all on one artboard (shapes off it would be re-parenting candidates).
function shapes(layerId, count) {
  const columns = 100;
  return Array.from({ length: count }, (_, i) => ({
    type: 'createShape',
    parentId: layerId,
    id: `s${i}`,
    shape: { type: 'rect', x: (i % columns) * 20, y: Math.floor(i / columns) * 20, width: 10, height: 10, fill: '#4A90D9', stroke: null },
  }));
}

async function open(binary, size) {
  const profile = privateProfile('vd-bench-edit-');
  const desktop = await startDesktopMcp(binary, profile);
  const call = async (name, args = {}) => desktop.client.callTool({ name, arguments: args }, undefined, { timeout: 300_000 });
  const height = Math.max(100, Math.ceil(size / 100) * 20);
  await call('create_document', { name: 'bench', width: 2000, height });
  const layerId = JSON.parse(text(await call('get_document'))).artboards[0].layers[0].id;
  const created = await call('apply_commands', { commands: shapes(layerId, size) });
  if (!answeredOk(created)) throw new Error(`the shapes were not created: ${text(created).slice(0, 200)}`);
  return { binary, profile, desktop, call };
}

// The document file's identity: a save replaces the file, so its inode or time changes.
function fileStamp(app) {
  const name = readdirSync(app.profile.dataDir).find((entry) => entry.endsWith('.vdraw.json'));
  if (name === undefined) return '';
  const stat = statSync(join(app.profile.dataDir, name));
  return `${stat.ino}:${stat.mtimeMs}:${stat.size}`;
}

// Milliseconds from an edit to its save on disk, less the autosave's quiet second.
async function saveAfter(app, i) {
  const before = fileStamp(app);
  const start = performance.now();
  await timed(() => app.call('apply_commands', { commands: [{ type: 'updateNode', id: `s${(i * 104729) % app.size}`, props: { y: 5 + (i % 7) } }] }));
  while (fileStamp(app) === before) {
    if (performance.now() - start > 60_000) throw new Error('the save never came');
    await sleep(2);
  }
  return performance.now() - start - AUTOSAVE_DELAY_MS;
}

async function timed(run) {
  const start = performance.now();
  const result = await run();
  if (!answeredOk(result)) throw new Error(`the call failed: ${text(result).slice(0, 200)}`);
  return performance.now() - start;
}

const lines = [];
const say = (line) => {
  console.log(line);
  lines.push(line);
};
say(
  `One shape's x changed by apply_commands through the desktop program, ${EDITS} edits per size${binaries.length > 1 ? ', the builds called in turns' : ''}; then ${UNDOS} undos; then ${SAVES} edits each timed to its save on disk, less the ${AUTOSAVE_DELAY_MS} ms wait (median ms)`,
);
binaries.forEach((binary, i) => say(`${'AB'[i]}: ${binary}`));
const figures = binaries.map(() => new Map());
for (const size of SIZES) {
  const apps = [];
  try {
    for (const binary of binaries) apps.push({ ...(await open(binary, size)), size });
    // Let the first save of the new shapes end before timing.
    await sleep(3000);
    const edits = apps.map(() => []);
    const undos = apps.map(() => []);
    const edit = (app, i) => timed(() => app.call('apply_commands', { commands: [{ type: 'updateNode', id: `s${(i * 7919) % size}`, props: { x: 3 + (i % 5) } }] }));
    for (let i = 0; i < WARMUP; i++) for (const app of apps) await edit(app, i);
    for (let i = 0; i < EDITS; i++) {
      const order = i % 2 === 0 ? apps : [...apps].reverse();
      for (const app of order) edits[apps.indexOf(app)].push(await edit(app, WARMUP + i));
    }
    for (let i = 0; i < UNDOS; i++) {
      const order = i % 2 === 0 ? apps : [...apps].reverse();
      for (const app of order) undos[apps.indexOf(app)].push(await timed(() => app.call('undo')));
    }
    // Every undo saved before the saves are timed, one edit at a time.
    await sleep(2500);
    const saves = apps.map(() => []);
    for (let i = 0; i < SAVES; i++) {
      const order = i % 2 === 0 ? apps : [...apps].reverse();
      for (const app of order) {
        saves[apps.indexOf(app)].push(await saveAfter(app, i));
        await sleep(300);
      }
    }
    apps.forEach((_, i) =>
      figures[i].set(size, { median: quantile(edits[i], 0.5), p95: quantile(edits[i], 0.95), undo: quantile(undos[i], 0.5), save: quantile(saves[i], 0.5) }),
    );
    const row = apps.map((_, i) => {
      const f = figures[i].get(size);
      return `${'AB'[i]} median ${f.median.toFixed(1)} p95 ${f.p95.toFixed(1)} undo ${f.undo.toFixed(1)} save ${f.save.toFixed(0)}`;
    });
    const ratio = apps.length > 1 ? `  B/A ${(figures[1].get(size).median / figures[0].get(size).median).toFixed(2)}` : '';
    say(`${String(size).padStart(6)} shapes: ${row.join(' | ')}${ratio}`);
  } finally {
    for (const app of apps) {
      await app.desktop.client.close().catch(() => {});
      await app.desktop.app.stop().catch(() => {});
      app.profile.remove();
    }
  }
}
const smallest = SIZES[0];
for (const [i, byBuild] of figures.entries()) {
  const base = byBuild.get(smallest);
  const growth = SIZES.slice(1).map((size) => `${size}: ${(byBuild.get(size).median / base.median).toFixed(1)}x`);
  say(`${'AB'[i]}: edit median against its own at ${smallest} shapes: ${growth.join(', ')}`);
}
say(`${new Date().toISOString()}  ${cpus().length} CPUs  load ${loadavg().map((v) => v.toFixed(2)).join(' ')}`);
if (process.env.VD_EDIT_COST_OUT) writeFileSync(process.env.VD_EDIT_COST_OUT, `${lines.join('\n')}\n`);
