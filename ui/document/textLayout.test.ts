import { describe, expect, it, vi } from 'vitest';
import {
  NO_LINE_END_CHARS,
  NO_LINE_START_CHARS,
  type TextLayoutSource,
  type TextMeasurer,
  fallbackMeasurer,
  fontSpecOf,
  glyphRuns,
  isCjk,
  layoutText,
  measureTextLine,
  tokenizeForWrap,
} from './textLayout';

// At size 10 the fallback measurer gives Latin characters 5 and CJK characters 10.
function textNode(overrides: Partial<TextLayoutSource> = {}): TextLayoutSource {
  return {
    content: '',
    sizing: 'autoHeight',
    width: 100,
    height: 100,
    fontFamily: 'Test Sans',
    fontWeight: 400,
    fontSize: 10,
    lineHeight: 1,
    letterSpacing: 0,
    align: 'left',
    ...overrides,
  };
}

function lineTexts(overrides: Partial<TextLayoutSource>): string[] {
  return layoutText(textNode(overrides), fallbackMeasurer).lines.map((line) => line.text);
}

const codePoints = (text: string) => Array.from(text, (ch) => (ch.codePointAt(0) as number).toString(16).toUpperCase().padStart(4, '0'));

describe('kinsoku sets', () => {
  it('hold exactly the listed code points', () => {
    expect(codePoints(NO_LINE_START_CHARS).join(' ')).toBe(
      '3001 3002 FF0C FF0E 002C 002E 0029 FF09 005D FF3D 007D FF5D 300D 300F 3011 3015 3009 300B 3019 3017 ' +
        '0021 003F FF01 FF1F 203C 2047 2048 2049 30FB FF1A FF1B 003A 003B 30FC 301C 2026 2025 3041 3043 3045 ' +
        '3047 3049 3063 3083 3085 3087 308E 3095 3096 30A1 30A3 30A5 30A7 30A9 30C3 30E3 30E5 30E7 30EE 30F5 ' +
        '30F6 3005 309D 309E 30FD 30FE',
    );
    expect(codePoints(NO_LINE_END_CHARS).join(' ')).toBe(
      '0028 FF08 005B FF3B 007B FF5B 300C 300E 3010 3014 3008 300A 3018 3016',
    );
  });
});

describe('isCjk', () => {
  it.each([
    ['\u2E80', true],
    ['\u2E7F', false],
    ['あ', true],
    ['漢', true],
    ['\u9FFF', true],
    ['\uA000', false],
    ['\uF900', true],
    ['\uFAFF', true],
    ['Ａ', true],
    ['\uFFEF', true],
    ['\uFFF0', false],
    ['가', false],
    ['A', false],
    ['\u{20BB7}', false],
  ])('%s is %s', (ch, expected) => {
    expect(isCjk(ch)).toBe(expected);
  });
});

describe('tokenizeForWrap', () => {
  it.each([
    ['hello world', ['hello ', 'world']],
    [' lead', [' ', 'lead']],
    ['ab漢cd', ['ab', '漢', 'cd']],
    ['「日本」', ['「日', '本」']],
    ['日本。。', ['日', '本。。']],
    ['「 日', ['「 ', '日']],
    ['日 。', ['日 。']],
    ['(abc) def', ['(abc) ', 'def']],
    ['a\u{20BB7}b', ['a\u{20BB7}b']],
    ['a \tb', ['a \t', 'b']],
  ])('%j gives %j', (paragraph, tokens) => {
    expect(tokenizeForWrap(paragraph)).toEqual(tokens);
  });
});

