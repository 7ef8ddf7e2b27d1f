import type { TextNode } from './model';

/** The font a measurer is asked about. */
export interface FontSpec {
  family: string;
  weight: number;
  size: number;
}

/** Distances above and below the baseline, both positive, in document units. */
export interface FontMetrics {
  ascent: number;
  descent: number;
}

/** Measures text for layout; all results are document units at the font size asked for. */
export interface TextMeasurer {
  /** Advance width of the text set as one string (the measurer applies its own kerning). */
  width(text: string, font: FontSpec): number;
  /** Ascent and descent of the font. */
  metrics(font: FontSpec): FontMetrics;
}

/** One laid-out line: offset from the box's left edge, baseline from its top edge. */
export interface TextLine {
  text: string;
  x: number;
  baseline: number;
  width: number;
}

/** The lines of a text node and the size of its box. */
export interface TextLayout {
  lines: TextLine[];
  width: number;
  height: number;
  overflow: boolean;
}

/** A piece of a line drawn at `x` from the line's start. */
export interface GlyphRun {
  text: string;
  x: number;
}

/** The text node fields layout reads; position and rotation do not matter. */
export type TextLayoutSource = Pick<
  TextNode,
  | 'content'
  | 'sizing'
  | 'width'
  | 'height'
  | 'fontFamily'
  | 'fontWeight'
  | 'fontSize'
  | 'lineHeight'
  | 'letterSpacing'
  | 'align'
>;

/** Characters that may not begin a line. */
export const NO_LINE_START_CHARS =
  '、。，．,.)）]］}｝」』】〕〉》〙〗!?！？‼⁇⁈⁉・：；:;ー〜…‥ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶ々ゝゞヽヾ';

/** Characters that may not end a line. */
export const NO_LINE_END_CHARS = '(（[［{｛「『【〔〈《〘〖';

function isBlank(ch: string): boolean {
  return ch === ' ' || ch === '\t';
}

function trimTrailingBlanks(text: string): string {
  let end = text.length;
  while (end > 0 && isBlank(text[end - 1])) end--;
  return text.slice(0, end);
}

/** True for one code point inside the CJK ranges; characters beyond U+FFFF never count. */
export function isCjk(ch: string): boolean {
  const cp = ch.codePointAt(0);
  return cp !== undefined && isCjkCodePoint(cp);
}

function isCjkCodePoint(cp: number): boolean {
  return (
    (cp >= 0x2e80 && cp <= 0x9fff) ||
    (cp >= 0xf900 && cp <= 0xfaff) ||
    (cp >= 0xff00 && cp <= 0xffef) ||
    (cp >= 0x3000 && cp <= 0x303f)
  );
}

/** The font a text node is set in. */
export function fontSpecOf(node: Pick<TextNode, 'fontFamily' | 'fontWeight' | 'fontSize'>): FontSpec {
  return { family: node.fontFamily, weight: node.fontWeight, size: node.fontSize };
}

function letterSpacingOf(node: TextLayoutSource): number {
  return (node.letterSpacing / 1000) * node.fontSize;
}

/** Width of a line without its trailing blanks, letter spacing included. */
export function measureTextLine(text: string, node: TextLayoutSource, measurer: TextMeasurer): number {
  const trimmed = trimTrailingBlanks(text);
  if (trimmed === '') return 0;
  const font = fontSpecOf(node);
  if (node.letterSpacing === 0) return measurer.width(trimmed, font);
  // Spacing breaks kerning pairs apart, so each character is measured alone.
  const chars = Array.from(trimmed);
  let sum = 0;
  for (const ch of chars) sum += measurer.width(ch, font);
  return sum + letterSpacingOf(node) * (chars.length - 1);
}

/** The pieces of a line to draw: the whole line, or one run per character when letters are spaced. */
export function glyphRuns(text: string, node: TextLayoutSource, measurer: TextMeasurer): GlyphRun[] {
  if (node.letterSpacing === 0) return text === '' ? [] : [{ text, x: 0 }];
  const font = fontSpecOf(node);
  const spacing = letterSpacingOf(node);
  const runs: GlyphRun[] = [];
  let x = 0;
  for (const ch of text) {
    runs.push({ text: ch, x });
    x += measurer.width(ch, font) + spacing;
  }
  return runs;
}

const noLineStartCodes = new Set(Array.from(NO_LINE_START_CHARS, (ch) => ch.charCodeAt(0)));
const noLineEndCodes = new Set(Array.from(NO_LINE_END_CHARS, (ch) => ch.charCodeAt(0)));

