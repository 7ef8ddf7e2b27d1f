// The wrapping measures a few times per line; these tests hold it to the plain rule it stands
// for: add one unit at a time, measuring the whole line each time, and break at the first unit
// that does not fit. That rule, written out below, is slow on long texts but easy to trust.
import { describe, expect, it } from 'vitest';
import { NO_LINE_END_CHARS, NO_LINE_START_CHARS, type TextLayoutSource, type TextMeasurer, fallbackMeasurer, isCjk, layoutText, measureTextLine } from './textLayout';

const isBlank = (ch: string) => ch === ' ' || ch === '\t';
const trim = (text: string) => text.replace(/[ \t]+$/, '');

function referenceTokens(paragraph: string): string[] {
  const tokens: string[] = [];
  let word = '';
  for (const ch of paragraph) {
    if (isBlank(ch)) {
      if (word === '' && tokens.length > 0) tokens[tokens.length - 1] += ch;
      else {
        tokens.push(word + ch);
        word = '';
      }
    } else if (isCjk(ch)) {
      if (word !== '') tokens.push(word);
      word = '';
      tokens.push(ch);
    } else word += ch;
  }
  if (word !== '') tokens.push(word);
  const glued: string[] = [];
  for (const token of tokens) {
    const previous = glued[glued.length - 1];
    const last = previous === undefined ? '' : Array.from(previous).pop()!;
    if (previous !== undefined && (NO_LINE_START_CHARS.includes(Array.from(token)[0]) || NO_LINE_END_CHARS.includes(last))) {
      glued[glued.length - 1] = previous + token;
    } else glued.push(token);
  }
  return glued;
}

function referenceWrap(paragraph: string, maxWidth: number, node: TextLayoutSource, measurer: TextMeasurer): string[] {
  if (paragraph === '') return [''];
  const width = (text: string) => measureTextLine(text, node, measurer);
  const lines: string[] = [];
  let current = '';
  for (const token of referenceTokens(paragraph)) {
    if (current === '' || width(current + token) <= maxWidth) current += token;
    else {
      lines.push(current);
      current = token;
    }
    if (width(current) > maxWidth) {
      const pieces: string[] = [];
      let piece = '';
      for (const ch of current) {
        if (piece !== '' && width(piece + ch) > maxWidth) {
          pieces.push(piece);
          piece = ch;
        } else piece += ch;
      }
      pieces.push(piece);
      lines.push(...pieces.slice(0, -1));
      current = pieces[pieces.length - 1];
    }
  }
  lines.push(current);
  return lines.map(trim);
}

// Each line with its width, measured again on its own.
function referenceLines(node: TextLayoutSource, measurer: TextMeasurer): [string, number][] {
  const paragraphs = node.content.split('\n');
  const texts = node.sizing === 'autoWidth' ? paragraphs : paragraphs.flatMap((p) => referenceWrap(p, Math.max(node.width, 1), node, measurer));
  return texts.map((text) => [text, measureTextLine(text, node, measurer)]);
}

function linesOf(node: TextLayoutSource, measurer: TextMeasurer): [string, number][] {
  return layoutText(node, measurer).lines.map((line) => [line.text, line.width]);
}

// Widths that depend on each character and kern some neighbouring Latin pairs, so a line's width
// is not the sum of its characters' (a character still always widens its line).
function charWidth(ch: string, size: number): number {
  const cp = ch.codePointAt(0)!;
  return isCjk(ch) ? size : isBlank(ch) ? 0.3 * size : ((cp % 5) / 10 + 0.35) * size;
}

const kerningMeasurer: TextMeasurer = {
  width(text, font) {
    const chars = Array.from(text);
    let sum = 0;
    for (let i = 0; i < chars.length; i++) {
      sum += charWidth(chars[i], font.size);
      if (i > 0 && /[a-zA-Z]/.test(chars[i - 1] + chars[i]) && (chars[i - 1].charCodeAt(0) + chars[i].charCodeAt(0)) % 3 === 0) sum -= 0.08 * font.size;
    }
    return sum;
  },
  metrics: (font) => ({ ascent: 0.8 * font.size, descent: 0.2 * font.size }),
};

function node(content: string, width: number, letterSpacing = 0): TextLayoutSource {
  return { content, sizing: 'autoHeight', width, height: 100, fontFamily: 'Test Sans', fontWeight: 400, fontSize: 10, lineHeight: 1, letterSpacing, align: 'left' };
}

const measurers: [string, TextMeasurer][] = [
  ['fallback', fallbackMeasurer],
  ['kerning', kerningMeasurer],
];

