// The page side of the font browser test: the real loader, measurer and bridge client.

import { invokeCommand } from '../shell/bridge';
import { canvasFontString } from '../render/canvasFont';
import { canvasMeasurer } from '../render/canvasMeasurer';
import { decodeBase64, ensureFonts, fontFamilyList, isFontInstalled } from '../render/fonts';

(globalThis as unknown as { __vdFonts: unknown }).__vdFonts = {
  canvasFontString,
  canvasMeasurer,
  decodeBase64,
  ensureFonts,
  fontFamilyList,
  invokeCommand,
  isFontInstalled,
};