// Offsets are in UTF-16 code units and always fall between code points.
function codePointEnd(text: string, at: number): number {
  const cp = text.codePointAt(at) as number;
  return at + (cp > 0xffff ? 2 : 1);
}

function codePointStart(text: string, end: number): number {
  const low = text.charCodeAt(end - 1);
  const high = end > 1 ? text.charCodeAt(end - 2) : 0;
  return low >= 0xdc00 && low <= 0xdfff && high >= 0xd800 && high <= 0xdbff ? end - 2 : end - 1;
}

/**
 * The end offsets of the units lines may break between: a Latin word or one CJK character,
 * each with the blanks after it, then glued so that kinsoku marks never begin a line and
 * opening brackets never end one. The last end is the paragraph's length.
 */
function wrapUnitEnds(paragraph: string): Int32Array {
  // Typed and sized up front: a paragraph can hold hundreds of thousands of units.
  const ends = new Int32Array(paragraph.length);
  let count = 0;
  let last = 0;
  for (let i = 0; i < paragraph.length; ) {
    const cp = paragraph.codePointAt(i) as number;
    const next = i + (cp > 0xffff ? 2 : 1);
    if (cp === 0x20 || cp === 0x09) {
      // Blanks right after a unit join it.
      if (i === last && count > 0) ends[count - 1] = next;
      else ends[count++] = next;
      last = next;
    } else if (isCjkCodePoint(cp)) {
      if (i > last) ends[count++] = i;
      ends[count++] = next;
      last = next;
    }
    i = next;
  }
  if (paragraph.length > last) ends[count++] = paragraph.length;

  // Glued in place. Both kinsoku sets hold only characters below U+D800, so a surrogate never matches.
  let glued = 0;
  let start = 0;
  for (let k = 0; k < count; k++) {
    const end = ends[k];
    if (glued > 0 && (noLineStartCodes.has(paragraph.charCodeAt(start)) || noLineEndCodes.has(paragraph.charCodeAt(start - 1)))) {
      ends[glued - 1] = end;
    } else {
      ends[glued++] = end;
    }
    start = end;
  }
  return ends.subarray(0, glued);
}

/**
 * Splits a paragraph into the units lines may break between: a Latin word or one CJK
 * character, each with the blanks after it, then glued so that kinsoku marks never
 * begin a line and opening brackets never end one.
 */
export function tokenizeForWrap(paragraph: string): string[] {
  let start = 0;
  return Array.from(wrapUnitEnds(paragraph), (end) => paragraph.slice(start, (start = end)));
}

/**
 * The widths a paragraph's wrapping asks for: `width(s, e)` is `measureTextLine` of the
 * paragraph's text from s to e. Each finds the furthest end that still fits from a line start.
 */
interface LineMeter {
  /** The largest i ≥ first whose `ends[i]` still fits from `start`; `ends[first]` is taken even when it does not. */
  furthestUnit(start: number, ends: Int32Array, first: number, maxWidth: number): number;
  /** The furthest code-point end after `start` and up to `limit` that fits; at least one code point. */
  furthestChar(start: number, limit: number, maxWidth: number): number;
  /** True when the text from `start` to `end` fits. */
  fits(start: number, end: number, maxWidth: number): boolean;
  /** `measureTextLine` of the text from `start` to `end`, measured again only when not yet known. */
  lineWidth(start: number, end: number): number;
}

// A character's own width, measured once per layout (shared by all its paragraphs), keyed by code point.
type CharWidth = (text: string, at: number, cp: number) => number;

function charWidths(node: TextLayoutSource, measurer: TextMeasurer): CharWidth {
  const font = fontSpecOf(node);
  const cache = new Map<number, number>();
  return (text, at, cp) => {
    let width = cache.get(cp);
    if (width === undefined) {
      width = measurer.width(text.slice(at, at + (cp > 0xffff ? 2 : 1)), font);
      cache.set(cp, width);
    }
    return width;
  };
}

