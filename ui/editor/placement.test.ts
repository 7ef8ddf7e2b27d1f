import { describe, expect, it } from 'vitest';
import type { Document } from '../document/model';
import { artboard, layer, makeDocument, rect } from '../document/testFixtures';
import { artboardAt, dragRect, nearestArtboard, newAssetId, placementTarget, targetLayer } from './placement';

// "left" at (0, 0) and "right" at (200, 0), both 100 × 100; "over" overlaps "left" from (50, 50).
function boards(): Document {
  return makeDocument(
    [artboard('left', ['l1', 'l2']), artboard('right', ['l3'], { x: 200 }), artboard('over', ['l4'], { x: 50, y: 50 })],
    [layer('l1', 'left', ['r1']), layer('l2', 'left'), layer('l3', 'right', ['r3']), layer('l4', 'over'), rect('r1', 'l1'), rect('r3', 'l3')],
  );
}

describe('artboard look-ups', () => {
  it.each([
    ['inside one artboard', { x: 10, y: 10 }, 'left'],
    ['on an outer edge', { x: 100, y: 20 }, 'left'],
    ['halfway between two artboards: the later one', { x: 150, y: 20 }, 'over'],
    ['nearer the right one', { x: 180, y: 20 }, 'right'],
    ['beyond a corner: measured to the corner', { x: 320, y: 130 }, 'right'],
  ])('nearestArtboard %s', (_name, point, expected) => {
    expect(nearestArtboard(boards(), point)).toBe(expected);
  });

  it('nearestArtboard breaks an exact tie towards the later artboard', () => {
    const doc = makeDocument([artboard('a', []), artboard('b', [], { x: 200 })], []);
    expect(nearestArtboard(doc, { x: 150, y: 50 })).toBe('b');
  });

  it.each([
    ['inside the overlap: the later artboard', { x: 75, y: 75 }, 'over'],
    ['on the shared edge point', { x: 50, y: 50 }, 'over'],
    ['on the far corner, edges included', { x: 300, y: 100 }, 'right'],
    ['between artboards', { x: 170, y: 10 }, null],
  ])('artboardAt %s', (_name, point, expected) => {
    expect(artboardAt(boards(), point)).toBe(expected);
  });

  it('treat ids that look like object properties as plain ids', () => {
    const doc = makeDocument([artboard('__proto__', ['l1'], { x: 500 })], [layer('l1', '__proto__')]);
    expect(artboardAt(doc, { x: 550, y: 50 })).toBe('__proto__');
    expect(placementTarget(doc, { selection: [], selectedArtboard: 'toString', activeLayer: null })).toEqual({ artboardId: '__proto__', layerId: 'l1' });
  });

  it('answer null without artboards', () => {
    const empty = makeDocument([], []);
    expect(nearestArtboard(empty, { x: 0, y: 0 })).toBeNull();
    expect(artboardAt(empty, { x: 0, y: 0 })).toBeNull();
  });
});

describe('targetLayer', () => {
  const hidden = { visible: false };
  const locked = { locked: true };
  it.each([
    ['the preferred layer of that artboard', {}, 'l1', 'l1'],
    ['the frontmost layer without a preference', {}, null, 'l2'],
    ['the frontmost layer when the preferred one is on another artboard', {}, 'l3', 'l2'],
    ['the frontmost layer when the preferred one is hidden', { l1: hidden }, 'l1', 'l2'],
    ['a layer behind when the front one is locked', { l2: locked }, null, 'l1'],
    ['none when every layer is hidden or locked', { l1: locked, l2: hidden }, 'l1', null],
  ])('takes %s', (_name, changes: Record<string, object>, preferred, expected) => {
    const doc = makeDocument(
      [artboard('left', ['l1', 'l2']), artboard('right', ['l3'], { x: 200 })],
      [layer('l1', 'left', [], changes.l1), layer('l2', 'left', [], changes.l2), layer('l3', 'right')],
    );
    expect(targetLayer(doc, 'left', preferred)).toBe(expected);
  });

  it('answers null for a missing artboard or a preferred id that is no layer', () => {
    expect(targetLayer(boards(), 'gone', null)).toBeNull();
    expect(targetLayer(boards(), 'constructor', null)).toBeNull();
    expect(targetLayer(boards(), 'left', 'r1')).toBe('l2');
  });
});

