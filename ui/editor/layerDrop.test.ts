// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { artboard, group, layer, makeDocument, rect } from '../document/testFixtures';
import { dropCommands, dropTargetAt, dropZone, type DropPosition } from './layerDrop';

describe('drop zones', () => {
  it.each([
    ['layer', 0.1, 'above'],
    ['layer', 0.25, 'inside'],
    ['layer', 0.74, 'inside'],
    ['layer', 0.75, 'below'],
    ['group', 0.2, 'above'],
    ['group', 0.5, 'inside'],
    ['group', 0.9, 'below'],
    ['rect', 0.3, 'above'],
    ['rect', 0.5, 'below'],
    ['text', 0.9, 'below'],
    [null, 0.2, 'above'],
  ] as const)('a %s row at %f of its height is "%s"', (type, fraction, position) => {
    expect(dropZone(type, fraction)).toBe(position);
  });

  afterEach(() => {
    document.body.innerHTML = '';
  });

  it('finds the row under the point through its children and measures the zone on the row', () => {
    document.body.innerHTML =
      '<div data-row-id="g1" data-row-type="group"><span id="name">g1</span></div><div data-row-id="A"><span id="head">A</span></div><p id="off">x</p>';
    const rowAt = (id: string) => document.getElementById(id) as Element;
    for (const row of document.querySelectorAll('[data-row-id]')) {
      row.getBoundingClientRect = () => ({ top: 100, height: 20, left: 0, width: 200, bottom: 120, right: 200, x: 0, y: 100, toJSON: () => ({}) });
    }
    let hit = rowAt('name');
    document.elementFromPoint = () => hit;
    expect(dropTargetAt(10, 102)).toEqual({ id: 'g1', position: 'above' });
    expect(dropTargetAt(10, 110)).toEqual({ id: 'g1', position: 'inside' });
    expect(dropTargetAt(10, 117)).toEqual({ id: 'g1', position: 'below' });
    hit = rowAt('head');
    expect(dropTargetAt(10, 112)).toEqual({ id: 'A', position: 'below' });
    hit = rowAt('off');
    expect(dropTargetAt(10, 112)).toBeNull();
  });
});

// Artboard A: layers l1 (back) and l2; l1 holds r1, g1 (holding r2), r3, back to front.
const doc = makeDocument(
  [artboard('A', ['l1', 'l2'])],
  [layer('l1', 'A', ['r1', 'g1', 'r3']), layer('l2', 'A', []), rect('r1', 'l1'), group('g1', 'l1', ['r2']), rect('r2', 'g1'), rect('r3', 'l1')],
);

describe('dropCommands', () => {
  it.each<[string, string[], string, DropPosition, unknown]>([
    ['onto a missing node', ['r1'], 'nope', 'above', null],
    ['onto an artboard header', ['r1'], 'A', 'below', null],
    ['onto one of the dragged rows', ['r1', 'r3'], 'r3', 'above', null],
    ['layers onto a group', ['l2'], 'g1', 'inside', null],
    ['layers onto a shape', ['l2', 'r1'], 'r3', 'below', null],
    ['only the layers of a mixed drag, in front of a layer', ['r1', 'l2'], 'l1', 'above', [{ type: 'moveToParent', ids: ['l2'], parentId: 'A', index: 1 }]],
    ['a layer behind another', ['l2'], 'l1', 'below', [{ type: 'moveToParent', ids: ['l2'], parentId: 'A', index: 0 }]],
    ['shapes onto a layer, at the default place', ['r1', 'r2'], 'l2', 'below', [{ type: 'moveToParent', ids: ['r1', 'r2'], parentId: 'l2' }]],
    ['into a group from its middle', ['r1'], 'g1', 'inside', [{ type: 'moveToParent', ids: ['r1'], parentId: 'g1' }]],
    ['behind a group from its lower quarter', ['r3'], 'g1', 'below', [{ type: 'moveToParent', ids: ['r3'], parentId: 'l1', index: 1 }]],
    ['in front of a group from its upper quarter', ['r1'], 'g1', 'above', [{ type: 'moveToParent', ids: ['r1'], parentId: 'l1', index: 1 }]],
    ['in front of a shape, counting without the dragged', ['r1'], 'r3', 'above', [{ type: 'moveToParent', ids: ['r1'], parentId: 'l1', index: 2 }]],
    ['out of a group beside a shape', ['r2'], 'r1', 'below', [{ type: 'moveToParent', ids: ['r2'], parentId: 'l1', index: 0 }]],
  ])('%s', (_, ids, target, position, expected) => {
    expect(dropCommands(doc, ids, target, position)).toEqual(expected);
  });
});
