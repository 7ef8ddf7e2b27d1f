// How the warp decodes and encodes images. The product uses the web view's 2-D
// canvas; tests install a pure codec instead.

import type { RgbaRaster } from './warpRaster';

/** Decodes data URLs into pixels and encodes pixels as PNG data URLs. */
export interface RasterCodec {
  /** The pixels of an image data URL at its natural size. */
  decode(dataUrl: string): Promise<RgbaRaster>;
  /** The raster as a PNG data URL. */
  encodePng(raster: RgbaRaster): Promise<string>;
  /** The decoded image element of a data URL, ready to draw. */
  loadImage(dataUrl: string): Promise<CanvasImageSource>;
}

const NO_CANVAS_DECODE = '画像を読み込めません（Canvas が使えません）';
const NO_CANVAS_ENCODE = '画像を作れません（Canvas が使えません）';
const UNDECODABLE = '画像を読み込めません（画像データを読めません）';

function context2d(): { canvas: HTMLCanvasElement; ctx: CanvasRenderingContext2D } | null {
  if (typeof document === 'undefined') return null;
  const canvas = document.createElement('canvas');
  const ctx = canvas.getContext('2d');
  return ctx ? { canvas, ctx } : null;
}

function loadImageElement(dataUrl: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(UNDECODABLE));
    image.src = dataUrl;
  });
}

/** The codec of the web view: an image element drawn onto, and read back from, a 2-D canvas. */
export const canvasRasterCodec: RasterCodec = {
  async decode(dataUrl) {
    const target = context2d();
    if (!target) throw new Error(NO_CANVAS_DECODE);
    const image = await loadImageElement(dataUrl);
    const width = image.naturalWidth;
    const height = image.naturalHeight;
    if (width === 0 || height === 0) throw new Error(UNDECODABLE);
    target.canvas.width = width;
    target.canvas.height = height;
    target.ctx.drawImage(image, 0, 0);
    return { width, height, data: target.ctx.getImageData(0, 0, width, height).data };
  },
  async encodePng(raster) {
    const target = context2d();
    if (!target) throw new Error(NO_CANVAS_ENCODE);
    target.canvas.width = raster.width;
    target.canvas.height = raster.height;
    const pixels = new ImageData(new Uint8ClampedArray(raster.data), raster.width, raster.height);
    target.ctx.putImageData(pixels, 0, 0);
    return target.canvas.toDataURL('image/png');
  },
  loadImage: loadImageElement,
};
