// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getActiveEditor } from '../document/activeEditor';
import { flushAllEditors } from '../document/flushRegistry';
import { requestPrint } from '../export/printRequests';
import { setTransportForTests, type Transport } from '../shell/bridge';
import { storeOf, twoArtboards } from './actionTestKit';
import type { CanvasViewSeams } from './canvas/canvasViewController';
import { fakeViewRenderer } from './canvas/fakeViewRenderer';
import { EditorScreen } from './EditorScreen';
import { registerEditorSlots, type ExportDialogProps, type PrintDialogProps } from './editorSlots';
import type { EditorStore } from './editorStore';
import { useEscapeToClose } from './escapeStack';

interface FakeCore {
  writes: { fileName: string; content: string }[];
  failWrites: boolean;
  /** The file changed elsewhere: a save of it is refused as a conflict. */
  changedElsewhere: string | null;
}

function fakeCore(): FakeCore {
  const core: FakeCore = { writes: [], failWrites: false, changedElsewhere: null };
  const transport: Transport = {
    async invoke(cmd, args) {
      if (cmd === 'storage_write') {
        if (core.failWrites) throw '書き込めません: 読み取り専用です';
        if (args.fileName === core.changedElsewhere) return { conflict: true };
        core.writes.push({ fileName: String(args.fileName), content: String(args.content) });
        return null;
      }
      if (cmd === 'storage_create_pieces') {
        const fileName = `${String(args.name)}.vdraw.json`;
        core.writes.push({ fileName, content: (args.pieces as string[]).join('') });
        return { fileName, stamp: 'e1:1:2:3:4:5:6:0000000000000007' };
      }
      if (cmd === 'storage_rename') return `${String(args.name)}.vdraw.json`;
      throw `unexpected command ${cmd}`;
    },
    async ask() {
      return false;
    },
    startEvents() {},
  };
  setTransportForTests(transport);
  return core;
}

// Gives the real event loop a few turns: saving pauses between slices through message ports.
async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await act(() => new Promise<void>((done) => setImmediate(done)));
}

function seamsFor(store: EditorStore): CanvasViewSeams {
  return {
    createRenderer: () => fakeViewRenderer(store),
    requestFrame: () => 0,
    cancelFrame: () => undefined,
    observeSize: () => () => undefined,
    defer: () => undefined,
  };
}

function open(store: EditorStore, props: { notice?: string; onBack?: () => void } = {}) {
  const onBack = props.onBack ?? vi.fn();
  const view = render(
    <EditorScreen fileName="テスト.vdraw.json" store={store} notice={props.notice} onBack={onBack} onFileNameChange={vi.fn()} canvasSeams={seamsFor(store)} />,
  );
  return { onBack, view };
}

function key(init: KeyboardEventInit, target: EventTarget = document.body): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  act(() => void target.dispatchEvent(event));
  return event;
}

beforeEach(() => registerEditorSlots({ PrintDialog: undefined, ExportDialog: undefined }));
afterEach(() => {
  cleanup();
  setTransportForTests(null);
  vi.useRealTimers();
});

