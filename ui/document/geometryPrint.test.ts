import { describe, expect, it } from 'vitest';
import type { Artboard, ArtboardPrint } from './model';
import { pageSizeMm, printRects } from './geometryPrint';
import { artboardFrame } from './geometryGuides';

function artboard(print?: ArtboardPrint, width = 100, height = 200): Artboard {
  return { id: 'a', name: 'A', x: 1000, y: 2000, width, height, children: ['l'], ...(print ? { print } : {}) };
}

describe('printRects', () => {
  it('insets the trim by the bleed and the safe area by bleed plus safe margin', () => {
    expect(printRects(artboard({ mmPerUnit: 0.5, bleedMm: 3, safeMm: 2 }))).toEqual({
      trim: { x: 6, y: 6, width: 88, height: 188 },
      safe: { x: 10, y: 10, width: 80, height: 180 },
    });
  });

  it.each<[string, ArtboardPrint | undefined]>([
    ['without print settings', undefined],
    ['when the safe inset reaches half the shorter side', { mmPerUnit: 1, bleedMm: 30, safeMm: 20 }],
    ['when the safe inset passes half the shorter side', { mmPerUnit: 1, bleedMm: 40, safeMm: 20 }],
  ])('is null %s', (_name, print) => {
    expect(printRects(artboard(print))).toBeNull();
  });
});

describe('pageSizeMm', () => {
  it('counts 25.4/96 mm per unit without print settings', () => {
    expect(pageSizeMm(artboard(undefined, 96, 192))).toEqual({
      page: { width: 25.4, height: 50.8 },
      trim: { width: 25.4, height: 50.8 },
    });
  });

  it('takes the bleed off both sides for the trim', () => {
    expect(pageSizeMm(artboard({ mmPerUnit: 0.5, bleedMm: 3, safeMm: 0 }))).toEqual({
      page: { width: 50, height: 100 },
      trim: { width: 44, height: 94 },
    });
  });
});

describe('artboardFrame', () => {
  it('is the trim rectangle in world coordinates, else the whole board', () => {
    expect(artboardFrame(artboard({ mmPerUnit: 1, bleedMm: 5, safeMm: 0 }))).toEqual({ x: 1005, y: 2005, width: 90, height: 190 });
    expect(artboardFrame(artboard())).toEqual({ x: 1000, y: 2000, width: 100, height: 200 });
  });
});
