// The warp that renders a perspective-distorted image into an ordinary raster.

import { type Box, pointsBounds } from './geometry';
import { invertHomography, quadHomography } from './homography';
import type { ImageNode, Point } from './model';

/** The longest side of a warped raster, in pixels. */
export const MAX_WARP_SIDE = 8192;
/** The most pixels a warped raster may hold. */
export const MAX_WARP_PIXELS = 32_000_000;
/** Where the four coverage samples lie inside a pixel, on each axis. */
export const WARP_SAMPLE_OFFSETS = [0.25, 0.75] as const;

/** RGBA pixels, 4 bytes each, rows top to bottom. */
export interface RgbaRaster {
  width: number;
  height: number;
  data: Uint8ClampedArray;
}

/** Where a warp is drawn, its raster size and the corners in raster pixels. */
export interface WarpGeometry {
  bounds: Box;
  width: number;
  height: number;
  quad: Point[];
}

/**
 * The raster of a distorted image whose source is `pixelWidth` pixels wide: the source's
 * pixel density over the corners' box, capped at 8192 pixels a side and 32,000,000 in all.
 */
export function warpGeometry(node: ImageNode, pixelWidth: number): WarpGeometry {
  const bounds = (node.corners && pointsBounds(node.corners)) || { x: 0, y: 0, width: 1, height: 1 };
  const density = pixelWidth / node.width;
  let width = Math.max(1, Math.ceil(bounds.width * density));
  let height = Math.max(1, Math.ceil(bounds.height * density));
  const factor = Math.min(1, MAX_WARP_SIDE / Math.max(width, height), Math.sqrt(MAX_WARP_PIXELS / (width * height)));
  if (factor < 1) {
    width = Math.max(1, Math.floor(width * factor));
    height = Math.max(1, Math.floor(height * factor));
  }
  const quad = (node.corners ?? []).map((c) => ({
    x: ((c.x - bounds.x) * width) / bounds.width,
    y: ((c.y - bounds.y) * height) / bounds.height,
  }));
  return { bounds, width, height, quad };
}

function clamp(v: number, lo: number, hi: number): number {
  // NaN (a degenerate quadrilateral) reads as the low end.
  return v > lo ? (v < hi ? v : hi) : lo;
}

/**
 * The source warped onto `quad` in a width × height raster: edge pixels get partial
 * alpha from four coverage samples, colours an alpha-weighted bilinear lookup.
 */
export function warpRaster(source: RgbaRaster, quad: readonly Point[], width: number, height: number): RgbaRaster {
  const inv = invertHomography(quadHomography(quad));
  const out = new Uint8ClampedArray(width * height * 4);
  const sw = source.width;
  const sh = source.height;
  const src = source.data;
  const covered = (x: number, y: number): boolean => {
    const w = inv[6] * x + inv[7] * y + inv[8];
    if (!(w > 0)) return false;
    const u = (inv[0] * x + inv[1] * y + inv[2]) / w;
    const v = (inv[3] * x + inv[4] * y + inv[5]) / w;
    return u >= 0 && u <= 1 && v >= 0 && v <= 1;
  };
  const [s0, s1] = WARP_SAMPLE_OFFSETS;
  for (let Y = 0; Y < height; Y++) {
    for (let X = 0; X < width; X++) {
      const coverage =
        Number(covered(X + s0, Y + s0)) +
        Number(covered(X + s1, Y + s0)) +
        Number(covered(X + s0, Y + s1)) +
        Number(covered(X + s1, Y + s1));
      if (coverage === 0) continue;
      const cx = X + 0.5;
      const cy = Y + 0.5;
      const w = inv[6] * cx + inv[7] * cy + inv[8];
      const u = clamp((inv[0] * cx + inv[1] * cy + inv[2]) / w, 0, 1);
      const v = clamp((inv[3] * cx + inv[4] * cy + inv[5]) / w, 0, 1);
      const px = clamp(u * sw - 0.5, 0, sw - 1);
      const py = clamp(v * sh - 0.5, 0, sh - 1);
      const x0 = Math.floor(px);
      const y0 = Math.floor(py);
      const x1 = Math.min(sw - 1, x0 + 1);
      const y1 = Math.min(sh - 1, y0 + 1);
      const fx = px - x0;
      const fy = py - y0;
      const i00 = (y0 * sw + x0) * 4;
      const i10 = (y0 * sw + x1) * 4;
      const i01 = (y1 * sw + x0) * 4;
      const i11 = (y1 * sw + x1) * 4;
      const w00 = (1 - fx) * (1 - fy) * src[i00 + 3];
      const w10 = fx * (1 - fy) * src[i10 + 3];
      const w01 = (1 - fx) * fy * src[i01 + 3];
      const w11 = fx * fy * src[i11 + 3];
      const a = w00 + w10 + w01 + w11;
      const o = (Y * width + X) * 4;
      if (a > 0) {
        for (let ch = 0; ch < 3; ch++) {
          out[o + ch] = (w00 * src[i00 + ch] + w10 * src[i10 + ch] + w01 * src[i01 + ch] + w11 * src[i11 + ch]) / a;
        }
      }
      // Uint8ClampedArray rounds halves to even and clamps to 0 … 255.
      out[o + 3] = (a * coverage) / 4;
    }
  }
  return { width, height, data: out };
}