describe('measureTextLine', () => {
  it.each([
    ['漢字abc', 0, 35],
    ['abc', 100, 17],
    ['ab  \t', 0, 10],
    ['ab  ', 100, 11],
    ['', 0, 0],
    ['   ', 100, 0],
    ['a\r', 0, 10],
    ['\u{20BB7}', 0, 5],
  ])('%j with letterSpacing %d measures %d', (text, letterSpacing, width) => {
    expect(measureTextLine(text, textNode({ letterSpacing }), fallbackMeasurer)).toBeCloseTo(width, 9);
  });

  it('measures the whole line in one call without letter spacing, so kerning applies', () => {
    const width = vi.fn(() => 7);
    const measurer: TextMeasurer = { width, metrics: () => ({ ascent: 1, descent: 1 }) };
    expect(measureTextLine('abc ', textNode(), measurer)).toBe(7);
    expect(width).toHaveBeenCalledExactlyOnceWith('abc', { family: 'Test Sans', weight: 400, size: 10 });
  });
});

describe('glyphRuns', () => {
  it.each([
    ['ab', 0, [{ text: 'ab', x: 0 }]],
    ['', 0, []],
    ['', 100, []],
    ['a b', 100, [{ text: 'a', x: 0 }, { text: ' ', x: 6 }, { text: 'b', x: 12 }]],
    ['日\u{20BB7}', 100, [{ text: '日', x: 0 }, { text: '\u{20BB7}', x: 11 }]],
  ])('%j with letterSpacing %d', (text, letterSpacing, runs) => {
    expect(glyphRuns(text, textNode({ letterSpacing }), fallbackMeasurer)).toEqual(runs);
  });
});

describe('fontSpecOf', () => {
  it('takes family, weight and size from the node', () => {
    expect(fontSpecOf(textNode({ fontFamily: 'X', fontWeight: 700, fontSize: 12 }))).toEqual({
      family: 'X',
      weight: 700,
      size: 12,
    });
  });
});

describe('layoutText wrapping', () => {
  it.each<[string, string, number, string[]]>([
    ['Latin words break at blanks', 'aa bb cc', 30, ['aa bb', 'cc']],
    ['a line of words that fits stays whole', 'aa bb cc', 40, ['aa bb cc']],
    ['trailing blanks never push a word over and are removed', 'ab   cd', 20, ['ab', 'cd']],
    ['a word wider than the box is split where it fills the line', 'abcdefg', 20, ['abcd', 'efg']],
    ['an overlong word starts on its own line', 'ab abcdefghij', 20, ['ab', 'abcd', 'efgh', 'ij']],
    ['CJK text breaks between any two characters', '日本語テキスト', 30, ['日本語', 'テキス', 'ト']],
    ['a box narrower than one character holds one per line', '日本', 5, ['日', '本']],
    ['a width of 0 wraps as if it were 1', '日本', 0, ['日', '本']],
    ['the ideographic full stop never begins a line', '日本語。', 30, ['日本', '語。']],
    ['the prolonged sound mark never begins a line', 'あいうー', 30, ['あい', 'うー']],
    ['an opening bracket never ends a line', 'あい「う」', 30, ['あい', '「う」']],
    ['an unbreakable run wider than the box is split per character', '。。。。', 20, ['。。', '。。']],
    ['a surrogate pair is never split', 'a\u{20BB7}b', 10, ['a\u{20BB7}', 'b']],
    ['empty paragraphs stay as empty lines', 'a\n\nb', 100, ['a', '', 'b']],
    ['a trailing line feed adds an empty line', 'a\n', 100, ['a', '']],
    ['a carriage return stays in the line', 'ab\r\ncd', 100, ['ab\r', 'cd']],
  ])('%s', (_name, content, width, lines) => {
    expect(lineTexts({ content, width })).toEqual(lines);
  });

  it('counts letter spacing when breaking', () => {
    expect(lineTexts({ content: 'abcd', width: 20, letterSpacing: 100 })).toEqual(['abc', 'd']);
  });

  it('measures a carriage return as part of its line', () => {
    const layout = layoutText(textNode({ content: 'ab\r\ncd' }), fallbackMeasurer);
    expect(layout.lines[0].width).toBe(15);
  });
});

