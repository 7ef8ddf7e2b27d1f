// A trivial call stays quick while a 200,000-node document is drawn and saved, through the real
// program under Xvfb: the document is written as a file and opened through the tools (its read
// may block: it counts in the open); then list_fonts, which the page answers, is called back to
// back while the canvas builds and paints it (until it shows it whole), and again after an edit
// while autosave writes it. The page must answer all along: many answers come while the canvas is
// still drawing (a build or paint held in one task leaves room for a few at most). The aim is
// 100 ms (bench/scale measures it); the bound leaves room for a busy machine while a paint or save
// held in one task (seconds) still fails it. On a machine busier than its cores the engine's
// garbage collections, starved of CPU, were seen to hold the page for up to 3.5 s at a time, so
// there the bound is 5 s; the slowest answers are printed. Usage (under xvfb-run): node desktop_large_calls.mjs BINARY
import { statSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { scaleDocumentText } from '../../bench/scale/generate.mjs';
import { checklist, privateProfile, startDrivenDesktopMcp, untilPageAtRest, waitFor } from './desktopKit.mjs';

const [binary] = process.argv.slice(2);
if (!binary) {
  console.error('usage: desktop_large_calls.mjs BINARY');
  process.exit(2);
}

const FILE = '大きな文書.vdraw.json';
// 199,980 shapes in 20 layers: 200,000 nodes.
const SHAPES = 199_980;
const BOUND_MS = 1500;
const BUSY_BOUND_MS = 5000;
// A build or paint in slices of a 200,000-node document gives the page this many answers at the least.
const DRAWING_ANSWERS = 10;
// The longest the canvas may take to show the document whole on a busy machine.
const DRAW_SPAN_MS = 180_000;
// Whether the canvas shows its scene whole (items built, pixels painted).
const SCENE = 'return document.querySelector("canvas.canvas")?.dataset.scene ?? null;';

const profile = privateProfile('vd-desktop-large-');
const { check, finish } = checklist();
let started = null;
let ok = false;

// list_fonts back to back until `done()` or `spanMs`: every answer's time.
async function trivialCalls(call, spanMs, done = () => false) {
  const times = [];
  const end = performance.now() + spanMs;
  while (performance.now() < end && !done()) {
    const start = performance.now();
    const fonts = await call('list_fonts', { query: 'no such family at all' });
    if (!Array.isArray(fonts.fonts ?? fonts)) throw new Error(`list_fonts answered ${JSON.stringify(fonts).slice(0, 200)}`);
    times.push(performance.now() - start);
  }
  return times;
}
const slowest = (times) => Math.round(Math.max(...times));

try {
  const file = join(profile.dataDir, FILE);
  writeFileSync(file, scaleDocumentText(SHAPES, 'doc_large'));
  // The read of 60 MB on a busy machine may take longer than the server's usual wait.
  started = await startDrivenDesktopMcp(binary, profile, ['--mcp-timeout-ms', '300000']);
  const call = async (name, args) => {
    const result = await started.client.callTool({ name, arguments: args }, undefined, { timeout: 300_000 });
    const answer = JSON.parse(result.content.find((item) => item.type === 'text').text);
    if (result.isError) throw new Error(`${name}: ${JSON.stringify(answer).slice(0, 300)}`);
    return answer;
  };

  // The home screen reads and draws the large file's card at start; the open is timed after it.
  await untilPageAtRest(call, 240_000);

  const loadBefore = loadavg()[0];
  const openStart = performance.now();
  const opened = await call('open_document', { fileName: FILE });
  console.log(`open_document answered in ${Math.round(performance.now() - openStart)} ms`);
  check('open_document opened the 200,000-node document', opened.ok === true, opened);

  // The canvas's state is read aside from the calls, twice a second.
  let drawn = false;
  const watching = (async () => {
    const end = performance.now() + DRAW_SPAN_MS;
    while (!drawn && performance.now() < end) {
      drawn = (await started.session.script(SCENE).catch(() => null)) === 'drawn';
      if (!drawn) await new Promise((resume) => setTimeout(resume, 500));
    }
  })();
  const drawing = await trivialCalls(call, DRAW_SPAN_MS, () => drawn);
  await watching;
  console.log(`list_fonts while the canvas draws: ${drawing.length} calls in ${Math.round(performance.now() - openStart)} ms from the open, slowest ${slowest(drawing)} ms`);
  check('the canvas shows the whole document', drawn);
  check(`list_fonts answered at least ${DRAWING_ANSWERS} times while the canvas was drawing`, drawing.length >= DRAWING_ANSWERS, drawing.length);
  // Busy: more runnable work than cores, at the start of the draw or its end.
  const busy = Math.max(loadBefore, loadavg()[0]) >= cpus().length;
  const bound = busy ? BUSY_BOUND_MS : BOUND_MS;
  if (busy) console.log(`note: load average ${Math.max(loadBefore, loadavg()[0]).toFixed(1)} on ${cpus().length} cores: the bound per call is ${bound} ms`);
  check(`list_fonts answered within ${bound} ms while the document is drawn`, slowest(drawing) <= bound, drawing.map(Math.round).filter((t) => t > 100));

  const since = statSync(file, { bigint: true }).mtimeNs;
  const edited = await call('apply_commands', { commands: [{ type: 'updateNode', id: 's6', props: { x: 3.5 } }] });
  check('apply_commands moved one shape', edited.ok === true, edited);
  const saved = () => statSync(file, { bigint: true }).mtimeNs !== since;
  const saving = await trivialCalls(call, 60_000, saved);
  // The write has landed; the calls right after it belong to the same save.
  saving.push(...(await trivialCalls(call, 1000)));
  await waitFor('the autosave', saved, 60_000);
  console.log(`list_fonts while autosave writes: ${saving.length} calls, slowest ${slowest(saving)} ms`);
  check(`list_fonts answered within ${bound} ms while the document is saved`, slowest(saving) <= bound, saving.map(Math.round).filter((t) => t > 100));

  const read = performance.now();
  const view = await call('get_document', {});
  console.log(`get_document of 200,000 nodes answered in ${Math.round(performance.now() - read)} ms`);
  check('get_document answers the 200,000 nodes', view.artboards?.[0]?.layers?.length === 20, Object.keys(view));
  ok = finish('desktop large calls');
} catch (error) {
  console.error('desktop large calls: ' + (error instanceof Error ? error.stack : String(error)));
  if (started) console.error(started.app.log().slice(-4000));
} finally {
  await started?.client.close().catch(() => undefined);
  await started?.app.stop();
  profile.remove();
}
process.exit(ok ? 0 : 1);
