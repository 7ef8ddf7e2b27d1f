import { describe, expect, it } from 'vitest';
import { artboard, layer, makeDocument, rect, text } from '../../document/testFixtures';
import { errorLocation } from './errorLocation';
import { normalizeEditedText, textEditCommands } from './textEditCommands';

const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['t1', 'r1']), text('t1', 'l1', { content: 'ab' }), rect('r1', 'l1')]);

describe('textEditCommands', () => {
  it.each([
    ['a blank new text', { kind: 'new', parentId: 'l1', x: 1, y: 2 }, ' \n ', []],
    ['a new auto-width text', { kind: 'new', parentId: 'l1', x: 1, y: 2 }, 'x', [{ type: 'createShape', parentId: 'l1', shape: { type: 'text', x: 1, y: 2, content: 'x' } }]],
    [
      'a new text box',
      { kind: 'new', parentId: 'l1', x: 1, y: 2, width: 40 },
      'x',
      [{ type: 'createShape', parentId: 'l1', shape: { type: 'text', x: 1, y: 2, content: 'x', width: 40, sizing: 'autoHeight' } }],
    ],
    ['an unchanged text', { kind: 'edit', nodeId: 't1' }, 'ab', []],
    ['an emptied text', { kind: 'edit', nodeId: 't1' }, '\t', [{ type: 'deleteNodes', ids: ['t1'] }]],
    ['an edited text', { kind: 'edit', nodeId: 't1' }, 'abc', [{ type: 'updateNode', id: 't1', props: { content: 'abc' } }]],
    ['a node that is no text any more', { kind: 'edit', nodeId: 'r1' }, 'abc', []],
    ['a node that is gone', { kind: 'edit', nodeId: 'zz' }, 'abc', []],
  ] as const)('%s', (_name, editing, typed, expected) => {
    expect(textEditCommands(doc, editing, typed)).toEqual(expected);
  });

  it.each([
    ['a\r\nb\rc\n', 'a\nb\nc'],
    ['a\n\n', 'a\n'],
    ['a', 'a'],
  ])('normalizes %j to %j', (typed, expected) => {
    expect(normalizeEditedText(typed)).toBe(expected);
  });
});

describe('errorLocation', () => {
  const withStack = (stack: string | undefined) => {
    const error = new Error('x');
    error.stack = stack;
    return error;
  };

  it.each([
    [
      'Chromium frames, the message line counted among the first three',
      'Error: x\n    at drawItem (http://127.0.0.1:5/assets/index-ab12.js:10:5)\n    at http://127.0.0.1:5/assets/vendor.js?v=1:20:7\n    at later (http://h/assets/late.js:1:1)',
      '［drawItem（index-ab12.js:10） ← vendor.js:20］',
    ],
    ['WebKit frames', 'drawItem@http://h/assets/index.js:3:4\n@http://h/assets/index.js:9:1\nmore@http://h/a.js:1:1\nfourth@http://h/b.js:1:1', '［drawItem（index.js:3） ← index.js:9 ← more（a.js:1）］'],
    ['a stack without locations', 'Error: x\n    at <anonymous>', ''],
    ['no stack', undefined, ''],
  ])('%s', (_name, stack, expected) => {
    expect(errorLocation(withStack(stack))).toBe(expected);
  });

  it('gives nothing for a thrown value that is no error', () => {
    expect(errorLocation('text')).toBe('');
  });
});
