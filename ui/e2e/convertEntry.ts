// The page side of the outline and trace browser test: the real store, steps and bridge client.

import { backgroundErrorText, removeImageBackground, traceErrorText, traceImageNode, TRACE_PRESETS } from '../convert/index';
import { parseDocument } from '../document/parseDocument';
import { serializeDocument } from '../document/serializeDocument';
import { createEditorStore } from '../editor/editorStore';
import { canvasMeasurer } from '../render/canvasMeasurer';
import { setSvgTextMeasurer } from '../render/documentToSvg';
import { ensureFonts } from '../render/fonts';
import { outlineErrorText, outlineSelectedTexts } from '../render/outlineTexts';

(globalThis as unknown as { __vdConvert: unknown }).__vdConvert = {
  backgroundErrorText,
  canvasMeasurer,
  createEditorStore,
  ensureFonts,
  outlineErrorText,
  outlineSelectedTexts,
  parseDocument,
  removeImageBackground,
  serializeDocument,
  setSvgTextMeasurer,
  traceErrorText,
  traceImageNode,
  TRACE_PRESETS,
};
