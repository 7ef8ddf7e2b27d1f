import { describe, expect, it } from 'vitest';
import { layer, makeDocument, artboard, rect, text } from '../document/testFixtures';
import { fontsNeededByCommands } from '../render/fonts';
import { fontsNeededByBatch } from './batchFonts';

const doc = makeDocument(
  [artboard('a1', ['l1'])],
  [layer('l1', 'a1', ['t1', 't2', 'r1']), text('t1', 'l1', { fontFamily: 'Noto Sans JP', fontWeight: 700 }), text('t2', 'l1', { fontFamily: 'Ref Face', fontWeight: 300 }), rect('r1', 'l1')],
);

const textShape = (face: Record<string, unknown> = {}, content: unknown = 'a') => ({ type: 'createShape', parentId: 'l1', shape: { type: 'text', x: 0, y: 0, content, ...face } });
const weight = (id: string, fontWeight: unknown) => ({ type: 'updateNode', id, props: { fontWeight } });

describe('fontsNeededByBatch', () => {
  it.each<[string, unknown[]]>([
    ['many texts of one face among other shapes', Array.from({ length: 300 }, (_, i) => (i % 3 === 2 ? textShape({ fontFamily: 'F', fontWeight: 500 }) : { type: 'createShape', parentId: 'l1', shape: { type: 'rect', x: i, y: 0, width: 1, height: 1 } }))],
    ['defaults, a face given in full and one given in part, in order', [textShape(), textShape({ fontFamily: 'F', fontWeight: 900 }), textShape({ fontWeight: 900 }), textShape({ fontFamily: 'F' }), textShape()]],
    ['a refused text does not settle its face for a later accepted one', [textShape({ fontFamily: 'G' }, 5), textShape({ fontFamily: 'G', fontWeight: 950 }), textShape({ fontFamily: 'G' })]],
    ['a weight given as text is another face than the number', [textShape({ fontWeight: '400' }), textShape({ fontWeight: 400 })]],
    ['the same change on two texts pairs with each one’s family', [weight('t1', 300), weight('t2', 300), weight('t1', 300), weight('r1', 300)]],
    ['faces that no key stands for are each checked', [textShape({ fontFamily: { a: 1 } }), textShape({ fontFamily: null }), weight('t1', [400]), { type: 'updateNode', id: 5, props: { fontFamily: 'H' } }]],
    ['commands that need no face, or are no commands', [null, 'text', [], { type: 'updateNode', id: 't1', props: { content: 'b' } }, { type: 'createShape', shape: null }, { type: 'noSuchCommand' }]],
  ])('finds what fontsNeededByCommands finds: %s', (_, commands) => {
    expect(fontsNeededByBatch(doc, commands)).toEqual(fontsNeededByCommands(doc, commands));
  });

  it('finds each needed face of a large batch', () => {
    const commands = Array.from({ length: 3000 }, (_, i) => textShape({ fontFamily: `F${i % 7}`, fontWeight: 100 * (1 + (i % 9)) }));
    const found = fontsNeededByBatch(doc, commands);
    expect(found).toHaveLength(63);
    expect(found).toEqual(fontsNeededByCommands(doc, commands));
  });
});
