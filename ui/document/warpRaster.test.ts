import { describe, expect, it } from 'vitest';
import type { ImageNode, Point } from './model';
import { image } from './testFixtures';
import { type RgbaRaster, warpGeometry, warpRaster } from './warpRaster';

function spanning(width: number, height: number): ImageNode {
  const corners: Point[] = [{ x: 0, y: 0 }, { x: width, y: 0 }, { x: width, y: height }, { x: 0, y: height }];
  return { ...image('i', 'l1', 'a'), width: 100, height: 100, corners };
}

describe('warpGeometry', () => {
  it.each([
    ['within the caps keeps the source density', 300, 200, 300, 200],
    ['10000 × 100 is capped at 8192 on the longer side', 10000, 100, 8192, 81],
    ['6000 × 6000 is capped at 32,000,000 pixels', 6000, 6000, 5656, 5656],
  ])('%s', (_name, w, h, width, height) => {
    // One source pixel per document unit: 100 pixels over a node 100 wide.
    const geometry = warpGeometry(spanning(w, h), 100);
    expect([geometry.width, geometry.height]).toEqual([width, height]);
    expect(geometry.quad[2].x).toBeCloseTo(width, 9);
    expect(geometry.quad[2].y).toBeCloseTo(height, 9);
  });

  it('places the raster at the box of the corners', () => {
    const node = { ...spanning(10, 10), corners: [{ x: 5, y: 7 }, { x: 15, y: 8 }, { x: 14, y: 20 }, { x: 6, y: 19 }] };
    expect(warpGeometry(node, 200).bounds).toEqual({ x: 5, y: 7, width: 10, height: 13 });
  });
});

function solid(width: number, height: number, rgba: number[]): RgbaRaster {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < width * height; i++) data.set(rgba, i * 4);
  return { width, height, data };
}

function pixel(raster: RgbaRaster, x: number, y: number): number[] {
  const i = (y * raster.width + x) * 4;
  return Array.from(raster.data.subarray(i, i + 4));
}

describe('warpRaster', () => {
  it('copies a source onto the full square unchanged', () => {
    const source: RgbaRaster = { width: 2, height: 1, data: new Uint8ClampedArray([255, 0, 0, 255, 0, 0, 255, 255]) };
    const out = warpRaster(source, [{ x: 0, y: 0 }, { x: 2, y: 0 }, { x: 2, y: 1 }, { x: 0, y: 1 }], 2, 1);
    expect(Array.from(out.data)).toEqual([255, 0, 0, 255, 0, 0, 255, 255]);
  });

  it('gives edge pixels a quarter, half or three quarters of the alpha', () => {
    // A square from 0.5 to 2.5: pixel 0 sees one of four samples in a corner, two along an edge.
    const out = warpRaster(solid(1, 1, [10, 20, 30, 200]), [{ x: 0.5, y: 0.5 }, { x: 2.5, y: 0.5 }, { x: 2.5, y: 2.5 }, { x: 0.5, y: 2.5 }], 3, 3);
    expect(pixel(out, 0, 0)).toEqual([10, 20, 30, 50]);
    expect(pixel(out, 1, 0)).toEqual([10, 20, 30, 100]);
    expect(pixel(out, 1, 1)).toEqual([10, 20, 30, 200]);
    // A slanted lower edge y = 1 + x/2 leaves three samples of pixel (1, 1) inside.
    const slanted = warpRaster(solid(1, 1, [0, 0, 0, 200]), [{ x: 0, y: 0 }, { x: 2, y: 0 }, { x: 2, y: 2 }, { x: 0, y: 1 }], 2, 2);
    expect(pixel(slanted, 1, 1)[3]).toBe(150);
    expect(pixel(slanted, 0, 1)[3]).toBe(50);
  });

  it('weights colours by alpha and keeps black where the source is transparent', () => {
    const source: RgbaRaster = { width: 2, height: 1, data: new Uint8ClampedArray([255, 0, 0, 255, 0, 255, 0, 0]) };
    // One output pixel samples the midpoint of the two source pixels: only the opaque one colours it.
    const out = warpRaster(source, [{ x: 0, y: 0 }, { x: 1, y: 0 }, { x: 1, y: 1 }, { x: 0, y: 1 }], 1, 1);
    expect(pixel(out, 0, 0)).toEqual([255, 0, 0, 128]);
    const clear = warpRaster(solid(1, 1, [9, 9, 9, 0]), [{ x: 0, y: 0 }, { x: 1, y: 0 }, { x: 1, y: 1 }, { x: 0, y: 1 }], 1, 1);
    expect(pixel(clear, 0, 0)).toEqual([0, 0, 0, 0]);
  });

  it('leaves pixels outside the quadrilateral transparent, even for a degenerate one', () => {
    const out = warpRaster(solid(1, 1, [1, 2, 3, 255]), [{ x: 0, y: 0 }, { x: 1, y: 0 }, { x: 1, y: 1 }, { x: 0, y: 1 }], 3, 1);
    expect(pixel(out, 2, 0)).toEqual([0, 0, 0, 0]);
    const flat = warpRaster(solid(1, 1, [1, 2, 3, 255]), [{ x: 0, y: 0 }, { x: 1, y: 0 }, { x: 2, y: 0 }, { x: 3, y: 0 }], 2, 2);
    expect(Array.from(flat.data).every((v) => v === 0)).toBe(true);
  });
});
