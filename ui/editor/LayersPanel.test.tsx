// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Document, Node } from '../document/model';
import { getOwn } from '../document/ownMap';
import { artboard, group, layer, makeDocument, rect } from '../document/testFixtures';
import { guide, storeOf, twoArtboards } from './actionTestKit';
import type { EditorStore } from './editorStore';
import { LayersPanel } from './LayersPanel';
import { layerRows } from './layerRows';
import { rowsPacing } from './layerRowsJob';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function mount(doc: Document, setup: (store: EditorStore) => void = () => {}) {
  const store = storeOf(doc);
  setup(store);
  const errors: string[] = [];
  const view = render(<LayersPanel store={store} onError={(t) => errors.push(t)} />);
  return { store, errors, container: view.container };
}

const rowOf = (container: HTMLElement, id: string) => container.querySelector(`[data-row-id="${id}"]`) as HTMLElement | null;
const rowIds = (container: HTMLElement) => [...container.querySelectorAll('.layer-row[data-row-id]')].map((el) => el.getAttribute('data-row-id'));
const node = (store: EditorStore, id: string) => store.getState().history.present.nodes.get(id) as Node;
const steps = (store: EditorStore) => store.getState().history.past.length;

describe('rows and following the selection', () => {
  it('opens the first artboard with layers expanded and groups collapsed, then follows the selection', () => {
    const { store, container } = mount(twoArtboards());
    expect(rowIds(container)).toEqual(['lA', 'im1', 't1', 'g1', 'r1']);
    act(() => store.setSelection(['rB']));
    expect(rowIds(container)).toEqual(['lB', 'rB']);
    // Selected on the canvas inside a collapsed group: the group opens to show it.
    act(() => store.isolate('g1', ['r2']));
    expect(rowIds(container)).toEqual(['lA', 'im1', 't1', 'g1', 'p1', 'r2', 'r1']);
    expect(rowOf(container, 'r2')?.className).toContain('selected');
    expect(rowOf(container, 'lA')?.className).toContain('active');
  });

  it('toggles a group with its caret and an artboard with its header caret', () => {
    const { container } = mount(twoArtboards());
    fireEvent.click(within(rowOf(container, 'g1') as HTMLElement).getByTitle('開く'));
    expect(rowIds(container)).toContain('r2');
    fireEvent.click(within(rowOf(container, 'B') as HTMLElement).getByTitle('開く'));
    expect(rowIds(container)).toContain('rB');
    fireEvent.click(within(rowOf(container, 'A') as HTMLElement).getByTitle('閉じる'));
    expect(rowIds(container)).toEqual(['lB', 'rB']);
  });

  it('isolates a visible unlocked group when one of its shapes is clicked, and makes a clicked layer active', () => {
    const { store, container } = mount(twoArtboards(), (s) => s.setSelection(['r2']));
    act(() => store.setSelection([]));
    fireEvent.click(rowOf(container, 'p1') as HTMLElement);
    expect(store.getState()).toMatchObject({ isolated: 'g1', selection: ['p1'] });
    fireEvent.click(rowOf(container, 'r1') as HTMLElement, { shiftKey: true });
    expect(store.getState()).toMatchObject({ isolated: null, selection: ['r1'] });
    fireEvent.click(rowOf(container, 't1') as HTMLElement, { metaKey: true });
    expect(store.getState().selection).toEqual(['r1', 't1']);
    act(() => store.setSelection(['rB']));
    fireEvent.click(rowOf(container, 'lB') as HTMLElement);
    expect(store.getState().activeLayer).toBe('lB');
  });
});

