// A paper.js item that draws one run of text with a ready-made canvas font string at a baseline
// point. paper.js's own text items lay text out themselves and build their own font strings;
// the document's text is already laid out, and every canvas font string comes from canvasFont.ts.

import paper from 'paper';
import { cssFamilyString } from './canvasFont';
import { fallbackMeasurer } from '../document/textLayout';
import { newCanvasContext, type MeasuringContext } from './canvasMeasurer';

/** One run of text: its font string, fill, baseline start, advance width and the font's ascent and descent. */
export interface GlyphRun {
  text: string;
  font: string;
  fill: string;
  x: number;
  y: number;
  width: number;
  ascent: number;
  descent: number;
}

interface GlyphRunInternals {
  _run: GlyphRun;
  _initialize(props: object): void;
}

type ItemClass = { extend(source: object): new (run: GlyphRun) => paper.Item };

const GlyphRunItemClass = (paper.Item as unknown as ItemClass).extend({
  _class: 'GlyphRun',
  _applyMatrix: false,
  _canApplyMatrix: false,
  initialize: function GlyphRun(this: GlyphRunInternals, run: GlyphRun) {
    this._run = run;
    this._initialize({ insert: false });
  },
  isEmpty(this: GlyphRunInternals) {
    return this._run.text === '';
  },
  _getBounds(this: GlyphRunInternals, matrix: paper.Matrix | null) {
    const r = this._run;
    // Glyphs may reach past the advance and the font's ascent; a quarter em of room each side.
    const pad = (r.ascent + r.descent) / 4;
    const rect = new paper.Rectangle(r.x - pad, r.y - r.ascent - pad, r.width + 2 * pad, r.ascent + r.descent + 2 * pad);
    return matrix ? (matrix as unknown as { _transformBounds(a: paper.Rectangle, b: paper.Rectangle): paper.Rectangle })._transformBounds(rect, rect) : rect;
  },
  // Texts are hit through the invisible box drawn with them.
  _hitTestSelf() {
    return null;
  },
  _draw(this: GlyphRunInternals, ctx: CanvasRenderingContext2D, param: { clip?: boolean }) {
    if (param.clip) return;
    const r = this._run;
    ctx.font = r.font;
    ctx.fillStyle = r.fill;
    ctx.textAlign = 'left';
    ctx.textBaseline = 'alphabetic';
    ctx.fillText(r.text, r.x, r.y);
  },
});

/** A paper.js item drawing the run (not inserted anywhere). */
export function glyphRunItem(run: GlyphRun): paper.Item {
  return new GlyphRunItemClass(run);
}

/** The run of a glyph-run item, or null for any other item. */
export function glyphRunOf(item: paper.Item): GlyphRun | null {
  return item instanceof GlyphRunItemClass ? (item as unknown as GlyphRunInternals)._run : null;
}

/** The interface's font families as a CSS list. */
export const UI_FONT_FAMILY = `${['Segoe UI', 'Yu Gothic UI', 'Meiryo'].map(cssFamilyString).join(', ')}, system-ui, sans-serif`;

/** The canvas font string of the interface's own labels at a size in pixels. */
export function uiFontString(size: number): string {
  return `400 ${size}px ${UI_FONT_FAMILY}`;
}

let uiContext: MeasuringContext | null | undefined;

/** The width of a label text in the interface font; estimated without a canvas. */
export function measureUiText(text: string, size: number): number {
  if (uiContext === undefined) uiContext = newCanvasContext();
  if (!uiContext) return fallbackMeasurer.width(text, { family: '', weight: 400, size });
  uiContext.font = uiFontString(size);
  return uiContext.measureText(text).width;
}

/** A label run in the interface font with its baseline start at (0, 0). */
export function uiTextRun(text: string, size: number, fill: string): GlyphRun {
  return { text, font: uiFontString(size), fill, x: 0, y: 0, width: measureUiText(text, size), ascent: 0.8 * size, descent: 0.2 * size };
}
