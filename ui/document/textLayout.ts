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

const noLineStart = new Set(NO_LINE_START_CHARS);
const noLineEnd = new Set(NO_LINE_END_CHARS);

function isBlank(ch: string): boolean {
  return ch === ' ' || ch === '\t';
}

function trimTrailingBlanks(text: string): string {
  let end = text.length;
  while (end > 0 && isBlank(text[end - 1])) end--;
  return text.slice(0, end);
}

function firstChar(text: string): string {
  const cp = text.codePointAt(0);
  return cp === undefined ? '' : String.fromCodePoint(cp);
}

function lastChar(text: string): string {
  if (text === '') return '';
  // A trailing low surrogate belongs with the high surrogate before it.
  const low = text.charCodeAt(text.length - 1);
  const high = text.length > 1 ? text.charCodeAt(text.length - 2) : 0;
  const pair = low >= 0xdc00 && low <= 0xdfff && high >= 0xd800 && high <= 0xdbff;
  return text.slice(pair ? -2 : -1);
}

/** True for one code point inside the CJK ranges; characters beyond U+FFFF never count. */
export function isCjk(ch: string): boolean {
  const cp = ch.codePointAt(0);
  if (cp === undefined) return false;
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

/**
 * Splits a paragraph into the units lines may break between: a Latin word or one CJK
 * character, each with the blanks after it, then glued so that kinsoku marks never
 * begin a line and opening brackets never end one.
 */
export function tokenizeForWrap(paragraph: string): string[] {
  const tokens: string[] = [];
  let word = '';
  for (const ch of paragraph) {
    if (isBlank(ch)) {
      if (word === '' && tokens.length > 0) {
        tokens[tokens.length - 1] += ch;
      } else {
        tokens.push(word + ch);
        word = '';
      }
    } else if (isCjk(ch)) {
      if (word !== '') tokens.push(word);
      word = '';
      tokens.push(ch);
    } else {
      word += ch;
    }
  }
  if (word !== '') tokens.push(word);

  const glued: string[] = [];
  for (const token of tokens) {
    const previous = glued.length > 0 ? glued[glued.length - 1] : undefined;
    if (previous !== undefined && (noLineStart.has(firstChar(token)) || noLineEnd.has(lastChar(previous)))) {
      glued[glued.length - 1] = previous + token;
    } else {
      glued.push(token);
    }
  }
  return glued;
}

/** Cuts a line into pieces no wider than maxWidth; a single wider character stands alone. */
export function splitOverlongLine(
  text: string,
  maxWidth: number,
  node: TextLayoutSource,
  measurer: TextMeasurer,
): string[] {
  const pieces: string[] = [];
  let piece = '';
  for (const ch of text) {
    if (piece !== '' && measureTextLine(piece + ch, node, measurer) > maxWidth) {
      pieces.push(piece);
      piece = ch;
    } else {
      piece += ch;
    }
  }
  if (piece !== '') pieces.push(piece);
  return pieces;
}

/** Breaks one paragraph into lines no wider than maxWidth where the text allows, trailing blanks removed. */
export function wrapParagraph(
  paragraph: string,
  maxWidth: number,
  node: TextLayoutSource,
  measurer: TextMeasurer,
): string[] {
  if (paragraph === '') return [''];
  const lines: string[] = [];
  let current = '';
  for (const token of tokenizeForWrap(paragraph)) {
    if (current === '' || measureTextLine(current + token, node, measurer) <= maxWidth) {
      current += token;
    } else {
      lines.push(current);
      current = token;
    }
    if (measureTextLine(current, node, measurer) > maxWidth) {
      const pieces = splitOverlongLine(current, maxWidth, node, measurer);
      lines.push(...pieces.slice(0, -1));
      current = pieces[pieces.length - 1];
    }
  }
  lines.push(current);
  return lines.map(trimTrailingBlanks);
}

/**
 * Lays a text node out relative to its box's top-left corner. The same node and
 * measurer always give the same layout; whatever the measurer throws passes through.
 */
export function layoutText(node: TextLayoutSource, measurer: TextMeasurer): TextLayout {
  const paragraphs = node.content.split('\n');
  const texts =
    node.sizing === 'autoWidth'
      ? paragraphs
      : paragraphs.flatMap((paragraph) => wrapParagraph(paragraph, Math.max(node.width, 1), node, measurer));
  const widths = texts.map((text) => measureTextLine(text, node, measurer));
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