// With letters spaced a line's width is a sum over its characters, so it is added up as the
// line grows, in the same order `measureTextLine` adds, and each end is tried in turn.
function spacedMeter(paragraph: string, node: TextLayoutSource, widthOf: CharWidth): LineMeter {
  const spacing = letterSpacingOf(node);
  let pos = 0;
  let sum = 0;
  let count = 0;
  let trimmedSum = 0;
  let trimmedCount = 0;
  const begin = (start: number) => {
    pos = start;
    sum = count = trimmedSum = trimmedCount = 0;
  };
  const widthTo = (end: number): number => {
    while (pos < end) {
      const cp = paragraph.codePointAt(pos) as number;
      sum += widthOf(paragraph, pos, cp);
      count++;
      if (cp !== 0x20 && cp !== 0x09) {
        trimmedSum = sum;
        trimmedCount = count;
      }
      pos += cp > 0xffff ? 2 : 1;
    }
    return trimmedCount === 0 ? 0 : trimmedSum + spacing * (trimmedCount - 1);
  };
  return {
    furthestUnit(start, ends, first, maxWidth) {
      begin(start);
      widthTo(ends[first]);
      let i = first;
      while (i + 1 < ends.length && widthTo(ends[i + 1]) <= maxWidth) i++;
      return i;
    },
    furthestChar(start, limit, maxWidth) {
      begin(start);
      let end = codePointEnd(paragraph, start);
      widthTo(end);
      while (end < limit) {
        const next = codePointEnd(paragraph, end);
        if (widthTo(next) > maxWidth) break;
        end = next;
      }
      return end;
    },
    fits(start, end, maxWidth) {
      begin(start);
      return widthTo(end) <= maxWidth;
    },
    lineWidth(start, end) {
      begin(start);
      return widthTo(end);
    },
  };
}

// Without spacing the measurer sees whole lines (it may kern), so each line costs a few
// measurements: a guess from the characters' own widths, then a check of the guessed end and
// the one after it. A line's width never shrinks as it grows, so the greatest end that fits
// is the one reached by trying every end in turn.
function wholeLineMeter(paragraph: string, node: TextLayoutSource, measurer: TextMeasurer, widthOf: CharWidth): LineMeter {
  const font = fontSpecOf(node);
  // estimate[i]: the characters' own widths up to offset i; trimmedEnd[i]: i without the blanks before it.
  const estimate = new Float64Array(paragraph.length + 1);
  const trimmedEnd = new Int32Array(paragraph.length + 1);
  for (let i = 0; i < paragraph.length; ) {
    const cp = paragraph.codePointAt(i) as number;
    const next = i + (cp > 0xffff ? 2 : 1);
    const total = estimate[i] + widthOf(paragraph, i, cp);
    const blank = cp === 0x20 || cp === 0x09;
    for (let k = i + 1; k <= next; k++) {
      estimate[k] = total;
      trimmedEnd[k] = blank ? trimmedEnd[i] : next;
    }
    i = next;
  }
  // The widths measured from the current line start, by trimmed end: the line's own width is
  // among them once it has been checked.
  let knownStart = -1;
  const known = new Map<number, number>();
  const width = (start: number, end: number): number => {
    const trimmed = Math.max(start, trimmedEnd[end]);
    if (trimmed === start) return 0;
    if (start !== knownStart) {
      knownStart = start;
      known.clear();
    }
    let measured = known.get(trimmed);
    if (measured === undefined) {
      // A line of one character is that character, whose width is known already.
      const one = codePointEnd(paragraph, start) === trimmed;
      measured = one ? widthOf(paragraph, start, paragraph.codePointAt(start) as number) : measurer.width(paragraph.slice(start, trimmed), font);
      known.set(trimmed, measured);
    }
    return measured;
  };
  const guessFits = (start: number, end: number, maxWidth: number) => estimate[trimmedEnd[end]] - estimate[start] <= maxWidth;
  const fits = (start: number, end: number, maxWidth: number) => width(start, end) <= maxWidth;
  return {
    furthestUnit(start, ends, first, maxWidth) {
      let i = first;
      while (i + 1 < ends.length && guessFits(start, ends[i + 1], maxWidth)) i++;
      while (i > first && !fits(start, ends[i], maxWidth)) i--;
      while (i + 1 < ends.length && fits(start, ends[i + 1], maxWidth)) i++;
      return i;
    },
    furthestChar(start, limit, maxWidth) {
      const least = codePointEnd(paragraph, start);
      let end = least;
      while (end < limit && guessFits(start, codePointEnd(paragraph, end), maxWidth)) end = codePointEnd(paragraph, end);
      while (end > least && !fits(start, end, maxWidth)) end = codePointStart(paragraph, end);
      while (end < limit && fits(start, codePointEnd(paragraph, end), maxWidth)) end = codePointEnd(paragraph, end);
      return end;
    },
    fits,
    lineWidth: width,
  };
}

