// Two builds of the desktop program side by side, call by call: both run at once under the same
// Xvfb, and get_document goes to one, then the other (which goes first alternates), so the
// machine's load falls on both alike. Reports each round's medians, their ratio and the CPU each
// program (its UI and web processes) spent per call over the same stretch of time. Never fails
// on timings. Usage (under xvfb-run): node pair.mjs BINARY_A BINARY_B [ROUNDS]

import { loadavg } from 'node:os';
import { privateProfile, sleep, startDesktopMcp } from '../../tests/e2e/desktopKit.mjs';
import { cpuOf } from './processCpu.mjs';

const [first, second, roundsArg] = process.argv.slice(2);
if (!first || !second) {
  console.error('usage: pair.mjs BINARY_A BINARY_B [ROUNDS]');
  process.exit(2);
}
const WARMUP = 300;
const ROUND_CALLS = 300;
const ROUNDS = Number(roundsArg ?? 6);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const apps = [];
try {
  for (const binary of [first, second]) {
    const profile = privateProfile('vd-bench-pair-');
    apps.push({ profile, desktop: null });
    const desktop = await startDesktopMcp(binary, profile);
    apps[apps.length - 1].desktop = desktop;
    await desktop.client.callTool({ name: 'create_document', arguments: { name: 'bench', width: 400, height: 300 } });
  }
  const calls = apps.map(({ desktop }) => () => desktop.client.callTool({ name: 'get_document', arguments: {} }));
  for (let i = 0; i < WARMUP; i++) for (const call of calls) await call();

  console.log(`A: ${first}\nB: ${second}\nget_document of an empty artboard, ${ROUNDS} rounds of ${ROUND_CALLS} calls each, A and B in turns`);
  const pooled = [[], []];
  const ratios = [];
  for (let round = 0; round < ROUNDS; round++) {
    const times = [[], []];
    const before = apps.map(({ desktop }) => cpuOf(desktop.app.child.pid));
    for (let i = 0; i < ROUND_CALLS; i++) {
      for (const which of i % 2 ? [0, 1] : [1, 0]) {
        const start = performance.now();
        await calls[which]();
        times[which].push(performance.now() - start);
      }
    }
    const after = apps.map(({ desktop }) => cpuOf(desktop.app.child.pid));
    const cpu = [0, 1].map((w) => `UI ${((after[w].ui - before[w].ui) / ROUND_CALLS).toFixed(2)} web ${((after[w].web - before[w].web) / ROUND_CALLS).toFixed(2)}`);
    pooled[0].push(...times[0]);
    pooled[1].push(...times[1]);
    ratios.push(median(times[0]) / median(times[1]));
    console.log(
      `round ${round + 1}  A ${median(times[0]).toFixed(3)} ms  B ${median(times[1]).toFixed(3)} ms  A/B ${ratios.at(-1).toFixed(3)}  CPU per call A: ${cpu[0]}  B: ${cpu[1]}  load ${loadavg()[0].toFixed(1)}`,
    );
  }
  console.log(`pooled   A ${median(pooled[0]).toFixed(3)} ms  B ${median(pooled[1]).toFixed(3)} ms  A/B ${(median(pooled[0]) / median(pooled[1])).toFixed(3)}  median of the rounds' A/B ${median(ratios).toFixed(3)}`);
} finally {
  for (const { desktop, profile } of apps) {
    await desktop?.client.close().catch(() => undefined);
    await desktop?.app.stop();
    // The web process may still be writing its storage as it ends.
    await sleep(300);
    try {
      profile.remove();
    } catch {
      // A folder left in the temporary directory is harmless.
    }
  }
}
