import { describe, expect, it } from 'vitest';
import { artboard, layer, makeDocument, rect, text } from '../document/testFixtures';
import { fontsNeededByCommands, fontsUsedBy, nearestWeight, uniqueFonts } from './fontRequests';

const doc = makeDocument(
  [artboard('a1', ['l1']), artboard('ref', ['l2'], { kind: 'reference' })],
  [
    layer('l1', 'a1', ['t1', 't2', 'r1', 't3']),
    layer('l2', 'ref', ['t4']),
    text('t1', 'l1', { fontFamily: 'Noto Sans JP', fontWeight: 700 }),
    text('t2', 'l1', { fontFamily: 'Noto Sans JP', fontWeight: 700, visible: false }),
    rect('r1', 'l1'),
    text('t3', 'l1', { fontFamily: 'Noto Sans JP', fontWeight: 400, visible: false }),
    text('t4', 'l2', { fontFamily: 'Ref Face', fontWeight: 300 }),
  ],
);

describe('font requests', () => {
  it('of a document: every text, hidden or on a reference board, without repeats', () => {
    expect(fontsUsedBy(doc)).toEqual([
      { family: 'Noto Sans JP', weight: 700 },
      { family: 'Noto Sans JP', weight: 400 },
      { family: 'Ref Face', weight: 300 },
    ]);
  });

  it('keep the first of each family and weight', () => {
    expect(uniqueFonts([{ family: 'A', weight: 400 }, { family: 'A', weight: 700 }, { family: 'A', weight: 400 }])).toEqual([
      { family: 'A', weight: 400 },
      { family: 'A', weight: 700 },
    ]);
  });

  it.each<[string, unknown[], Array<{ family: string; weight: number }>]>([
    ['a created text with the defaults', [{ type: 'createShape', parentId: 'l1', shape: { type: 'text', x: 0, y: 0, content: 'a' } }], [{ family: 'Zen Kaku Gothic New', weight: 400 }]],
    [
      'a created text with its own face',
      [{ type: 'createShape', parentId: 'l1', shape: { type: 'text', x: 0, y: 0, content: 'a', fontFamily: 'F', fontWeight: 900 } }],
      [{ family: 'F', weight: 900 }],
    ],
    ['a weight change pairs with the text’s current family', [{ type: 'updateNode', id: 't1', props: { fontWeight: 300 } }], [{ family: 'Noto Sans JP', weight: 300 }]],
    ['a family change keeps the text’s current weight', [{ type: 'updateNode', id: 't1', props: { fontFamily: 'G' } }], [{ family: 'G', weight: 700 }]],
    ['a change on a node that is no text falls back to the defaults', [{ type: 'updateNode', id: 'r1', props: { fontWeight: 500 } }], [{ family: 'Zen Kaku Gothic New', weight: 500 }]],
    [
      'a text created earlier in the batch counts as absent',
      [
        { type: 'createShape', parentId: 'l1', id: 'new', shape: { type: 'text', x: 0, y: 0, content: 'a', fontFamily: 'H', fontWeight: 600 } },
        { type: 'updateNode', id: 'new', props: { fontWeight: 800 } },
      ],
      [
        { family: 'H', weight: 600 },
        { family: 'Zen Kaku Gothic New', weight: 800 },
      ],
    ],
    [
      'refused commands and changes without a font contribute nothing',
      [
        { type: 'updateNode', id: 't1', props: { fontWeight: 950 } },
        { type: 'updateNode', id: 't1', props: { fontFamily: 'X', bogus: 1 } },
        { type: 'createShape', parentId: 'l1', shape: { type: 'text', x: 0, y: 0 } },
        { type: 'updateNode', id: 't1', props: { content: 'b' } },
        { type: 'createShape', parentId: 'l1', shape: { type: 'rect', x: 0, y: 0, width: 1, height: 1 } },
        { type: 'noSuchCommand' },
        null,
      ],
      [],
    ],
    [
      'repeats are dropped',
      [
        { type: 'updateNode', id: 't1', props: { fontFamily: 'Noto Sans JP' } },
        { type: 'updateNode', id: 't2', props: { fontWeight: 700 } },
      ],
      [{ family: 'Noto Sans JP', weight: 700 }],
    ],
  ])('needed by commands: %s', (_, commands, expected) => {
    expect(fontsNeededByCommands(doc, commands)).toEqual(expected);
  });

  it.each<[number[], number, number]>([
    [[300, 500], 400, 300],
    [[500, 300], 400, 500],
    [[100, 700, 900], 800, 700],
    [[200], 900, 200],
    [[], 400, 400],
  ])('nearest weight of %j to %i is %i', (weights, wanted, expected) => {
    expect(nearestWeight(weights, wanted)).toBe(expected);
  });
});