describe('editor screen', () => {
  it('shows the opening notice for 6 s; a save error meanwhile replaces it and goes 4 s later', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const core = fakeCore();
    core.failWrites = true;
    const store = storeOf(twoArtboards());
    open(store, { notice: 'Claude が「テスト」を開きました' });
    expect(screen.getByRole('status').textContent).toBe('Claude が「テスト」を開きました');

    act(() => void store.execute([{ type: 'deleteNodes', ids: ['rB'] }]));
    expect(screen.getByTitle('Ctrl+S で今すぐ保存').textContent).toBe('未保存');
    await act(() => vi.advanceTimersByTimeAsync(1000));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('保存できませんでした: 書き込めません: 読み取り専用です');
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.getByTitle('Ctrl+S で今すぐ保存').textContent).toBe('保存エラー');
    act(() => vi.advanceTimersByTime(3999));
    expect(screen.queryByRole('alert')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('saves on Ctrl+S and says so, but not while writing fails', async () => {
    const core = fakeCore();
    const store = storeOf(twoArtboards());
    open(store);
    act(() => void store.execute([{ type: 'renameDocument', name: 'テスト' }, { type: 'deleteNodes', ids: ['rB'] }]));
    const save = key({ key: 's', ctrlKey: true });
    expect(save.defaultPrevented).toBe(true);
    await settle();
    expect(core.writes).toHaveLength(1);
    expect(JSON.parse(core.writes[0].content).nodes).not.toHaveProperty('rB');
    expect(screen.getByRole('status').textContent).toBe('保存しました');

    core.failWrites = true;
    act(() => void store.execute([{ type: 'deleteNodes', ids: ['r1'] }]));
    key({ key: 's', metaKey: true });
    await settle();
    expect(screen.queryByText('保存しました')).toBeNull();
    expect(screen.getByRole('alert').textContent).toMatch(/^保存できませんでした: /);
  });

  it('saves over a file changed elsewhere as a copy, says so, and goes on under the copy', async () => {
    const core = fakeCore();
    core.changedElsewhere = 'テスト.vdraw.json';
    const store = storeOf(twoArtboards());
    const onFileNameChange = vi.fn();
    render(<EditorScreen fileName="テスト.vdraw.json" store={store} onBack={vi.fn()} onFileNameChange={onFileNameChange} canvasSeams={seamsFor(store)} />);
    act(() => void store.execute([{ type: 'renameDocument', name: 'テスト' }]));
    act(() => void store.execute([{ type: 'deleteNodes', ids: ['rB'] }]));
    key({ key: 's', ctrlKey: true });
    await settle();
    expect(core.writes.map((w) => w.fileName)).toEqual(['テスト（競合コピー）.vdraw.json']);
    const copy = JSON.parse(core.writes[0].content);
    expect(copy.name).toBe('テスト（競合コピー）');
    expect(copy.nodes).not.toHaveProperty('rB');
    // Every state of the history is the copy: an undo does not bring the old id back.
    const { history } = store.getState();
    expect([...history.past, history.present].every((doc) => doc.id === copy.id && doc.name === 'テスト（競合コピー）')).toBe(true);
    expect(onFileNameChange).toHaveBeenCalledWith('テスト（競合コピー）.vdraw.json');
    expect(screen.getByRole('status').textContent).toBe('「テスト」はほかのウィンドウかアプリで変更されていたため、上書きせず「テスト（競合コピー）」として保存しました');
  });

  it('runs shortcuts from the window but never from a field', () => {
    fakeCore();
    const store = storeOf(twoArtboards());
    open(store);
    act(() => store.setSelection(['r1']));
    const title = screen.getByLabelText('ドキュメント名');
    key({ key: 'Delete' }, title);
    key({ key: 'a', ctrlKey: true }, title);
    expect(store.getState().selection).toEqual(['r1']);
    expect(store.getState().history.present.nodes.has('r1')).toBe(true);

    key({ key: 'Delete' });
    expect(store.getState().history.present.nodes.has('r1')).toBe(false);
    key({ key: 'z', ctrlKey: true });
    expect(store.getState().history.present.nodes.has('r1')).toBe(true);
  });

  it('turns shortcuts off while the sequence preview is open; Escape closes it', () => {
    fakeCore();
    const store = storeOf(twoArtboards({}, { sequences: [{ id: 'sq1', name: '本', items: [{ artboardIds: ['A'] }] }] }));
    open(store);
    act(() => store.setSelection(['r1']));
    fireEvent.click(screen.getByText('表示'));
    fireEvent.click(screen.getByRole('menuitem', { name: '並びをプレビュー' }));
    expect(screen.getByRole('dialog')).not.toBeNull();

    key({ key: 'Delete' });
    key({ key: 'z', ctrlKey: true });
    expect(store.getState().history.present.nodes.has('r1')).toBe(true);
    const escape = key({ key: 'Escape' });
    expect(escape.defaultPrevented).toBe(true);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(store.getState().selection).toEqual(['r1']);
  });

  it('Escape closes only the topmost of menu, dialog and preview, and a toast comes after all of them', () => {
    fakeCore();
    registerEditorSlots({
      ExportDialog: ({ onError }: ExportDialogProps) => {
        useEscapeToClose(true, () => onError('閉じました'));
        return <div role="dialog" aria-label="書き出し" />;
      },
    });
    const store = storeOf(twoArtboards({}, { sequences: [{ id: 'sq1', name: '本', items: [{ artboardIds: ['A'] }] }] }));
    const { view } = open(store);
    act(() => store.setSelection(['r1']));
    fireEvent.click(screen.getByText('表示'));
    fireEvent.click(screen.getByRole('menuitem', { name: '並びをプレビュー' }));
    fireEvent.click(screen.getByRole('button', { name: '書き出す…' }));
    expect(screen.getAllByRole('dialog').map((d) => d.getAttribute('aria-label'))).toEqual(['本', '書き出し']);

    // The dialog's closer runs; the preview under it and the selection stay.
    key({ key: 'Escape' });
    expect(screen.getByRole('alert').textContent).toBe('閉じました');
    expect(screen.getAllByRole('dialog')).toHaveLength(2);
    expect(store.getState().selection).toEqual(['r1']);
    const editor = view.container.querySelector('.editor')!;
    expect(editor.lastElementChild?.className).toBe('toast error');

    // A menu opened over the rest closes first.
    fireEvent.click(screen.getByText('ファイル'));
    key({ key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(screen.getAllByRole('dialog')).toHaveLength(2);
  });

  it('File → 終了 saves the pending edit first, then lets the desktop window close', async () => {
    const core = fakeCore();
    const order: string[] = [];
    const postMessage = vi.fn(async (message: unknown) => {
      order.push(`message ${JSON.stringify(message)} after ${core.writes.length} writes`);
      return null;
    });
    (globalThis as { webkit?: unknown }).webkit = { messageHandlers: { vd: { postMessage } } };
    try {
      const store = storeOf(twoArtboards());
      open(store);
      act(() => store.setSelection(['r1']));
      key({ key: 'Delete' });
      fireEvent.click(screen.getByText('ファイル'));
      const quit = screen.getByRole('menuitem', { name: /終了/ });
      expect(quit.textContent).toContain('Ctrl+Q');
      fireEvent.click(quit);
      await settle();
      expect(order).toEqual(['message {"kind":"close"} after 1 writes']);
      expect(JSON.parse(core.writes[0].content).nodes.r1).toBeUndefined();
    } finally {
      delete (globalThis as { webkit?: unknown }).webkit;
    }
  });

  it('opens a page from the preview: selects its artboard', () => {
    fakeCore();
    const store = storeOf(twoArtboards({}, { sequences: [{ id: 'sq1', name: '本', items: [{ artboardIds: ['A', 'B'] }] }] }));
    open(store);
    fireEvent.click(screen.getByText('表示'));
    fireEvent.click(screen.getByRole('menuitem', { name: '並びをプレビュー' }));
    fireEvent.click(screen.getByTitle('B（クリックでこのアートボードへ）'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(store.getState().selectedArtboard).toBe('B');
  });

  it('registers the active editor and its flush while mounted, and saves once more when it goes', async () => {
    const core = fakeCore();
    const store = storeOf(twoArtboards());
    const { view } = open(store);
    expect(getActiveEditor()?.store).toBe(store);
    act(() => void store.execute([{ type: 'deleteNodes', ids: ['rB'] }]));
    await act(() => flushAllEditors());
    expect(core.writes).toHaveLength(1);

    act(() => void store.execute([{ type: 'deleteNodes', ids: ['r1'] }]));
    view.unmount();
    expect(getActiveEditor()).toBeNull();
    await settle();
    expect(core.writes).toHaveLength(2);
    await flushAllEditors();
    expect(core.writes).toHaveLength(2);
  });

  it('goes home after saving, and stays when the save fails', async () => {
    const core = fakeCore();
    const store = storeOf(twoArtboards());
    const { onBack } = open(store);
    act(() => void store.execute([{ type: 'deleteNodes', ids: ['rB'] }]));
    core.failWrites = true;
    fireEvent.click(screen.getByText('← ホーム'));
    await settle();
    expect(onBack).not.toHaveBeenCalled();
    core.failWrites = false;
    fireEvent.click(screen.getByText('← ホーム'));
    await settle();
    expect(onBack).toHaveBeenCalledOnce();
    expect(core.writes).toHaveLength(1);
  });

  it('opens the print dialog for the agent, refusing a second request while it is open', () => {
    fakeCore();
    const shown: PrintDialogProps[] = [];
    registerEditorSlots({
      PrintDialog: (props: PrintDialogProps) => {
        shown.push(props);
        return <div role="dialog" aria-label="印刷" />;
      },
    });
    const store = storeOf(twoArtboards());
    open(store);
    act(() => store.setSelection(['rB']));
    let id = '';
    act(() => void (id = requestPrint({ target: 'all', title: 'チラシ', printer: '' })));
    expect(id).toMatch(/^print-\d+$/);
    expect(shown.at(-1)).toMatchObject({ initialTarget: 'artboard:B', request: { id, title: 'チラシ' } });
    expect(() => requestPrint({ target: 'all', title: '二回目', printer: '' })).toThrow(/印刷ダイアログを開けませんでした/);

    act(() => shown.at(-1)!.onClose());
    expect(screen.queryByRole('dialog')).toBeNull();
    key({ key: 'p', ctrlKey: true });
    expect(shown.at(-1)).toMatchObject({ initialTarget: 'artboard:B', request: undefined });
  });
});
