// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { startAutosave } from '../document/autosave';
import type { Document, Node, RectNode } from '../document/model';
import { getOwn } from '../document/ownMap';
import { PNG_ASSET, artboard, image, layer, makeDocument, rect, text } from '../document/testFixtures';
import { setTransportForTests, type Transport } from '../shell/bridge';
import { storeOf, twoArtboards } from './actionTestKit';
import type { EditorStore } from './editorStore';
import { PropertiesPanel } from './PropertiesPanel';

vi.mock('../render/fonts', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../render/fonts')>()),
  ensureFonts: vi.fn(async () => []),
}));

// The core answers only the font list; every call is counted.
const coreCalls: string[] = [];
beforeAll(() => {
  const transport: Transport = {
    async invoke(cmd) {
      coreCalls.push(cmd);
      if (cmd === 'fonts_list') return [{ family: 'Noto Sans JP', otherNames: ['ノト'], weights: [300, 500, 700] }];
      throw `unexpected ${cmd}`;
    },
    async ask() {
      return false;
    },
    startEvents() {},
  };
  setTransportForTests(transport);
});
afterAll(() => setTransportForTests(null));
afterEach(cleanup);

function mount(doc: Document, setup: (store: EditorStore) => void = () => {}) {
  const store = storeOf(doc);
  setup(store);
  const errors: string[] = [];
  const previews: string[] = [];
  const exports: string[] = [];
  render(
    <PropertiesPanel
      store={store}
      onError={(t) => errors.push(t)}
      onPreviewSequence={(id) => previews.push(id)}
      onExportSequence={(id) => exports.push(id)}
    />,
  );
  return { store, errors, previews, exports };
}

const node = (store: EditorStore, id: string) => store.getState().history.present.nodes.get(id) as Node;
const steps = (store: EditorStore) => store.getState().history.past.length;
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

/** Types into a field the way a user does: focus, edit, then Enter or leaving. */
function typeInto(input: HTMLInputElement | HTMLTextAreaElement, value: string, end: 'Enter' | 'blur' | 'Escape' | null = 'Enter') {
  act(() => input.focus());
  fireEvent.change(input, { target: { value } });
  if (end === 'blur') act(() => input.blur());
  else if (end !== null) fireEvent.keyDown(input, { key: end });
}