describe('placementTarget', () => {
  it.each([
    ['the selected artboard first', { selection: ['r3'], selectedArtboard: 'left', activeLayer: 'l3' }, { artboardId: 'left', layerId: 'l2' }],
    ['the first selected node over the active layer', { selection: ['r3', 'r1'], selectedArtboard: null, activeLayer: 'l1' }, { artboardId: 'right', layerId: 'l3' }],
    ['the active layer without a selection', { selection: [], selectedArtboard: null, activeLayer: 'l3' }, { artboardId: 'right', layerId: 'l3' }],
    ['the active layer on the chosen artboard', { selection: ['r1'], selectedArtboard: null, activeLayer: 'l1' }, { artboardId: 'left', layerId: 'l1' }],
    ['the first artboard otherwise', { selection: [], selectedArtboard: 'gone', activeLayer: null }, { artboardId: 'left', layerId: 'l2' }],
  ])('takes %s', (_name, context, expected) => {
    expect(placementTarget(boards(), context)).toEqual(expected);
  });

  it('answers null when the chosen artboard has no usable layer, even if another has', () => {
    const doc = makeDocument(
      [artboard('left', ['l1']), artboard('right', ['l3'], { x: 200 })],
      [layer('l1', 'left', [], { locked: true }), layer('l3', 'right')],
    );
    expect(placementTarget(doc, { selection: [], selectedArtboard: 'left', activeLayer: 'l3' })).toBeNull();
    expect(placementTarget(makeDocument([], []), { selection: [], selectedArtboard: null, activeLayer: null })).toBeNull();
  });
});

describe('dragRect', () => {
  const start = { x: 100, y: 100 };
  it.each([
    ['a plain drag up and left', { x: 70, y: 60 }, false, false, { x: 70, y: 60, width: 30, height: 40 }],
    ['a square drag of (+30, −10): above and to the right', { x: 130, y: 90 }, true, false, { x: 100, y: 70, width: 30, height: 30 }],
    ['a square drag with no vertical movement grows downwards', { x: 80, y: 100 }, true, false, { x: 80, y: 100, width: 20, height: 20 }],
    ['a drag from the centre', { x: 110, y: 80 }, false, true, { x: 90, y: 80, width: 20, height: 40 }],
    ['a square drag from the centre', { x: 110, y: 80 }, true, true, { x: 80, y: 80, width: 40, height: 40 }],
  ])('%s', (_name, current, square, fromCenter, expected) => {
    expect(dragRect(start, current, square, fromCenter)).toEqual(expected);
  });
});

describe('newAssetId', () => {
  // Fractions whose base-36 digits spell the ids below.
  const fractionFor = (digits: string) => parseInt(digits, 36) / 36 ** digits.length;

  it('draws again while the id names an asset, a node or an artboard', () => {
    const doc = makeDocument(
      [artboard('asset_b', ['asset_c'])],
      [layer('asset_c', 'asset_b')],
      { assets: { asset_a: { mime: 'image/png', data: 'AAAA', pixelWidth: 1, pixelHeight: 1 } } },
    );
    const draws = ['a', 'b', 'c', 'd'].map(fractionFor);
    let calls = 0;
    expect(newAssetId(doc, () => draws[calls++])).toBe('asset_d');
    expect(calls).toBe(4);
  });

  it('uses at most 8 base-36 characters', () => {
    expect(newAssetId(boards())).toMatch(/^asset_[0-9a-z]{1,8}$/);
  });
});