describe('layoutText boxes', () => {
  it('gives empty content one empty line, a box 1 wide and one pitch tall', () => {
    const layout = layoutText(textNode({ content: '', sizing: 'autoWidth' }), fallbackMeasurer);
    expect(layout.lines).toEqual([{ text: '', x: 0, baseline: 8.8, width: 0 }]);
    expect(layout.width).toBe(1);
    expect(layout.height).toBe(10);
    expect(layout.overflow).toBe(false);
  });

  it('places baselines by pitch and half-leading', () => {
    const node = textNode({ content: 'a\n\nb', fontSize: 16, lineHeight: 1.5 });
    const layout = layoutText(node, fallbackMeasurer);
    expect(layout.lines.map((line) => line.baseline)).toEqual([
      expect.closeTo(18.08, 9),
      expect.closeTo(42.08, 9),
      expect.closeTo(66.08, 9),
    ]);
    expect(layout.height).toBe(72);
  });

  it('centres the ascent-plus-descent band whatever the metrics', () => {
    const measurer: TextMeasurer = { width: () => 0, metrics: () => ({ ascent: 30, descent: 10 }) };
    // pitch 20, band 40: the lead is negative.
    expect(layoutText(textNode({ content: 'a', fontSize: 20 }), measurer).lines[0].baseline).toBe(20);
  });

  it('keeps trailing blanks in autoWidth lines without measuring them', () => {
    const layout = layoutText(textNode({ content: 'ab  \nabcd', sizing: 'autoWidth', align: 'right' }), fallbackMeasurer);
    expect(layout.width).toBe(20);
    expect(layout.lines.map(({ text, x, width }) => ({ text, x, width }))).toEqual([
      { text: 'ab  ', x: 10, width: 10 },
      { text: 'abcd', x: 0, width: 20 },
    ]);
  });

  it('never wraps autoWidth text', () => {
    expect(lineTexts({ content: 'aa bb cc', sizing: 'autoWidth', width: 5 })).toEqual(['aa bb cc']);
  });

  it.each<[TextLayoutSource['align'], number[]]>([
    ['left', [0, 0]],
    ['center', [5, -2.5]],
    ['right', [10, -5]],
  ])('aligns %s, letting a line wider than the box stick out', (align, xs) => {
    // Box 15 wide: "x" is 5 wide, and "w" is one 20-wide character that cannot break.
    const measurer: TextMeasurer = {
      width: (text) => (text === 'x' ? 5 : 20),
      metrics: () => ({ ascent: 8, descent: 2 }),
    };
    const layout = layoutText(textNode({ content: 'x\nw', width: 15, align }), measurer);
    expect(layout.lines.map((line) => line.x)).toEqual(xs);
  });

  it.each([
    [19.995, false],
    [20, false],
    [19.98, true],
  ])('a fixed box of height %d overflows: %s', (height, overflow) => {
    const layout = layoutText(textNode({ content: 'a\nb', sizing: 'fixed', width: 50, height }), fallbackMeasurer);
    expect(layout.overflow).toBe(overflow);
    expect(layout.height).toBe(height);
    expect(layout.width).toBe(50);
  });

  it('sizes autoHeight boxes by their lines', () => {
    const layout = layoutText(textNode({ content: 'aa bb cc', width: 30, height: 999 }), fallbackMeasurer);
    expect(layout.width).toBe(30);
    expect(layout.height).toBe(20);
    expect(layout.overflow).toBe(false);
  });

  it('asks the metrics once and passes measurer failures through', () => {
    const metrics = vi.fn(() => ({ ascent: 8, descent: 2 }));
    layoutText(textNode({ content: 'a\nb\nc' }), { width: () => 1, metrics });
    expect(metrics).toHaveBeenCalledTimes(1);

    const broken: TextMeasurer = {
      width: () => {
        throw new Error('no canvas');
      },
      metrics,
    };
    expect(() => layoutText(textNode({ content: 'a' }), broken)).toThrow('no canvas');
  });
});