const texts: [string, string][] = [
  ['kinsoku marks and brackets', '「吾輩は猫である。」名前はまだ無い。（どこで生れたか）とんと見当がつかぬ……ニャーニャー。'],
  ['runs of blanks and tabs', 'aa  bb\t\tcc   dd \t ee      '],
  ['leading blanks', '   lead and  more'],
  ['line feeds and empty paragraphs', 'ab cd\n\n日本語\n   \nef'],
  ['mixed Latin and Japanese', 'Vantrel Draw は2026年に「version 2.0」を出しました。OK? OK! ok.'],
  ['long words', 'supercalifragilisticexpialidocious antidisestablishmentarianism a'],
  ['a long unbreakable kinsoku run', '。。。。。。。。。。ーーーーーーーー」」」」」」」'],
  ['surrogate pairs', '𠮷野家の𠮷と😀😀😀😀😀😀abc𠮷𠮷𠮷𠮷𠮷𠮷'],
  ['a lone surrogate', 'ab\uD800cd \uDC00ef'],
];

describe('wrapping agrees with measuring the whole line for each unit, line widths included', () => {
  const cases = measurers.flatMap(([mName, measurer]) =>
    texts.flatMap(([tName, text]) =>
      [0, 1, 14, 33, 57.5, 120].flatMap((width) => [0, 150, -40].map((spacing) => [`${tName}, ${mName}, width ${width}, spacing ${spacing}`, measurer, text, width, spacing] as const)),
    ),
  );
  it.each(cases)('%s', (_name, measurer, text, width, spacing) => {
    const n = node(text, width, spacing);
    expect(linesOf(n, measurer)).toEqual(referenceLines(n, measurer));
  });

  it('agrees on many random texts', () => {
    let seed = 2024;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
    const alphabet = Array.from('ab Z\t日本。「」ー、)(\n𠮷xyzq  ');
    for (let round = 0; round < 1500; round++) {
      let text = '';
      const length = next() % 60;
      for (let i = 0; i < length; i++) text += alphabet[next() % alphabet.length];
      const width = [1, 9, 25, 40, 77][next() % 5];
      const spacing = [0, 0, 90][next() % 3];
      const measurer = next() % 2 === 0 ? fallbackMeasurer : kerningMeasurer;
      const n = node(text, width, spacing);
      expect(linesOf(n, measurer), JSON.stringify({ text, width, spacing })).toEqual(referenceLines(n, measurer));
    }
  });
});

describe('wrapping a long text', () => {
  // Counts the characters handed to the measurer: linear work stays a small multiple of the text.
  function countingMeasurer(): { measurer: TextMeasurer; measured: () => number } {
    let measured = 0;
    return {
      measurer: {
        width(text, font) {
          measured += text.length;
          return kerningMeasurer.width(text, font);
        },
        metrics: kerningMeasurer.metrics,
      },
      measured: () => measured,
    };
  }

  it.each([
    ['Japanese prose', '吾輩は猫である。名前はまだ無い。「どこで生れたか」とんと見当がつかぬ。'],
    ['Latin words', 'the quick brown fox jumps over the lazy dog '],
    ['one endless word', 'abcdefghij'],
    ['an endless kinsoku run', 'ー'],
  ])('%s: the measurer sees a few times the text, whatever its length', (_name, sample) => {
    const content = sample.repeat(Math.ceil(40_000 / sample.length));
    for (const spacing of [0, 150]) {
      const { measurer, measured } = countingMeasurer();
      const lines = layoutText(node(content, 300, spacing), measurer).lines;
      expect(lines.length).toBeGreaterThan(100);
      expect(measured()).toBeLessThan(6 * content.length);
    }
  });

  it('measures each character alone once per text, however many paragraphs share it', () => {
    const sentence = '吾輩は猫である。名前はまだ無い。';
    const content = Array.from({ length: 2_000 }, () => sentence).join('\n');
    for (const spacing of [0, 150]) {
      const alone = new Map<string, number>();
      const measurer: TextMeasurer = {
        width(text, font) {
          if (Array.from(text).length === 1) alone.set(text, (alone.get(text) ?? 0) + 1);
          return kerningMeasurer.width(text, font);
        },
        metrics: kerningMeasurer.metrics,
      };
      const lines = layoutText(node(content, 300, spacing), measurer).lines;
      expect(lines.length).toBe(2_000);
      expect([...alone].filter(([, n]) => n !== 1)).toEqual([]);
      expect(alone.size).toBe(new Set(sentence).size);
    }
  });
});
