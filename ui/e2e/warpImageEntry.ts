// The page side of the warp browser test: the real cache and the canvas codec.

import { canvasRasterCodec } from '../document/rasterCodec';
import { ensureWarpedImage, setRasterCodec } from '../document/warpedImageCache';

(globalThis as unknown as { __vdWarp: unknown }).__vdWarp = { canvasRasterCodec, ensureWarpedImage, setRasterCodec };
