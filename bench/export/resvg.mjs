// One render with the resvg peer, for the export benchmark: node resvg.mjs PEERS_DIR IN.svg OUT.png SCALE
// PEERS_DIR holds the node_modules that run.sh installed; nothing of the product uses it.
import { createRequire } from 'node:module';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [peers, input, output, scale] = process.argv.slice(2);
const { Resvg } = createRequire(join(peers, 'package.json'))('@resvg/resvg-js');
const resvg = new Resvg(readFileSync(input), { fitTo: { mode: 'zoom', value: Number(scale) } });
writeFileSync(output, resvg.render().asPng());
