// @vitest-environment jsdom
// Writes the serializer's contract corpus: one .svg file per fixture, into
// $VD_SVG_CORPUS_DIR or render/corpus-out/. The core's SVG engine tests read this
// folder, so a serializer change the core does not understand fails there.

import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { RectNode, TextNode } from '../document/model';
import { decodePng, testPngCodec } from '../document/testPngCodec';
import { prewarpImages, setRasterCodec, warpedImageFor } from '../document/warpedImageCache';
import { blurredShapeSvg, documentToSvg, setWarpedImageLookup, textNodeSvg } from './documentToSvg';
import { corpusCases } from './svgCorpusFixtures';

const OUT_DIR = process.env.VD_SVG_CORPUS_DIR ?? join(dirname(fileURLToPath(import.meta.url)), 'corpus-out');
const RSVG = '/usr/bin/rsvg-convert';

async function buildCorpus(): Promise<Map<string, string>> {
  const files = new Map<string, string>();
  const cases = corpusCases();
  for (const c of cases) {
    const svg = documentToSvg(c.doc, { artboardId: c.artboardId, background: c.background });
    files.set(c.name.startsWith('images-') ? `${c.name}-fallback` : c.name, svg);
  }
  const images = cases.find((c) => c.name.startsWith('images-'));
  if (images) {
    await prewarpImages(images.doc);
    files.set(`${images.name}-warped`, documentToSvg(images.doc, { artboardId: images.artboardId }));
  }
  const text = cases.find((c) => c.name.startsWith('text-'));
  const japanese = text && (text.doc.nodes.get('t_japanese') as TextNode);
  if (japanese) files.set('text-node-alone-for-outlining', textNodeSvg({ ...japanese, rotation: 30, opacity: 0.4 }, 200, 150));
  const blurred = cases.find((c) => c.name === 'opacity-and-blur');
  const blurRect = blurred && (blurred.doc.nodes.get('r_blur') as RectNode);
  const blurredSvg = blurRect && blurredShapeSvg({ ...blurRect, rotation: 90 }, 2);
  if (blurredSvg) files.set('blurred-shape-rotated-scale-2', blurredSvg.svg);
  return files;
}

let corpus = new Map<string, string>();

beforeAll(async () => {
  setRasterCodec(testPngCodec);
  setWarpedImageLookup(warpedImageFor);
  corpus = await buildCorpus();
  mkdirSync(OUT_DIR, { recursive: true });
  for (const [name, svg] of corpus) writeFileSync(join(OUT_DIR, `${name}.svg`), svg);
});

afterAll(() => setWarpedImageLookup(() => null));

const names = corpusCases().flatMap((c) => (c.name.startsWith('images-') ? [`${c.name}-fallback`, `${c.name}-warped`] : [c.name]));
names.push('text-node-alone-for-outlining', 'blurred-shape-rotated-scale-2');

// Rendered images go to a folder of their own: the corpus folder holds only .svg files.
const PNG_DIR = mkdtempSync(join(tmpdir(), 'vd-svg-corpus-'));
afterAll(() => rmSync(PNG_DIR, { recursive: true, force: true }));

const rendered = new Map<string, { status: number | null; stderr: string; png: string }>();

// Each file is rendered once; the pixel checks reuse the image.
function rasterize(file: string): { status: number | null; stderr: string; png: string } {
  const known = rendered.get(file);
  if (known) return known;
  const png = join(PNG_DIR, `${basename(file)}.png`);
  const run = spawnSync(RSVG, ['-o', png, file], { encoding: 'utf8' });
  const result = { status: run.status, stderr: run.stderr, png };
  rendered.set(file, result);
  return result;
}

describe.each(names)('corpus file %s', (name) => {
  it('is well-formed XML with an svg root in the SVG namespace', () => {
    const svg = corpus.get(name) as string;
    const parsed = new DOMParser().parseFromString(svg, 'image/svg+xml');
    expect(parsed.getElementsByTagName('parsererror')).toHaveLength(0);
    expect(parsed.documentElement.namespaceURI).toBe('http://www.w3.org/2000/svg');
    expect(parsed.documentElement.localName).toBe('svg');
  });

  it.skipIf(!existsSync(RSVG))('renders with rsvg-convert without error', () => {
    const result = rasterize(join(OUT_DIR, `${name}.svg`));
    expect(result.stderr).toBe('');
    expect(result.status).toBe(0);
  });
});

describe.skipIf(!existsSync(RSVG))('rendered references', () => {
  function pixelAt(name: string, x: number, y: number): number[] {
    const { png } = rasterize(join(OUT_DIR, `${name}.svg`));
    const raster = decodePng(readFileSync(png));
    const i = (y * raster.width + x) * 4;
    return Array.from(raster.data.subarray(i, i + 4));
  }

  it('resolves a clip path whose id needed escaping', () => {
    expect(pixelAt('odd-ids-and-control-characters', 120, 30)).toEqual([0, 255, 0, 255]);
    expect(pixelAt('odd-ids-and-control-characters', 180, 100)).toEqual([255, 255, 255, 255]);
  });

  it('draws the warped raster where the fallback draws the mapped picture', () => {
    // Inside the distorted image's quadrilateral both forms paint; outside its corners' box neither does.
    for (const form of ['fallback', 'warped']) {
      expect(pixelAt(`images-plain-rotated-distorted-${form}`, 60, 120)[3]).toBe(255);
      expect(pixelAt(`images-plain-rotated-distorted-${form}`, 60, 120).slice(0, 3)).not.toEqual([255, 255, 255]);
    }
  });
});