describe('number fields in the selection section', () => {
  it('commits a new width as one undo step and leaves the field showing it', () => {
    const { store } = mount(twoArtboards(), (s) => s.setSelection(['r1']));
    typeInto(field('W'), '40');
    expect((node(store, 'r1') as RectNode).width).toBe(40);
    expect(steps(store)).toBe(1);
    expect(field('W').value).toBe('40');
  });

  it.each([
    ['letters', 'abc', 'Enter'],
    ['an emptied field', '', 'blur'],
    ['0 below the minimum 1', '0', 'Enter'],
    ['the same value', '10.0000000001', 'Enter'],
    ['Escape', '55', 'Escape'],
  ] as const)('restores the width and executes nothing for %s', (_, typed, end) => {
    const { store } = mount(twoArtboards(), (s) => s.setSelection(['r1']));
    typeInto(field('W'), typed, end);
    expect(document.activeElement).not.toBe(field('W'));
    expect(field('W').value).toBe('10');
    expect(steps(store)).toBe(0);
  });

  it.each([
    ['another shape, keeping the field', ['rB'], 'W', { width: 40 }],
    ['a text, removing the field', ['t1'], '角丸', { cornerRadius: 3 }],
  ])('commits a typed number to its node when the pointer picks %s', (_, next, label, expected) => {
    const { store } = mount(twoArtboards(), (s) => s.setSelection(['r1']));
    typeInto(field(label), label === 'W' ? '40' : '3', null);
    // The press reaches the window first; the canvas then selects, and only later does the field lose the focus.
    fireEvent.pointerDown(document.body);
    act(() => store.setSelection(next));
    act(() => (document.activeElement as HTMLElement).blur());
    expect(node(store, 'r1')).toMatchObject(expected);
    expect(node(store, 'rB')).toMatchObject({ width: 10 });
    expect(steps(store)).toBe(1);
  });

  it('keeps the typed text while focused when the value changes elsewhere', () => {
    const { store } = mount(twoArtboards(), (s) => s.setSelection(['r1']));
    typeInto(field('X'), '77', null);
    act(() => void store.execute([{ type: 'translateNodes', ids: ['r1'], dx: 5, dy: 0 }]));
    expect(field('X').value).toBe('77');
    fireEvent.keyDown(field('X'), { key: 'Enter' });
    expect(node(store, 'r1')).toMatchObject({ x: 77 });
  });

  it.each([
    ['a rectangle', ['r1'], ['回転', '角丸'], []],
    ['a path', ['p1'], [], ['回転', '角丸']],
    ['a text', ['t1'], [], ['回転', '角丸']],
    ['an image', ['im1'], ['回転', '不透明度'], ['角丸']],
    ['a distorted image', ['im1'], ['不透明度'], ['回転']],
  ])('shows the fields of %s', (what, selection, shown, absent) => {
    const corners = what === 'a distorted image' ? { im1: { corners: [{ x: 0, y: 0 }, { x: 4, y: 0 }, { x: 4, y: 4 }, { x: 0, y: 4 }] } } : {};
    mount(twoArtboards(corners as Record<string, Partial<Node>>), (s) => s.setSelection(selection));
    const box = screen.getByText(selection[0], { selector: '.panel-title' }).closest('section') as HTMLElement;
    for (const label of shown) expect(within(box).queryByLabelText(label)).not.toBeNull();
    for (const label of absent) expect(within(box).queryByLabelText(label)).toBeNull();
  });

  it('shows background removal for an image switched off, with the reason as its tooltip', () => {
    mount(twoArtboards(), (s) => s.setSelection(['im1']));
    const button = screen.getByRole('button', { name: '背景を消す' }) as HTMLButtonElement;
    expect([button.disabled, button.title]).toEqual([true, '背景の除去は macOS でだけ使えます']);
    fireEvent.click(button);
    expect(coreCalls).not.toContain('remove_background');
  });

  it('keeps the aspect ratio when only images are resized', () => {
    const doc = makeDocument(
      [artboard('A', ['l'])],
      [layer('l', 'A', ['im1', 'im2', 'r1']), image('im1', 'l', 'as1'), image('im2', 'l', 'as1'), rect('r1', 'l')],
      { assets: { as1: PNG_ASSET } },
    );
    const { store } = mount(doc, (s) => s.setSelection(['im1', 'im2']));
    typeInto(field('W'), '8');
    expect(node(store, 'im1')).toMatchObject({ width: 8, height: 8 });
    act(() => store.setSelection(['im1', 'r1']));
    typeInto(field('W'), '20');
    expect(node(store, 'im1')).toMatchObject({ height: 8 });
    expect(node(store, 'r1')).toMatchObject({ height: 10 });
  });
});