/**
 * Breaks one paragraph into lines no wider than maxWidth where the text allows, trailing
 * blanks removed. Lines break between wrap units; a unit wider than the box on its own is cut
 * between characters (a single wider character stands alone) and its last piece begins the
 * next line. Takes a few measurements per line, so the time grows with the paragraph's length.
 */
export function wrapParagraph(
  paragraph: string,
  maxWidth: number,
  node: TextLayoutSource,
  measurer: TextMeasurer,
): string[] {
  const texts: string[] = [];
  wrapMeasured(paragraph, maxWidth, node, measurer, charWidths(node, measurer), texts, []);
  return texts;
}

// `wrapParagraph`, adding each line to `texts` and its `measureTextLine` width to `widths`.
function wrapMeasured(
  paragraph: string,
  maxWidth: number,
  node: TextLayoutSource,
  measurer: TextMeasurer,
  widthOf: CharWidth,
  texts: string[],
  widths: number[],
): void {
  if (paragraph === '') {
    texts.push('');
    widths.push(0);
    return;
  }
  const ends = wrapUnitEnds(paragraph);
  const meter = node.letterSpacing === 0 ? wholeLineMeter(paragraph, node, measurer, widthOf) : spacedMeter(paragraph, node, widthOf);
  const push = (start: number, end: number) => {
    texts.push(trimTrailingBlanks(paragraph.slice(start, end)));
    widths.push(meter.lineWidth(start, end));
  };
  let start = 0;
  for (let unit = 0; unit < ends.length; ) {
    if (!meter.fits(start, ends[unit], maxWidth)) {
      for (;;) {
        const end = meter.furthestChar(start, ends[unit], maxWidth);
        if (end >= ends[unit]) break;
        push(start, end);
        start = end;
      }
    }
    const last = meter.furthestUnit(start, ends, unit, maxWidth);
    push(start, ends[last]);
    start = ends[last];
    unit = last + 1;
  }
}

/**
 * Lays a text node out relative to its box's top-left corner. The same node and
 * measurer always give the same layout; whatever the measurer throws passes through.
 */
export function layoutText(node: TextLayoutSource, measurer: TextMeasurer): TextLayout {
  const paragraphs = node.content.split('\n');
  let texts: string[];
  let widths: number[];
  if (node.sizing === 'autoWidth') {
    texts = paragraphs;
    widths = texts.map((text) => measureTextLine(text, node, measurer));
  } else {
    // Wrapping has measured every line it makes already. A text of many short paragraphs would
    // otherwise measure its characters again in each (WebKit takes about 9 µs a measurement).
    texts = [];
    widths = [];
    const widthOf = charWidths(node, measurer);
    for (const paragraph of paragraphs) wrapMeasured(paragraph, Math.max(node.width, 1), node, measurer, widthOf, texts, widths);
  }
  const { ascent, descent } = measurer.metrics(fontSpecOf(node));

  const pitch = node.fontSize * node.lineHeight;
  // Half-leading centres the ascent-plus-descent band in each line's pitch.
  const lead = (pitch - (ascent + descent)) / 2;
  const contentHeight = texts.length * pitch;
  const boxWidth = node.sizing === 'autoWidth' ? widths.reduce((a, b) => Math.max(a, b), 1) : node.width;
  const boxHeight = node.sizing === 'fixed' ? node.height : contentHeight;

  const lines = texts.map((text, i): TextLine => {
    const width = widths[i];
    const x = node.align === 'center' ? (boxWidth - width) / 2 : node.align === 'right' ? boxWidth - width : 0;
    return { text, x, baseline: i * pitch + lead + ascent, width };
  });
  return {
    lines,
    width: boxWidth,
    height: boxHeight,
    overflow: node.sizing === 'fixed' && contentHeight > node.height + 0.01,
  };
}

/** A measurer without a canvas: CJK characters 1 em, everything else 0.5 em; family and weight ignored. */
export const fallbackMeasurer: TextMeasurer = {
  width(text: string, font: FontSpec): number {
    let sum = 0;
    for (const ch of text) sum += isCjk(ch) ? font.size : 0.5 * font.size;
    return sum;
  },
  metrics(font: FontSpec): FontMetrics {
    return { ascent: 0.88 * font.size, descent: 0.12 * font.size };
  },
};
