import { describe, expect, it } from 'vitest';
import { countLegacyPaths, decodeEntities, hasTransformAttribute, legacyColor, parseLegacyMarkup } from './legacyMarkup';

describe('legacyColor', () => {
  it.each([
    [undefined, null],
    ['', null],
    ['none', null],
    ['#abc', '#AABBCC'],
    ['#A1b2C3', '#A1B2C3'],
    ['#abcd', null],
    ['rgb(300, 0, 16)', '#FF0010'],
    ['RGBA( 0 ,0, 0 ,0.5)', '#000000'],
    ['rgb(10%, 0, 0)', null],
    ['rgb(1.5, 0, 0)', null],
    ['red', null],
  ])('%j becomes %j', (value, expected) => {
    expect(legacyColor(value)).toBe(expected);
  });
});

describe('decodeEntities', () => {
  it.each([
    ['&quot;a&QUOT; &Amp;&lt;&gt;&apos;', `"a" &<>'`],
    ['&#65;&#x42;&#X63;', 'ABc'],
    ['&#x1F600;', '😀'],
    // Beyond Unicode or unknown: left as written rather than failing the import.
    ['&#x110000;&#99999999999999999999;&nbsp;', '&#x110000;&#99999999999999999999;&nbsp;'],
    ['&amp;quot;', '&quot;'],
  ])('%j reads as %j', (text, expected) => {
    expect(decodeEntities(text)).toBe(expected);
  });
});

describe('parseLegacyMarkup', () => {
  it('reads the first group and every path tag, double-quoted attributes only', () => {
    const markup = [
      '<svg><g id="outer" fill="#111"><g fill="#222">',
      '<path d="M0 0 L1 1" data-paper-data="{&quot;layerId&quot;:&quot;a&gt;b&quot;}" stroke=\'#fff\' />',
      '<path id="p2" d="M1 1" title="x > y"><pathology d="M9 9"/>',
      '</g></g></svg>',
    ].join('');
    const { group, paths } = parseLegacyMarkup(markup);
    expect(group && Object.fromEntries(group)).toEqual({ id: 'outer', fill: '#111' });
    expect(paths.map((p) => Object.fromEntries(p))).toEqual([
      { d: 'M0 0 L1 1', 'data-paper-data': '{"layerId":"a>b"}' },
      { id: 'p2', d: 'M1 1', title: 'x > y' },
    ]);
    expect(countLegacyPaths(markup)).toBe(2);
  });

  it('finds no group in markup without one', () => {
    expect(parseLegacyMarkup('<svg><path d="M0 0"/></svg>').group).toBeNull();
  });

  it.each([
    ['<path transform="rotate(5)"/>', true],
    ['<g transform ="x">', false],
    ['<path data-transform="x"/>', true],
    ['<path d="M0 0"/> transforms="x"', false],
  ])('%j has a transform attribute: %j', (markup, expected) => {
    expect(hasTransformAttribute(markup)).toBe(expected);
  });
});

describe('parseLegacyMarkup in one pass', () => {
  // The regular expressions the reader once used: fine on short input, so they judge the scanner.
  function parseWithRegExps(markup: string): { group: Record<string, string> | null; paths: Record<string, string>[] } {
    const attrs = (tag: string) =>
      Object.fromEntries(Array.from(tag.matchAll(/([\w:-]+)="([^"]*)"/g), (m) => [m[1], decodeEntities(m[2])]));
    const group = /<g\b((?:[^>"]|"[^"]*")*)/.exec(markup);
    return {
      group: group ? attrs(group[1]) : null,
      paths: Array.from(markup.matchAll(/<path\b((?:[^>"]|"[^"]*")*)/g), (m) => attrs(m[1])),
    };
  }

  function read(markup: string) {
    const { group, paths } = parseLegacyMarkup(markup);
    return { group: group && Object.fromEntries(group), paths: paths.map((p) => Object.fromEntries(p)) };
  }

  it.each([
    '<path d="M0 0"',
    '<path',
    '<path-x a="1"/><path_y b="2"/><path>',
    '<path a="1" a="2" =" b="3" -="4" :x-y="5">',
    '<path a="1 > 2" b="x"y="z"/>',
    '<path a="unclosed <path b="2"/>',
    '<path a="1" "stray" c="3"/><path d="4" "unclosed',
    '<g a="1"><g b="2"><path c="&amp;3"/></g>',
    '<gx a="1"><g:y b="2">',
  ])('reads %j as the regular expressions did', (markup) => {
    expect(read(markup)).toEqual(parseWithRegExps(markup));
  });

  it('agrees with the regular expressions on many random tag soups', () => {
    // A fixed linear congruential sequence: the same soups on every run.
    let seed = 12345;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
    const pieces = ['<path', '<g', ' ', 'a', '-', ':', '=', '"', '>', '/', 'x="1"', '&lt;', 'o', '\n'];
    for (let round = 0; round < 3000; round++) {
      let markup = '';
      const length = next() % 40;
      for (let i = 0; i < length; i++) markup += pieces[next() % pieces.length];
      expect(read(markup), markup).toEqual(parseWithRegExps(markup));
    }
  });

  it('reads a path tag holding a 400 KB run of "-:" with no "=" after it', () => {
    const run = '-:'.repeat(200_000);
    const markup = `<svg><g id="outer"><path ${run} d="M0 0 L1 1" ${run}/><path fill="#123" ${run}k="v"/></g></svg>`;
    const { group, paths } = read(markup);
    expect(group).toEqual({ id: 'outer' });
    expect(paths).toHaveLength(2);
    expect(paths[0]).toEqual({ d: 'M0 0 L1 1' });
    expect(Object.keys(paths[1])).toEqual(['fill', `${run}k`]);
  });
});