describe('style section', () => {
  const threeInGroup = () =>
    makeDocument(
      [artboard('A', ['l'])],
      [
        layer('l', 'A', ['g']),
        { id: 'g', name: 'g', parentId: 'l', visible: true, locked: false, type: 'group', children: ['a', 'b', 'c'] },
        rect('a', 'g', { fill: '#FF0000', stroke: { color: '#000000', width: 2 } }),
        rect('b', 'g', { x: 20 }),
        rect('c', 'g', { x: 40 }),
      ],
    );

  it('edits every rectangle of a selected group in one step and enables the boolean buttons', () => {
    const { store } = mount(threeInGroup(), (s) => s.setSelection(['g']));
    expect((screen.getByRole('button', { name: '合体' }) as HTMLButtonElement).disabled).toBe(false);
    typeInto(field('塗り'), '00ff00');
    expect(['a', 'b', 'c'].map((id) => (node(store, id) as RectNode).fill)).toEqual(['#00FF00', '#00FF00', '#00FF00']);
    expect(steps(store)).toBe(1);
    typeInto(field('線幅'), '5');
    expect(['a', 'b', 'c'].map((id) => (node(store, id) as RectNode).stroke)).toEqual(Array(3).fill({ color: '#000000', width: 5 }));
    expect(steps(store)).toBe(2);
  });

  it('turns a red fill into a linear gradient and edits its end stop', () => {
    const { store } = mount(threeInGroup(), (s) => s.setSelection(['a']));
    fireEvent.click(screen.getByRole('button', { name: '線形' }));
    expect((node(store, 'a') as RectNode).fill).toEqual({
      type: 'linear',
      angle: 90,
      stops: [
        { offset: 0, color: '#FF0000', opacity: 1 },
        { offset: 1, color: '#FF0000', opacity: 0 },
      ],
    });
    const end = screen.getByLabelText('終点').closest('.color-field') as HTMLElement;
    typeInto(end.nextElementSibling?.querySelector('input') as HTMLInputElement, '150');
    expect(((node(store, 'a') as RectNode).fill as { stops: { opacity: number }[] }).stops[1].opacity).toBe(1);
    expect(steps(store)).toBe(2);
  });

  it('removes the stroke with its "×" but ignores the "×" of the text colour', () => {
    const { store } = mount(threeInGroup(), (s) => s.setSelection(['a']));
    const stroke = screen.getByLabelText('線').closest('.color-field') as HTMLElement;
    fireEvent.click(within(stroke).getByTitle('なしにする'));
    expect((node(store, 'a') as RectNode).stroke).toBeNull();
    cleanup();
    const second = mount(twoArtboards(), (s) => s.setSelection(['t1']));
    const colour = screen.getByLabelText('色').closest('.color-field') as HTMLElement;
    fireEvent.click(within(colour).getByTitle('なしにする'));
    expect(node(second.store, 't1')).toMatchObject({ fill: '#000000' });
    expect(steps(second.store)).toBe(0);
  });
});

describe('notes and flushes', () => {
  it('commits a note typed for one artboard to that artboard when another is selected', () => {
    const { store } = mount(twoArtboards(), (s) => s.selectArtboard('A'));
    const note = screen.getByPlaceholderText('この案を作った理由・前の案との違いなど') as HTMLTextAreaElement;
    typeInto(note, '  最初の案  ', null);
    act(() => store.selectArtboard('B'));
    const doc = store.getState().history.present;
    expect(getOwn(doc.artboards, 'A')?.note).toBe('最初の案');
    expect(getOwn(doc.artboards, 'B')?.note).toBeUndefined();
    expect(steps(store)).toBe(1);
  });

  it('saves a focused field’s edit on a flush, and leaving it afterwards adds no step', async () => {
    const { store } = mount(twoArtboards(), (s) => s.setSelection(['r1']));
    const writes: string[] = [];
    const save = startAutosave(store, 'doc.vdraw.json', { write: async (_f, content) => (writes.push(content), null), rename: async (f) => f }, { delayMs: 60_000 });
    typeInto(field('H'), '33', null);
    await act(() => save.flush());
    expect(JSON.parse(writes.at(-1) as string).nodes.r1.height).toBe(33);
    act(() => field('H').blur());
    expect(steps(store)).toBe(1);
    save.dispose();
  });
});

