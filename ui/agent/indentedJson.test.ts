import { describe, expect, it } from 'vitest';
import { compactJsonOf, indentedJsonContent } from './indentedJson';
import { textContent } from './toolResults';

describe('indentedJsonContent', () => {
  it.each([
    ['a view with nested records and empty lists', { name: 'a', selection: [], artboards: [{ id: 'ab', layers: [{ id: 'l', children: [] }, { id: 'g', bounds: { x: 1.25, y: -2 }, children: [{ id: 's', stroke: null }] }] }] }],
    ['non-ASCII text and texts needing escapes', { name: '長方形 "1"\n\t\\ 😀', lone: '\ud800x', control: '\u0001' }],
    ['integer-like keys and empty objects', { '10': 1, '2': { }, b: [[], [{}]] }],
    ['a number alone', 1.5],
  ])('%s: reads as textContent writes the value, and keeps the compact text', (_label, value) => {
    const compact = JSON.stringify(value);
    const item = indentedJsonContent(compact);
    expect(item).toEqual(textContent(value));
    expect(compactJsonOf(item)).toBe(compact);
  });

  it('knows no compact text for other items', () => {
    expect(compactJsonOf(textContent({ a: 1 }))).toBeUndefined();
    expect(compactJsonOf(undefined)).toBeUndefined();
  });
});
