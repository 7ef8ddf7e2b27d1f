import { describe, expect, it } from 'vitest';
import { formatFieldNumber, parseFieldNumber, parseHexColour } from './fields';

describe('number fields', () => {
  it.each([
    [null, ''],
    [undefined, ''],
    [12, '12'],
    [12.345, '12.35'],
    [-0.001, '0'],
    [1 / 3, '0.33'],
  ])('shows %s as "%s"', (value, text) => {
    expect(formatFieldNumber(value)).toBe(text);
  });

  it.each<[string, string, number | null, number | undefined, number | null]>([
    ['letters', 'abc', 100, 1, null],
    ['an emptied field', '', 100, 1, null],
    ['blanks', '   ', 100, undefined, null],
    ['0 below the minimum 1', '0', 100, 1, null],
    ['the shown text', '12.35', 12.345, undefined, null],
    ['a difference of 1e-10', '100.0000000001', 100, undefined, null],
    ['infinity', 'Infinity', 100, undefined, null],
    ['a new value', ' 250 ', 100, 1, 250],
    ['the minimum itself', '1', 100, 1, 1],
    ['a value for an empty field', '5', null, 0, 5],
    ['a negative value without a minimum', '-20', 0, undefined, -20],
  ])('%s', (_, text, value, min, expected) => {
    expect(parseFieldNumber(text, value, min)).toBe(expected);
  });
});

describe('hex colours', () => {
  it.each([
    ['ff8800', '#FF8800'],
    [' #a1b2c3 ', '#A1B2C3'],
    ['#fff', null],
    ['#GG0000', null],
    ['なし', null],
  ])('reads "%s" as %s', (text, colour) => {
    expect(parseHexColour(text)).toBe(colour);
  });
});
