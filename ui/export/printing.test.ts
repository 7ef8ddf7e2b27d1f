import { describe, expect, it } from 'vitest';
import type { PrinterInfo } from './printApi';
import { checkPrinterOptions, countPageRanges, cropMarksPaper, paperSizeMm, printerOptionsWithDefaults, type TrimSize } from './printing';

const OFFICE: PrinterInfo = {
  name: 'Office',
  isDefault: true,
  state: 'idle',
  acceptingJobs: true,
  stateReasons: [],
  options: [
    { key: 'PageSize', label: 'Media Size', choices: ['A4', 'Letter', 'A4.Fullbleed'], default: 'A4' },
    { key: 'Duplex', label: '両面', choices: ['None', 'DuplexNoTumble'], default: 'None' },
    { key: 'ColorModel', label: 'Color', choices: ['RGB', 'Gray'], default: null },
  ],
};

describe('countPageRanges', () => {
  it.each<[string, number, number | null]>([
    ['1-3, 5', 5, 4],
    ['1-2,2-3', 5, 4],
    [' 2 - 4 ', 5, 3],
    ['5', 5, 1],
    ['3-1', 5, null],
    ['0', 5, null],
    ['6', 5, null],
    ['', 5, null],
    ['1,,2', 5, null],
    ['1-2-3', 5, null],
    ['+1', 5, null],
    ['a', 5, null],
  ])('%j of %i pages: %s', (text, pages, expected) => {
    expect(countPageRanges(text, pages)).toBe(expected);
  });
});

describe('printer options', () => {
  it.each<[string, Record<string, string>, string | null]>([
    ['nothing set', {}, null],
    ['offered choices', { PageSize: 'A4.Fullbleed', ColorModel: 'Gray' }, null],
    ['an unknown key', { Foo: 'x' }, 'Office に設定 "Foo" はありません（選べる設定: PageSize, Duplex, ColorModel）'],
    ['a choice not offered', { PageSize: 'A3' }, 'PageSize（Media Size）に "A3" は選べません（選べる値: A4, Letter, A4.Fullbleed）'],
    ['the first problem in insertion order', { Duplex: 'x', Foo: 'y' }, 'Duplex（両面）に "x" は選べません（選べる値: None, DuplexNoTumble）'],
  ])('check: %s', (_name, settings, expected) => {
    expect(checkPrinterOptions(OFFICE, settings)).toBe(expected);
  });

  it('overlays the settings on the defaults, leaving out options without one', () => {
    expect(printerOptionsWithDefaults(OFFICE, {})).toEqual({ PageSize: 'A4', Duplex: 'None' });
    expect(printerOptionsWithDefaults(OFFICE, { Duplex: 'DuplexNoTumble', ColorModel: 'Gray' })).toEqual({
      PageSize: 'A4',
      Duplex: 'DuplexNoTumble',
      ColorModel: 'Gray',
    });
  });
});

describe('paper model', () => {
  it.each<[string, [number, number] | null]>([
    ['A4', [210, 297]],
    ['Postcard.Fullbleed', [100, 148]],
    ['148x100mm', [100, 148]],
    ['100.5x148mm', [100.5, 148]],
    ['6x4', [101.6, 152.4]],
    ['a4', null],
    ['Custom.100x148mm', null],
    ['10xmm', null],
    ['constructor', null],
  ])('paperSizeMm(%j) = %j', (choice, expected) => {
    const size = paperSizeMm(choice);
    if (expected === null) expect(size).toBeNull();
    else expect(size?.map((v) => Math.round(v * 1000) / 1000)).toEqual(expected);
  });

  const postcard = (bleed = 3, width = 100, height = 148): TrimSize => ({ width, height, bleed });
  it.each<[string, TrimSize[], string[], { paper: string; label: string } | null]>([
    ['a borderless paper of the size exists', [postcard()], ['A4', 'A5', 'Postcard.Fullbleed'], null],
    ['A4 first among papers large enough', [postcard()], ['A5', 'A4'], { paper: 'A4', label: '100×148mm フチなし仕上げ（A4 に刷って切る）' }],
    ['otherwise the smallest; the size named by a plain choice', [postcard()], ['A3', 'Postcard', 'A5', 'A6'], { paper: 'A5', label: 'Postcard フチなし仕上げ（A5 に刷って切る）' }],
    ['pages turned the other way match', [postcard(), postcard(3, 148, 100)], ['A4'], { paper: 'A4', label: '100×148mm フチなし仕上げ（A4 に刷って切る）' }],
    ['sizes within 1 mm match; the label rounds', [postcard(3, 100.6, 148.4)], ['A4'], { paper: 'A4', label: '101×148mm フチなし仕上げ（A4 に刷って切る）' }],
    ['the largest bleed decides', [postcard(0), postcard(20)], ['A5', 'B5'], { paper: 'B5', label: '100×148mm フチなし仕上げ（B5 に刷って切る）' }],
    ['pages of different sizes', [postcard(), postcard(3, 210, 297)], ['A3'], null],
    ['no paper large enough', [postcard()], ['A6', 'Postcard', 'A5.Fullbleed', 'Custom'], null],
    ['no pages', [], ['A4'], null],
  ])('cropMarksPaper: %s', (_name, trims, choices, expected) => {
    expect(cropMarksPaper(trims, choices)).toEqual(expected);
  });
});