describe('toggles, names and deleting', () => {
  it('hides, locks and renames through the store, one step each', () => {
    const { store, container } = mount(twoArtboards());
    const row = rowOf(container, 'r1') as HTMLElement;
    fireEvent.click(within(row).getByTitle('隠す'));
    fireEvent.click(within(rowOf(container, 'r1') as HTMLElement).getByTitle('ロック'));
    expect(node(store, 'r1')).toMatchObject({ visible: false, locked: true });
    expect(rowOf(container, 'r1')?.className).toContain('hidden');
    fireEvent.doubleClick(within(rowOf(container, 'r1') as HTMLElement).getByText('r1'));
    const input = screen.getByLabelText('名前') as HTMLInputElement;
    fireEvent.change(input, { target: { value: '  背景  ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(node(store, 'r1').name).toBe('背景');
    expect(steps(store)).toBe(3);
    // Nothing selects behind the toggles' backs.
    expect(store.getState().selection).toEqual([]);
  });

  it('cancels a rename with Escape and ignores an empty one', () => {
    const { store, container } = mount(twoArtboards());
    for (const [value, key] of [['別名', 'Escape'], ['   ', 'Enter']] as const) {
      fireEvent.doubleClick(within(rowOf(container, 'r1') as HTMLElement).getByText('r1'));
      const input = screen.getByLabelText('名前');
      fireEvent.change(input, { target: { value } });
      fireEvent.keyDown(input, { key });
    }
    expect(steps(store)).toBe(0);
  });

  it('shows an inherited lock that flashes the locking layer’s row for 1.2 s', () => {
    vi.useFakeTimers();
    const { container } = mount(twoArtboards({ lA: { locked: true } }));
    const lock = within(rowOf(container, 'r1') as HTMLElement).getByTitle('「lA」がロック中なので操作できません（押すとその行へ）');
    fireEvent.click(lock);
    expect(rowOf(container, 'lA')?.className).toContain('flash');
    act(() => vi.advanceTimersByTime(1199));
    expect(rowOf(container, 'lA')?.className).toContain('flash');
    act(() => vi.advanceTimersByTime(1));
    expect(rowOf(container, 'lA')?.className).not.toContain('flash');
  });

  it('flashes a row the store reveals, opening its artboard and group', () => {
    const { store, container } = mount(twoArtboards());
    act(() => store.reveal('r2'));
    expect(rowOf(container, 'r2')?.className).toContain('flash');
    act(() => store.reveal('rB'));
    expect(rowIds(container)).toContain('rB');
  });

  it('offers "×" only while there is more than one artboard, or layer on the artboard', () => {
    const single = makeDocument([artboard('A', ['l1'])], [layer('l1', 'A', ['r']), rect('r', 'l1')]);
    const { store, container } = mount(single);
    expect(within(container).queryByTitle('アートボードを削除（中身ごと）')).toBeNull();
    expect(within(container).queryByTitle('レイヤーを削除（中身ごと）')).toBeNull();
    fireEvent.click(within(rowOf(container, 'A') as HTMLElement).getByTitle('レイヤーを追加'));
    const created = getOwn(store.getState().history.present.artboards, 'A')?.children[1] as string;
    expect(store.getState().activeLayer).toBe(created);
    expect(within(container).getAllByTitle('レイヤーを削除（中身ごと）')).toHaveLength(2);
    fireEvent.click(within(rowOf(container, created) as HTMLElement).getByTitle('レイヤーを削除（中身ごと）'));
    expect(store.getState().history.present.nodes.has(created)).toBe(false);
  });
});

describe('artboards and guides', () => {
  it('adds an artboard and a reference board of the last artboard’s size, selecting each', () => {
    const doc = twoArtboards();
    const b = getOwn(doc.artboards, 'B');
    const sized = { ...doc, artboards: { ...doc.artboards, B: { ...(b as NonNullable<typeof b>), width: 300, height: 200 } } };
    const { store } = mount(sized);
    fireEvent.click(screen.getByRole('button', { name: '＋ アートボード' }));
    fireEvent.click(screen.getByRole('button', { name: '＋ 素材置き場' }));
    const present = store.getState().history.present;
    const [, , first, second] = present.artboardOrder;
    expect(getOwn(present.artboards, first)).toMatchObject({ width: 300, height: 200 });
    expect(getOwn(present.artboards, second)).toMatchObject({ name: '素材置き場', kind: 'reference', width: 300, height: 200 });
    expect(store.getState().selectedArtboard).toBe(second);
    expect(screen.getByText('📦')).toBeTruthy();
  });

  it('selects an artboard from its header and renames it in place', () => {
    const { store, container } = mount(twoArtboards());
    fireEvent.click(rowOf(container, 'B') as HTMLElement);
    expect(store.getState().selectedArtboard).toBe('B');
    expect(rowIds(container)).toEqual(['lB', 'rB']);
    fireEvent.doubleClick(within(rowOf(container, 'B') as HTMLElement).getByText('B'));
    const input = screen.getByLabelText('名前');
    fireEvent.change(input, { target: { value: '表紙' } });
    act(() => (input as HTMLInputElement).blur());
    expect(getOwn(store.getState().history.present.artboards, 'B')?.name).toBe('表紙');
  });

  it('lists guides last first and hides, locks, selects and deletes them', () => {
    const { store, container } = mount(twoArtboards({}, { guides: [guide('gd1'), { ...guide('gd2'), kind: 'golden' }] }));
    const list = container.querySelector('.layers-guides') as HTMLElement;
    expect([...list.querySelectorAll('.layer-row .layer-name')].map((el) => el.textContent)).toEqual(['黄金比', '三分割']);
    fireEvent.click(within(list).getByText('三分割'));
    expect(store.getState().selectedGuide).toBe('gd1');
    fireEvent.click(within(list).getByTitle('まとめて隠す（Shift+G）'));
    expect(store.getState().guidesShown).toBe(false);
    expect(list.className).toContain('all-hidden');
    expect(within(list).getByText('構図ガイド（隠し中）')).toBeTruthy();
    const rows = list.querySelectorAll('.layer-row');
    fireEvent.click(within(rows[0] as HTMLElement).getByTitle('隠す'));
    fireEvent.click(within(rows[0] as HTMLElement).getByTitle('固定（キャンバスでつかめなくする）'));
    fireEvent.click(within(rows[1] as HTMLElement).getByTitle('構図ガイドを削除'));
    expect(store.getState().history.present.guides).toEqual([{ ...guide('gd2'), kind: 'golden', visible: false, locked: true }]);
  });
});

describe('dragging rows', () => {
  // jsdom lays nothing out: every row is 20 px high at the top of the window.
  function layOut(container: HTMLElement, hits: Record<string, number>) {
    for (const row of container.querySelectorAll('[data-row-id]')) {
      row.getBoundingClientRect = () => ({ top: 0, height: 20, left: 0, width: 200, bottom: 20, right: 200, x: 0, y: 0, toJSON: () => ({}) });
    }
    document.elementFromPoint = (x: number) => {
      const id = Object.keys(hits).find((key) => hits[key] === x);
      return id === undefined ? null : rowOf(container, id);
    };
  }

  it('treats a press moved less than 4 px as a click', () => {
    const { store, container } = mount(twoArtboards());
    layOut(container, { t1: 1 });
    const row = rowOf(container, 'r1') as HTMLElement;
    fireEvent.pointerDown(row, { button: 0, clientX: 1, clientY: 10 });
    fireEvent.pointerMove(window, { clientX: 3, clientY: 12 });
    fireEvent.pointerUp(window, { clientX: 3, clientY: 12 });
    fireEvent.click(row);
    expect(store.getState().selection).toEqual(['r1']);
    expect(steps(store)).toBe(0);
  });

  it('drops the whole selection below a group and swallows the click that ends the drag', () => {
    const { store, container } = mount(twoArtboards(), (s) => s.setSelection(['r1', 't1']));
    layOut(container, { g1: 50 });
    const row = rowOf(container, 't1') as HTMLElement;
    fireEvent.pointerDown(row, { button: 0, clientX: 1, clientY: 10 });
    fireEvent.pointerMove(window, { clientX: 50, clientY: 18 });
    expect(rowOf(container, 'g1')?.className).toContain('drop-below');
    fireEvent.pointerUp(window, { clientX: 50, clientY: 18 });
    fireEvent.click(row);
    expect(store.getState().history.present.nodes.get('lA')).toMatchObject({ children: ['r1', 't1', 'g1', 'im1'] });
    expect(store.getState().selection).toEqual(['r1', 't1']);
    expect(steps(store)).toBe(1);
    expect(rowOf(container, 'g1')?.className).not.toContain('drop-');
  });

  it('drops into a group from its middle and reports a refused move', () => {
    const { store, container, errors } = mount(twoArtboards({ g1: { locked: true } }));
    layOut(container, { g1: 50 });
    fireEvent.pointerDown(rowOf(container, 'r1') as HTMLElement, { button: 0, clientX: 1, clientY: 10 });
    fireEvent.pointerMove(window, { clientX: 50, clientY: 10 });
    fireEvent.pointerUp(window, { clientX: 50, clientY: 10 });
    expect(errors).toEqual(['"g1" はロックされています（ロック元: "g1"） — updateNode で "g1" の locked を false にしてから操作してください']);
    expect(steps(store)).toBe(0);
  });
});

describe('rows of a large document, worked out in slices', () => {
  const pacing = { ...rowsPacing };
  afterEach(() => Object.assign(rowsPacing, pacing));
  // Every document counts as large and each slice does a step of two nodes.
  const sliced = () => Object.assign(rowsPacing, { smallDocument: 0, firstSliceMs: 0, sliceMs: 0, step: 2 });

  // Layer L: the group g (holding g0..g2, collapsed) at the back, then r0..r59; 64 lines in all.
  const ids = Array.from({ length: 60 }, (_, i) => `r${i}`);
  const tall = () =>
    makeDocument(
      [artboard('A', ['L'])],
      [layer('L', 'A', ['g', ...ids]), group('g', 'L', ['g0', 'g1', 'g2']), ...['g0', 'g1', 'g2'].map((id) => rect(id, 'g')), ...ids.map((id) => rect(id, 'L'))],
    );
  const addShapes = (store: EditorStore, count: number) =>
    store.execute(Array.from({ length: count }, (_, i) => ({ type: 'createShape', parentId: 'L', shape: { type: 'rect', x: i, y: 0, width: 5, height: 5 } })));
  // The ids of the first lines when built at once for the store's document.
  const builtIds = (store: EditorStore, count: number) =>
    layerRows(store.getState().history.present, new Set(), new Set(['A']))[0]
      .rows.slice(0, count)
      .map((row) => row.id);
  // Runs the slices one task at a time, bounded, checking each drawn list; the count run.
  const runSlices = (container: HTMLElement, check: (ids: (string | null)[]) => void) => {
    let run = 0;
    for (; run < 2000 && vi.getTimerCount() > 0; run++) {
      act(() => vi.advanceTimersToNextTimer());
      check(rowIds(container));
    }
    expect(vi.getTimerCount()).toBe(0);
    return run;
  };

  it('updates a small document’s rows in the task of the edit', () => {
    vi.useFakeTimers();
    const { store, container } = mount(tall());
    act(() => void addShapes(store, 3));
    expect(rowIds(container)).toEqual(builtIds(store, rowIds(container).length));
    expect(rowIds(container).slice(0, 4)).toEqual(['L', 'rect_3', 'rect_2', 'rect_1']);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('keeps the finished rows until the new ones are whole, then shows exactly those', () => {
    vi.useFakeTimers();
    sliced();
    const { store, container } = mount(tall());
    const before = rowIds(container);
    act(() => void addShapes(store, 5));
    expect(rowIds(container)).toEqual(before);
    const after = builtIds(store, before.length);
    expect(after).not.toEqual(before);
    const runs = runSlices(container, (ids) => expect([before, after]).toContainEqual(ids));
    expect(runs).toBeGreaterThan(2);
    expect(rowIds(container)).toEqual(after);
  });

  it('starts again from the newest document when an edit arrives while rows are worked out', () => {
    vi.useFakeTimers();
    sliced();
    const { store, container } = mount(tall());
    const before = rowIds(container);
    act(() => void addShapes(store, 4));
    act(() => vi.advanceTimersToNextTimer());
    act(() => void store.execute([{ type: 'updateNode', id: 'r59', props: { name: '最前面' } }]));
    act(() => void addShapes(store, 2));
    expect(rowIds(container)).toEqual(before);
    runSlices(container, () => {});
    // Six new shapes on top, then the renamed front shape.
    expect(rowIds(container)).toEqual(builtIds(store, before.length));
    expect(rowIds(container).slice(0, 8)).toEqual(['L', 'rect_6', 'rect_5', 'rect_4', 'rect_3', 'rect_2', 'rect_1', 'r59']);
    expect(rowOf(container, 'r59')?.textContent).toContain('最前面');
  });

  it('scrolls to and marks a selection that arrived while rows were worked out, on the finished rows', () => {
    vi.useFakeTimers();
    sliced();
    const { store, container } = mount(tall());
    const panel = container.querySelector('.layers-panel') as HTMLElement;
    // The list moves up as the panel scrolls, which the test page does not lay out.
    const box = HTMLElement.prototype.getBoundingClientRect;
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('layers-list') ? new DOMRect(0, -panel.scrollTop, 200, 0) : box.call(this);
    });
    act(() => void addShapes(store, 5));
    // Inside the collapsed group at the back: following it expands the group, far down the list.
    act(() => store.setSelection(['g1']));
    expect(rowOf(container, 'g1')).toBeNull();
    expect(panel.scrollTop).toBe(0);
    runSlices(container, () => {});
    expect(rowOf(container, 'g1')?.className).toContain('selected');
    // Below the header, L, five new shapes, r59..r0, g and g0: its bottom at the view's (768 px).
    expect(panel.scrollTop).toBe(28 + 68 * 26 + 26 - window.innerHeight);
    expect(rowOf(container, 'rect_5')).toBeNull();
  });
});
