import { describe, expect, it } from 'vitest';
import { storeOf, twoArtboards } from './actionTestKit';
import { clickNodeRow, rowPick } from './layerClick';

// twoArtboards: layer lA holds r1, group g1 (r2, p1), t1 and im1; layer lB holds rB.
describe('rowPick', () => {
  it.each([
    ['a direct child of a layer', {}, 'r1', { scope: null, target: 'r1' }],
    ['a child of a visible unlocked group, in that group', {}, 'r2', { scope: 'g1', target: 'r2' }],
    ['a child of a hidden group, its group under the layer', { g1: { visible: false } }, 'r2', { scope: null, target: 'g1' }],
    ['a child of a locked group: nothing', { g1: { locked: true } }, 'r2', null],
    ['a locked node: nothing', { r1: { locked: true } }, 'r1', null],
    ['anything in a locked layer: nothing', { lA: { locked: true } }, 'r2', null],
    ['a layer: nothing', {}, 'lA', null],
  ])('%s', (_, changes, id, expected) => {
    expect(rowPick(twoArtboards(changes), id)).toEqual(expected);
  });
});

describe('clickNodeRow', () => {
  it('isolates the group of a clicked child with the child selected, then toggles within it with a modifier', () => {
    const store = storeOf(twoArtboards());
    clickNodeRow(store, 'r2', false);
    expect(store.getState()).toMatchObject({ isolated: 'g1', selection: ['r2'] });
    clickNodeRow(store, 'p1', true);
    expect(store.getState()).toMatchObject({ isolated: 'g1', selection: ['r2', 'p1'] });
    clickNodeRow(store, 'r2', true);
    expect(store.getState().selection).toEqual(['p1']);
  });

  it('leaves the isolation for a row at layer level and selects only it', () => {
    const store = storeOf(twoArtboards());
    store.isolate('g1', ['r2']);
    clickNodeRow(store, 'rB', false);
    expect(store.getState()).toMatchObject({ isolated: null, selection: ['rB'], activeLayer: 'lB' });
    clickNodeRow(store, 'r1', true);
    expect(store.getState().selection).toEqual(['rB', 'r1']);
  });
});
