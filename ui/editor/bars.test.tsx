// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SaveStatus } from '../document/autosave';
import { commitFocusedField } from '../document/fieldCommits';
import { storeOf, twoArtboards } from './actionTestKit';
import type { EditorStore } from './editorStore';
import type { MenuCommand } from './menuCommands';
import { MenuBar } from './MenuBar';
import { ToastView, useToast, type Toast } from './Toasts';
import { ToolBar, TOOLBAR_EXPANDED_KEY } from './ToolBar';
import { TopBar } from './TopBar';

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('toasts', () => {
  let show: (toast: Toast) => void = () => undefined;
  function Host({ initial }: { initial: Toast | null }) {
    const [toast, showToast] = useToast(initial);
    show = showToast;
    return <ToastView toast={toast} />;
  }

  it('shows the opening notice for 6 s as a status', () => {
    vi.useFakeTimers();
    render(<Host initial={{ text: 'フォントがありません', kind: 'info' }} />);
    expect(screen.getByRole('status').textContent).toBe('フォントがありません');
    expect(screen.getByRole('status').className).toBe('toast info');
    act(() => vi.advanceTimersByTime(5999));
    expect(screen.queryByRole('status')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('replaces a notice by an error, which goes 4 s after it came', () => {
    vi.useFakeTimers();
    render(<Host initial={{ text: 'ようこそ', kind: 'info' }} />);
    act(() => vi.advanceTimersByTime(5000));
    act(() => show({ text: '保存できませんでした: 書けません', kind: 'error' }));
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.getByRole('alert').className).toBe('toast error');
    act(() => vi.advanceTimersByTime(3999));
    expect(screen.getByRole('alert').textContent).toBe('保存できませんでした: 書けません');
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('restarts the timer when a toast replaces one of the same kind', () => {
    vi.useFakeTimers();
    render(<Host initial={null} />);
    act(() => show({ text: '一', kind: 'error' }));
    act(() => vi.advanceTimersByTime(3000));
    act(() => show({ text: '二', kind: 'error' }));
    act(() => vi.advanceTimersByTime(3000));
    expect(screen.getByRole('alert').textContent).toBe('二');
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('tool bar', () => {
  it('starts expanded, stays collapsed after collapsing across restarts, and sets the tool', () => {
    const store = storeOf(twoArtboards());
    const first = render(<ToolBar store={store} />);
    const toggle = screen.getByTitle('ツール名を隠す');
    expect(toggle.textContent).toBe('«');
    expect(toggle.getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByText('長方形').className).toBe('tool-label');
    fireEvent.click(toggle);
    expect(localStorage.getItem(TOOLBAR_EXPANDED_KEY)).toBe('false');
    expect(screen.queryByText('長方形')).toBeNull();
    first.unmount();

    render(<ToolBar store={store} />);
    expect(screen.getByTitle('ツール名を出す').textContent).toBe('»');
    fireEvent.click(screen.getByTitle('楕円 (L)'));
    expect(store.getState().tool).toBe('ellipse');
    expect(screen.getByTitle('楕円 (L)').className).toBe('tool-button active');
    fireEvent.click(screen.getByTitle('ツール名を出す'));
    expect(localStorage.getItem(TOOLBAR_EXPANDED_KEY)).toBe('true');
  });

  it.each([
    ['a value other than "false"', () => localStorage.setItem(TOOLBAR_EXPANDED_KEY, 'no')],
    [
      'unreadable storage',
      () =>
        vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
          throw new Error('blocked');
        }),
    ],
  ])('is expanded with %s', (_name, prepare) => {
    prepare();
    render(<ToolBar store={storeOf(twoArtboards())} />);
    expect(screen.getByTitle('ツール名を隠す')).not.toBeNull();
    vi.restoreAllMocks();
  });
});

describe('top bar', () => {
  function renderBar(store: EditorStore, saveStatus: SaveStatus = 'saved') {
    const handlers = { onBack: vi.fn(), onExport: vi.fn(), onPlaceImage: vi.fn(), onCommand: vi.fn<(c: MenuCommand) => void>(), onError: vi.fn() };
    const view = render(<TopBar store={store} saveStatus={saveStatus} {...handlers} />);
    return { ...handlers, rerender: (status: SaveStatus) => view.rerender(<TopBar store={store} saveStatus={status} {...handlers} />) };
  }

  it.each<[SaveStatus, string, string]>([
    ['saved', '保存済み', 'save-status saved'],
    ['pending', '未保存', 'save-status pending'],
    ['saving', '保存中…', 'save-status saving'],
    ['error', '保存エラー', 'save-status error'],
  ])('shows the save status %s as %s', (status, label, className) => {
    renderBar(storeOf(twoArtboards()), status);
    const shown = screen.getByTitle('Ctrl+S で今すぐ保存');
    expect(shown.textContent).toBe(label);
    expect(shown.className).toBe(className);
  });

  it('renames the document when the title loses focus, and puts the name back for blank or unchanged values', () => {
    const store = storeOf(twoArtboards());
    renderBar(store);
    const title = screen.getByLabelText('ドキュメント名') as HTMLInputElement;
    expect(title.value).toBe('テスト');
    fireEvent.focus(title);
    fireEvent.change(title, { target: { value: '  ポスター  ' } });
    fireEvent.blur(title);
    expect(store.getState().history.present.name).toBe('ポスター');
    expect(title.value).toBe('ポスター');

    const steps = store.getState().history.past.length;
    for (const value of ['   ', 'ポスター']) {
      fireEvent.focus(title);
      fireEvent.change(title, { target: { value } });
      fireEvent.blur(title);
      expect(title.value).toBe('ポスター');
    }
    expect(store.getState().history.past.length).toBe(steps);

    act(() => void store.undo());
    expect(title.value).toBe('テスト');
  });

  it('commits a title being typed before a save, and Enter leaves the field', () => {
    const store = storeOf(twoArtboards());
    renderBar(store);
    const title = screen.getByLabelText('ドキュメント名') as HTMLInputElement;
    title.focus();
    fireEvent.change(title, { target: { value: 'ちらし' } });
    act(() => commitFocusedField());
    expect(store.getState().history.present.name).toBe('ちらし');
    fireEvent.keyDown(title, { key: 'Enter' });
    expect(document.activeElement).not.toBe(title);
  });

  it('enables undo and redo as the history allows and sends them as shortcut commands', () => {
    const store = storeOf(twoArtboards());
    const { onCommand } = renderBar(store);
    const undo = screen.getByTitle('取り消す (Ctrl+Z)') as HTMLButtonElement;
    const redo = screen.getByTitle('やり直す (Ctrl+Shift+Z)') as HTMLButtonElement;
    expect([undo.disabled, redo.disabled]).toEqual([true, true]);
    act(() => void store.execute([{ type: 'deleteNodes', ids: ['rB'] }]));
    expect(undo.disabled).toBe(false);
    fireEvent.click(undo);
    expect(onCommand).toHaveBeenCalledWith({ kind: 'shortcut', action: { kind: 'undo' } });
  });
});

describe('menu bar', () => {
  it('opens a menu on click, switches on hover, hands chosen commands over and closes', () => {
    const store = storeOf(twoArtboards());
    const onCommand = vi.fn();
    render(<MenuBar store={store} onCommand={onCommand} />);
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.pointerEnter(screen.getByText('表示'));
    expect(screen.queryByRole('menu')).toBeNull();

    fireEvent.click(screen.getByText('編集'));
    expect(screen.getByText('編集').className).toBe('menubar-button open');
    const copy = screen.getByRole('menuitem', { name: /コピー/ }) as HTMLButtonElement;
    expect(copy.disabled).toBe(true);
    act(() => store.setSelection(['r1']));
    expect(copy.disabled).toBe(false);

    fireEvent.pointerEnter(screen.getByText('オブジェクト'));
    expect(screen.getByRole('menu').getAttribute('aria-label')).toBe('オブジェクト');
    fireEvent.click(screen.getByRole('menuitem', { name: /^最前面へ/ }));
    expect(onCommand).toHaveBeenCalledWith({ kind: 'shortcut', action: { kind: 'reorder', to: 'front' } });
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('closes on a second click, a press outside, and Escape, which goes no further', () => {
    const outer = vi.fn();
    window.addEventListener('keydown', outer);
    render(<MenuBar store={storeOf(twoArtboards())} onCommand={vi.fn()} />);
    const title = screen.getByText('ファイル');
    fireEvent.click(title);
    fireEvent.click(title);
    expect(screen.queryByRole('menu')).toBeNull();

    fireEvent.click(title);
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();

    fireEvent.click(title);
    const escape = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    act(() => void document.body.dispatchEvent(escape));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(escape.defaultPrevented).toBe(true);
    expect(outer).not.toHaveBeenCalled();
    window.removeEventListener('keydown', outer);
  });
});
