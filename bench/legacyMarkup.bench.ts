// The legacy markup reader on a path tag holding a 400 KB run of "-:" (name characters with no
// "=" after them, which a backtracking attribute pattern retries from every position), beside
// markup of the same length that reads the ordinary way: a path with 400 KB of path data.
// Prints the medians against the target (≤ 50 ms) and writes them to bench/results/legacyMarkup.txt;
// timings never fail it.
// Run from ui/: npx vitest bench --run --root .. bench/legacyMarkup.bench.ts

import { mkdirSync, writeFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { afterAll, bench, describe } from '../ui/node_modules/vitest';
import { parseLegacyMarkup } from '../ui/document/legacyMarkup';

const RUN = '-:'.repeat(200_000);
const PATHOLOGICAL = `<svg><g id="layer"><path ${RUN} d="M0 0 L10 10" fill="#112233"/></g></svg>`;
const ORDINARY = `<svg><g id="layer"><path d="${'L1 2 '.repeat(80_000)}" fill="#112233"/></g></svg>`;
const ROUNDS = 15;
const TARGET_MS = 50;

function medianOf(markup: string): number {
  const times: number[] = [];
  for (let i = 0; i < ROUNDS + 2; i++) {
    const start = performance.now();
    const { paths } = parseLegacyMarkup(markup);
    const elapsed = performance.now() - start;
    if (paths.length !== 1) throw new Error('the path was not read');
    if (i >= 2) times.push(elapsed);
  }
  times.sort((a, b) => a - b);
  return times[times.length >> 1];
}

afterAll(() => {
  const load = loadavg()[0];
  const pathological = medianOf(PATHOLOGICAL);
  const ordinary = medianOf(ORDINARY);
  const text = [
    'Legacy markup reader: one path tag of about 400 KB',
    `Machine: ${cpus()[0]?.model ?? '?'} × ${cpus().length}, load ${load.toFixed(2)}, Node ${process.version}; medians of ${ROUNDS} runs after 2 warm-up runs`,
    `  a run of "-:" with no "=" after it (${PATHOLOGICAL.length} characters): ${pathological.toFixed(2)} ms`,
    `    target ≤ ${TARGET_MS} ms: ${pathological <= TARGET_MS ? 'meets' : 'misses'} (${(pathological / TARGET_MS).toFixed(3)} of target)`,
    `  ordinary path data of the same size (${ORDINARY.length} characters): ${ordinary.toFixed(2)} ms`,
    `  ratio run of "-:" / ordinary: ${(pathological / ordinary).toFixed(2)}`,
    '',
  ].join('\n');
  process.stdout.write(`\n${text}\n`);
  const out = resolve(__dirname, 'results');
  mkdirSync(out, { recursive: true });
  writeFileSync(resolve(out, 'legacyMarkup.txt'), text);
});

describe('legacy markup', () => {
  bench('path tag with a 400 KB run of "-:"', () => {
    parseLegacyMarkup(PATHOLOGICAL);
  }, { iterations: 5, time: 0 });
  bench('path tag with 400 KB of path data', () => {
    parseLegacyMarkup(ORDINARY);
  }, { iterations: 5, time: 0 });
});
