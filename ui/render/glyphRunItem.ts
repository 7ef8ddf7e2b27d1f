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

// paper.js's own "not inserted" properties: an item made with them skips reading its properties
// (a fresh object each time would be garbage for every text of a large document).
const NO_INSERT = (paper.Item as unknown as { NO_INSERT: object }).NO_INSERT;

const GlyphRunItemClass = (paper.Item as unknown as ItemClass).extend({
  _class: 'GlyphRun',
  _applyMatrix: false,
  _canApplyMatrix: false,
  initialize: function GlyphRun(this: GlyphRunInternals, run: GlyphRun) {
    this._run = run;
    this._initialize(NO_INSERT);
  },
  isEmpty(this: GlyphRunInternals) {
    return this._run.text === '';
  },
  _getBounds(this: GlyphRunInternals, matrix: paper.Matrix | null) {
    return transformed(runRect(this._run), matrix);
  },
  // Texts are hit through the invisible box drawn with them.
  _hitTestSelf() {
    return null;
  },
  _draw(this: GlyphRunInternals, ctx: CanvasRenderingContext2D, param: { clip?: boolean }) {
    if (param.clip) return;
    fillRun(ctx, this._run);
  },
});

/** A text's drawing: its box (in which it is hit) and its runs of glyphs. */
export interface TextDrawing {
  box: { x: number; y: number; width: number; height: number };
  /** The box's fill, drawn under the runs (nearly transparent: what hit tests once relied on). */
  boxFill: string;
  runs: GlyphRun[];
}

interface TextItemInternals {
  _text: TextDrawing;
  _initialize(props: object): void;
}

type TextItemClassType = { extend(source: object): new (drawing: TextDrawing) => paper.Item };

// A run's box with a quarter em of room each side: glyphs may reach past the advance and ascent.
function runRect(r: GlyphRun): paper.Rectangle {
  const pad = (r.ascent + r.descent) / 4;
  return new paper.Rectangle(r.x - pad, r.y - r.ascent - pad, r.width + 2 * pad, r.ascent + r.descent + 2 * pad);
}

function transformed(rect: paper.Rectangle, matrix: paper.Matrix | null): paper.Rectangle {
  return matrix ? (matrix as unknown as { _transformBounds(a: paper.Rectangle, b: paper.Rectangle): paper.Rectangle })._transformBounds(rect, rect) : rect;
}

function fillRun(ctx: CanvasRenderingContext2D, r: GlyphRun): void {
  ctx.font = r.font;
  ctx.fillStyle = r.fill;
  ctx.textAlign = 'left';
  ctx.textBaseline = 'alphabetic';
  ctx.fillText(r.text, r.x, r.y);
}

const FillHit = paper.HitResult as unknown as new (type: string, item: paper.Item) => paper.HitResult;

// One item for a whole text, where a group of a box and an item per run would hold a matrix and
// a style each: a large document has tens of thousands of texts.
const TextItemClass = (paper.Item as unknown as TextItemClassType).extend({
  _class: 'TextBox',
  _applyMatrix: false,
  _canApplyMatrix: false,
  initialize: function TextBox(this: TextItemInternals, drawing: TextDrawing) {
    this._text = drawing;
    this._initialize(NO_INSERT);
  },
  isEmpty() {
    return false;
  },
  // The box and every run's room together, each through the matrix as a group's children would be.
  _getBounds(this: TextItemInternals, matrix: paper.Matrix | null) {
    const { box, runs } = this._text;
    let rect = transformed(new paper.Rectangle(box.x, box.y, box.width, box.height), matrix);
    for (const run of runs) rect = rect.unite(transformed(runRect(run), matrix));
    return rect;
  },
  // Hit anywhere in its box, or within the tolerance of it (in the item's own space).
  _hitTestSelf(this: TextItemInternals, point: paper.Point, options: { fill?: boolean; tolerance?: number; _tolerancePadding?: paper.Size }) {
    if (!options.fill) return null;
    const { box } = this._text;
    const dx = Math.max(box.x - point.x, 0, point.x - (box.x + box.width));
    const dy = Math.max(box.y - point.y, 0, point.y - (box.y + box.height));
    if (dx === 0 && dy === 0) return new FillHit('fill', this as unknown as paper.Item);
    const pad = options._tolerancePadding;
    if (!((options.tolerance ?? 0) > 0) || !pad || !(pad.width > 0) || !(pad.height > 0)) return null;
    return (dx / pad.width) ** 2 + (dy / pad.height) ** 2 <= 1 ? new FillHit('fill', this as unknown as paper.Item) : null;
  },
  _draw(this: TextItemInternals, ctx: CanvasRenderingContext2D, param: { clip?: boolean }) {
    if (param.clip) return;
    const { box, boxFill, runs } = this._text;
    ctx.fillStyle = boxFill;
    ctx.fillRect(box.x, box.y, box.width, box.height);
    for (const run of runs) fillRun(ctx, run);
  },
});

/** A paper.js item drawing a whole text (not inserted anywhere). */
export function textItem(drawing: TextDrawing): paper.Item {
  return new TextItemClass(drawing);
}

/** The drawing of a text item, or null for any other item. */
export function textDrawingOf(item: paper.Item): TextDrawing | null {
  return item instanceof TextItemClass ? (item as unknown as TextItemInternals)._text : null;
}

/**
 * The bounds of a text item in its parent's space, as paper.js's bounds give them but without
 * the cache paper.js keeps on every item asked (a large document's texts would each keep one);
 * null for any other item.
 */
export function textItemBox(item: paper.Item): { x: number; y: number; width: number; height: number } | null {
  if (!(item instanceof TextItemClass)) return null;
  const matrix = item.matrix;
  const rect = (item as unknown as { _getBounds(matrix: paper.Matrix | null): paper.Rectangle })._getBounds(matrix.isIdentity() ? null : matrix);
  return { x: rect.x, y: rect.y, width: rect.width, height: rect.height };
}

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
