import { describe, expect, it, vi } from 'vitest';
import type { Anchor } from '../document/model';
import { callTool } from './dispatchTool';
import { fontListOnce } from './fontTools';
import { fakeContext, resultValue, testDocument, testStore } from './testToolContext';
import type { OutlinedGlyph } from '../render/outlineTexts';

const families = [
  { family: 'Zen Kaku Gothic New', otherNames: ['ZEN角ゴシックNew'], weights: [400, 700] },
  { family: 'Hiragino Sans', otherNames: ['ヒラギノ角ゴシック'], weights: [300] },
  { family: 'Noto Serif', otherNames: [], weights: [400] },
];

describe('list_fonts', () => {
  it.each([
    ['  zen ', ['Zen Kaku Gothic New']],
    ['ヒラギノ', ['Hiragino Sans']],
    ['NOTO', ['Noto Serif']],
    ['   ', ['Zen Kaku Gothic New', 'Hiragino Sans', 'Noto Serif']],
    [undefined, ['Zen Kaku Gothic New', 'Hiragino Sans', 'Noto Serif']],
    ['mincho', []],
  ])('with the query %j lists %j', async (query, expected) => {
    const result = await callTool('list_fonts', query === undefined ? {} : { query }, fakeContext(null, { listFonts: async () => families }));
    const value = resultValue(result) as { count: number; fonts: Array<{ family: string }> };
    expect(value.fonts.map((f) => f.family)).toEqual(expected);
    expect(value.count).toBe(expected.length);
  });
});

describe('fontListOnce', () => {
  it('asks once after an answer, and again after a failure', async () => {
    const load = vi.fn<() => Promise<typeof families>>().mockRejectedValueOnce('fontconfig failed').mockResolvedValue(families);
    const list = fontListOnce(load);
    await expect(list()).rejects.toBe('fontconfig failed');
    expect(await Promise.all([list(), list()])).toEqual([families, families]);
    expect(await list()).toBe(families);
    expect(load).toHaveBeenCalledTimes(2);
  });
});

const square = (x: number): Anchor[] => [
  { x, y: 0 },
  { x: x + 5, y: 0 },
  { x: x + 5, y: 5 },
];
const glyphs = (text: string): OutlinedGlyph[] => Array.from(text, (ch, i) => ({ text: ch, contours: [square(i * 10)] }));

// A group holding two texts and a rectangle, and a single-letter text beside it.
const doc = testDocument(200, 100, [
  { type: 'createShape', parentId: 'layer_1', id: 't1', shape: { type: 'text', x: 0, y: 0, content: 'あいう', fill: '#FF0000', opacity: 0.5 } },
  { type: 'createShape', parentId: 'layer_1', id: 't2', shape: { type: 'text', x: 0, y: 30, content: 'えお' } },
  { type: 'createShape', parentId: 'layer_1', id: 'r', shape: { type: 'rect', x: 0, y: 0, width: 5, height: 5 } },
  { type: 'group', ids: ['t1', 't2', 'r'], id: 'g' },
  { type: 'createShape', parentId: 'layer_1', id: 'one', shape: { type: 'text', x: 50, y: 0, content: 'A' } },
]);

describe('outline_text', () => {
  it('outlines every text under the ids once, in their stacking places, as one undo step', async () => {
    const store = testStore(doc);
    const outlineText = vi.fn(async (svg: string) => glyphs(svg.includes('あいう') ? 'あいう' : svg.includes('えお') ? 'えお' : 'A'));
    const result = resultValue(await callTool('outline_text', { ids: ['g', 't1', 'one', 'r'] }, fakeContext(store, { outlineText }))) as { createdIds: string[] };
    expect(outlineText).toHaveBeenCalledTimes(3);
    const [first, second, single] = result.createdIds;
    expect(result.createdIds.map((id) => id.replace(/^outline_[0-9a-z]+/, ''))).toEqual(['_group', '_group', '_g0']);

    const after = store.getState().history.present;
    expect(after.nodes.get('g')).toMatchObject({ children: [first, second, 'r'] });
    expect(after.nodes.get(first)).toMatchObject({ type: 'group', name: 'あいう' });
    const paths = (after.nodes.get(first) as { children: string[] }).children.map((id) => after.nodes.get(id));
    expect(paths.map((p) => [p?.name, p?.type, (p as { fill?: unknown }).fill, (p as { opacity?: unknown }).opacity])).toEqual([
      ['あ', 'path', '#FF0000', 0.5],
      ['い', 'path', '#FF0000', 0.5],
      ['う', 'path', '#FF0000', 0.5],
    ]);
    expect(after.nodes.get(single)).toMatchObject({ type: 'path', name: 'A' });
    expect(['t1', 't2', 'one'].some((id) => after.nodes.has(id))).toBe(false);
    expect(store.getState().selection).toEqual(result.createdIds);

    store.undo();
    expect(store.getState().history.present).toBe(doc);
  });

  it.each([
    ['no text under the ids', ['r'], async () => [], { error: 'アウトライン化する文字がありません', hint: '文字（またはそれを含むグループ）を選んでください' }],
    ['a text the core cannot set', ['one'], async () => Promise.reject('グリフがありません'), { error: 'アウトライン化できませんでした: グリフがありません' }],
  ])('refuses %s and changes nothing', async (_, ids, outlineText, expected) => {
    const store = testStore(doc);
    const result = await callTool('outline_text', { ids }, fakeContext(store, { outlineText: outlineText as (svg: string) => Promise<OutlinedGlyph[]> }));
    expect(resultValue(result)).toEqual(expected);
    expect(store.getState().history.present).toBe(doc);
  });
});
