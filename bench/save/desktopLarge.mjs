// Opening and saving the 49 MB document of bench/save/saveLarge.bench.ts in the real window under
// Xvfb (WebKitGTK), for each program named in VD_DESKTOPS (label=path, comma-separated), through
// the MCP SDK client: open_document, and the save after an edit until the file holds it, less
// autosave's one-second wait. The document's text is read from VD_LARGE_TEXT. Prints the figures and
// writes them to the file named by VD_SAVE_FIGURES; timings never fail it.
// Usage (under xvfb-run): node desktopLarge.mjs

import { readFileSync, statSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { privateProfile, sleep, startDesktopMcp } from '../../tests/e2e/desktopKit.mjs';

const LARGE = '写真集.vdraw.json';
const ROUNDS = 3;
const AUTOSAVE_DELAY_MS = 1000;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (v) => `${Math.round(v)} ms`;
const all = (values) => values.map(Math.round).join(', ');

async function timedMs(work) {
  const start = performance.now();
  await work();
  return performance.now() - start;
}

async function writtenMs(path, since, needle, start) {
  for (;;) {
    const stamp = statSync(path, { bigint: true }).mtimeNs;
    // Read as bytes: decoding 49 MB of text here would take longer than the save being timed.
    if (stamp !== since && readFileSync(path).includes(needle)) return performance.now() - start;
    if (performance.now() - start > 120_000) throw new Error('the save never came');
    await sleep(5);
  }
}

async function measure(label, binary, largeText) {
  const profile = privateProfile('vd-save-bench-');
  const file = join(profile.dataDir, LARGE);
  writeFileSync(file, largeText);
  let started = null;
  try {
    started = await startDesktopMcp(binary, profile, ['--mcp-timeout-ms', '300000']);
    const { client } = started;
    const call = async (name, args) => {
      const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 300_000 });
      if (result.isError) throw new Error(`${name}: ${result.content[0]?.text}`);
      return result;
    };
    const open = await timedMs(() => call('open_document', { fileName: LARGE }));
    const openAgain = await timedMs(() => call('open_document', { fileName: LARGE }));
    const image = Object.values(JSON.parse(largeText).nodes).find((n) => n.type === 'image').id;
    const saves = [];
    for (let r = 0; r < ROUNDS; r++) {
      const x = 1000 + r * 7.25;
      const since = statSync(file, { bigint: true }).mtimeNs;
      const start = performance.now();
      await call('apply_commands', { commands: [{ type: 'updateNode', id: image, props: { x } }] });
      saves.push((await writtenMs(file, since, `"x": ${x}`, start)) - AUTOSAVE_DELAY_MS);
      await sleep(500);
    }
    return [
      `${label}:`,
      `  open_document through MCP: ${ms(open)} (target < 2000 ms); again, already open: ${ms(openAgain)}`,
      `  save after an agent's edit, written after the 1 s wait: median ${ms(median(saves))} (${all(saves)}) (target < 1000 ms)`,
    ];
  } catch (error) {
    return [`${label}: failed: ${error instanceof Error ? error.message : String(error)}`];
  } finally {
    await started?.client.close().catch(() => undefined);
    await started?.app.stop();
    profile.remove();
  }
}

const largeText = readFileSync(process.env.VD_LARGE_TEXT, 'utf8');
const figures = [`The same document in the real window (WebKitGTK under Xvfb)`, `Load average at the start: ${loadavg().map((v) => v.toFixed(2)).join(' ')} on ${cpus().length} cores`];
for (const entry of (process.env.VD_DESKTOPS ?? '').split(',').filter(Boolean)) {
  const at = entry.indexOf('=');
  figures.push(...(await measure(entry.slice(0, at), entry.slice(at + 1), largeText)));
}
figures.push(`Load average at the end: ${loadavg().map((v) => v.toFixed(2)).join(' ')} on ${cpus().length} cores, ${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC`);
const text = figures.join('\n') + '\n';
process.stdout.write(text);
if (process.env.VD_SAVE_FIGURES) writeFileSync(process.env.VD_SAVE_FIGURES, text);
process.exit(0);
