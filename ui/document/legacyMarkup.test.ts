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