describe('text section', () => {
  it('asks the core for the font list once and picks the nearest weight of a chosen family', async () => {
    const doc = makeDocument(
      [artboard('A', ['l'])],
      [layer('l', 'A', ['t1', 't2']), text('t1', 'l', { fontWeight: 600 }), text('t2', 'l', { x: 40 })],
    );
    const { store } = mount(doc, (s) => s.setSelection(['t1']));
    const family = screen.getByLabelText('フォント') as HTMLSelectElement;
    await screen.findByRole('option', { name: 'ノト' });
    // The node's own family is not installed: it is offered first under its own name.
    expect([...family.options].map((o) => o.textContent)).toEqual(['Zen Kaku Gothic New', 'ノト']);
    act(() => store.setSelection(['t2']));
    cleanup();
    mount(doc, (s) => s.setSelection(['t1']));
    await screen.findByRole('option', { name: 'ノト' });
    expect(coreCalls.filter((c) => c === 'fonts_list')).toHaveLength(1);

    fireEvent.change(screen.getByLabelText('フォント'), { target: { value: 'Noto Sans JP' } });
    await vi.waitFor(() => expect(screen.getByLabelText('フォント')).toHaveProperty('value', 'Noto Sans JP'));
    const state = (screen.getByLabelText('太さ') as HTMLSelectElement).value;
    // 600 is as far from 500 as from 700: the earlier weight in the list wins.
    expect(state).toBe('500');
  });

  it('changes the size as one step', () => {
    const { store } = mount(twoArtboards(), (s) => s.setSelection(['t1']));
    typeInto(field('大きさ'), '24');
    expect(node(store, 't1')).toMatchObject({ fontSize: 24 });
    expect(steps(store)).toBe(1);
  });
});

describe('sections by context', () => {
  it('shows the guide section for a selected guide, the artboard sections for an artboard, else the document', () => {
    const doc = twoArtboards({}, { guides: [{ id: 'gd', kind: 'spiral', x: 0, y: 0, width: 100, height: 61.8, corner: 'bottomRight', visible: true, locked: false }] });
    const { store } = mount(doc);
    expect(screen.getByText('文書のメモ')).toBeTruthy();
    expect(screen.getByText('並び（刷るもの）')).toBeTruthy();
    act(() => store.selectArtboard('B'));
    expect(screen.getByText('印刷')).toBeTruthy();
    expect(screen.getByText('並び')).toBeTruthy();
    act(() => store.selectGuide('gd'));
    expect(screen.getByText('黄金螺旋', { selector: '.panel-title' })).toBeTruthy();
    expect(screen.queryByText('印刷')).toBeNull();
    expect(screen.getByText('渦の目')).toBeTruthy();
    act(() => store.setTool('guide'));
    expect(screen.getByText('構図ガイドを置く')).toBeTruthy();
  });

  it('sets print settings, a unit and a bleed, each as one step', () => {
    const { store } = mount(twoArtboards(), (s) => s.selectArtboard('A'));
    fireEvent.click(screen.getByLabelText('印刷用（塗り足し込みのページとして扱う）'));
    expect(getOwn(store.getState().history.present.artboards, 'A')?.print).toEqual({ mmPerUnit: 0.1, bleedMm: 3, safeMm: 3 });
    fireEvent.change(screen.getByLabelText('1 単位'), { target: { value: '1' } });
    typeInto(field('塗り足し'), '5');
    expect(getOwn(store.getState().history.present.artboards, 'A')?.print).toEqual({ mmPerUnit: 1, bleedMm: 5, safeMm: 3 });
    expect(steps(store)).toBe(3);
  });

  it('builds sequences: a new one from an artboard, preview and export of a sequence with pages', () => {
    const { store, previews, exports } = mount(twoArtboards(), (s) => s.selectArtboard('A'));
    fireEvent.change(screen.getByLabelText('並びに追加'), { target: { value: 'new' } });
    expect(store.getState().history.present.sequences).toEqual([{ id: expect.any(String), name: '並び 1', items: [{ artboardIds: ['A'] }] }]);
    expect(screen.getByText('並び 1 p1')).toBeTruthy();
    act(() => store.selectArtboard(null));
    fireEvent.click(screen.getByRole('button', { name: 'プレビュー' }));
    fireEvent.click(screen.getByRole('button', { name: '書き出す…' }));
    const id = store.getState().history.present.sequences?.[0].id;
    expect([previews, exports]).toEqual([[id], [id]]);
    fireEvent.click(screen.getByRole('button', { name: '＋ 並び' }));
    expect(store.getState().history.present.sequences?.map((s) => s.name)).toEqual(['並び 1', '並び 2']);
  });
});
