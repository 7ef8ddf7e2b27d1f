// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Sequence } from '../document/model';
import { artboard, layer, makeDocument } from '../document/testFixtures';
import { storeOf } from './actionTestKit';
import { previewCaptions, previewPageSize, SequencePreview } from './SequencePreview';

afterEach(cleanup);

// Artboards A (1000 × 500), B, C, D (each 100 × 100); sequence "本" of [A], [B, C], [D] and an empty "空".
function docWith(sequences: Sequence[]) {
  const boards = [artboard('A', ['lA'], { name: '表紙', width: 1000, height: 500 }), artboard('B', ['lB']), artboard('C', ['lC']), artboard('D', ['lD'])];
  return makeDocument(
    boards,
    boards.map((b) => layer(b.children[0], b.id)),
    { sequences },
  );
}

const BOOK: Sequence = { id: 'sq1', name: '本', items: [{ artboardIds: ['A'] }, { artboardIds: ['B', 'C'] }, { artboardIds: ['D'] }] };
const EMPTY: Sequence = { id: 'sq2', name: '空', items: [] };

function show(sequenceId: string, sequences = [BOOK, EMPTY]) {
  const store = storeOf(docWith(sequences));
  const handlers = { onChangeSequence: vi.fn(), onOpenPage: vi.fn(), onExport: vi.fn(), onClose: vi.fn() };
  render(<SequencePreview store={store} sequenceId={sequenceId} {...handlers} />);
  return { store, ...handlers };
}

describe('captions and sizes', () => {
  it('counts pages across the items, with a range for spreads, and names missing artboards by id', () => {
    const doc = docWith([]);
    const sequence: Sequence = { ...BOOK, items: [...BOOK.items, { artboardIds: ['gone'] }] };
    expect(previewCaptions(doc, sequence)).toEqual([
      { pages: 'p1', names: '表紙' },
      { pages: 'p2–3', names: 'B ｜ C' },
      { pages: 'p4', names: 'D' },
      { pages: 'p5', names: 'gone' },
    ]);
  });

  it.each([
    [{ width: 1000, height: 500 }, { width: 640, height: 320 }],
    [{ width: 210, height: 297 }, { width: 226.26262626262627, height: 320 }],
  ])('shows an artboard of %o at %o', (board, size) => {
    expect(previewPageSize(board)).toEqual(size);
  });
});

describe('sequence preview', () => {
  it('shows every page as an image of an SVG URL once the warps are done, with the captions', async () => {
    const { onOpenPage } = show('sq1');
    const pages = document.querySelectorAll('.preview-page');
    expect(pages).toHaveLength(4);
    expect(document.querySelectorAll('.preview-page img')).toHaveLength(0);
    expect(pages[0].getAttribute('style')).toContain('width: 640px; height: 320px');
    await act(async () => undefined);
    const images = document.querySelectorAll('.preview-page img');
    expect(images).toHaveLength(4);
    expect(images[0].getAttribute('src')).toMatch(/^data:image\/svg\+xml;charset=utf-8,/);
    expect(document.querySelectorAll('.preview-page svg')).toHaveLength(0);
    expect([...document.querySelectorAll('.preview-caption')].map((c) => c.textContent)).toEqual(['p1 表紙', 'p2–3 B ｜ C', 'p4 D']);
    fireEvent.click(screen.getByTitle('C（クリックでこのアートボードへ）'));
    expect(onOpenPage).toHaveBeenCalledWith('C');
  });

  it('lists the sequences with their page counts and reports a change, an export and a close', () => {
    const { onChangeSequence, onExport, onClose } = show('sq1');
    const select = screen.getByLabelText('並び') as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual(['本（4 ページ）', '空（0 ページ）']);
    fireEvent.change(select, { target: { value: 'sq2' } });
    expect(onChangeSequence).toHaveBeenCalledWith('sq2');
    fireEvent.click(screen.getByText('書き出す…'));
    expect(onExport).toHaveBeenCalledWith('sq1');
    fireEvent.click(screen.getByText('閉じる（Esc）'));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it.each([
    ['sq2', 'この並びにはページがありません'],
    ['gone', '並びが見つかりません'],
  ])('shows %s as "%s" and offers no export', (id, text) => {
    show(id);
    expect(screen.getByText(text)).not.toBeNull();
    expect((screen.getByText('書き出す…') as HTMLButtonElement).disabled).toBe(true);
  });

  it('closes on Escape anywhere and suppresses its default', () => {
    const { onClose } = show('sq1');
    const escape = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    document.body.dispatchEvent(escape);
    expect(escape.defaultPrevented).toBe(true);
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('follows the document: a page taken out of the sequence disappears, a renamed artboard shows its name', async () => {
    const { store } = show('sq1');
    await act(async () => undefined);
    act(() => void store.execute([{ type: 'removeFromSequence', id: 'sq1', artboardIds: ['D'] }, { type: 'updateArtboard', id: 'B', name: '中面' }]));
    await act(async () => undefined);
    expect([...document.querySelectorAll('.preview-caption')].map((c) => c.textContent)).toEqual(['p1 表紙', 'p2–3 中面 ｜ C']);
    expect(document.querySelectorAll('.preview-page img')).toHaveLength(3);
  });
});
