import { describe, expect, it } from 'vitest';
import { cutText } from './cutText';
import { jsonTextWithin, TooLargeError, utf8Length } from './jsonSize';

describe('jsonTextWithin', () => {
  it.each([
    ['a list exactly at the limit', [1, 2, 3], 7, '[1,2,3]'],
    ['an object exactly at the limit', { ab: 'c' }, 10, '{"ab":"c"}'],
    ['nested lists, whose indexes are no part of the text', [[1], [2]], 9, '[[1],[2]]'],
    ['a text of two-byte letters', 'é', 4, '"é"'],
    ['a value JSON leaves out', undefined, 0, undefined],
  ])('answers the text of %s', (_name, value, limit, text) => {
    expect(jsonTextWithin(value, limit)).toBe(text);
  });

  it.each([
    ['a list one byte over', [1, 2, 3], 6],
    ['an object one byte over', { ab: 'c' }, 9],
    ['a text over in UTF-8 only', 'ああ', 7],
    ['a long text, refused before it is copied', 'x'.repeat(2 ** 26), 1024],
    ['a long list of short texts', Array(10_000).fill('ab'), 1024],
  ])('refuses %s', (_name, value, limit) => {
    expect(() => jsonTextWithin(value, limit)).toThrow(TooLargeError);
  });

  it('lets JSON refuse what it cannot describe', () => {
    const cycle: Record<string, unknown> = {};
    cycle.self = cycle;
    expect(() => jsonTextWithin(cycle, 1000)).toThrow(TypeError);
    expect(() => jsonTextWithin({ n: 1n }, 1000)).toThrow(TypeError);
  });

  it.each([
    ['ascii', 'abc', 3],
    ['two-byte letters', 'éé', 4],
    ['Japanese', 'あい', 6],
    ['a pair of surrogates', '😀', 4],
    ['a lone surrogate', '\ud800', 3],
  ])('counts UTF-8 bytes of %s', (_name, text, bytes) => {
    expect(utf8Length(text)).toBe(bytes);
    if (!text.includes('\ud800') || text.length > 1) expect(bytes).toBe(new TextEncoder().encode(text).length);
  });
});

describe('cutText', () => {
  it.each([
    ['a short text unchanged', 'abc', 3, 'abc'],
    ['a longer one after the limit, with "…"', 'abcd', 3, 'abc…'],
    ['before a character of two halves rather than inside it', 'ab😀', 3, 'ab…'],
  ])('keeps %s', (_name, text, max, expected) => {
    expect(cutText(text, max)).toBe(expected);
  });
});
