// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { getDocumentOpener, readyDocumentOpener } from '../document/activeEditor';
import { createDocumentWithArtboard } from '../document/applyCommands';
import '../document/commands/index';
import { setTransportForTests, type Transport } from '../shell/bridge';
import { serializeDocument } from '../document/serializeDocument';
import { storageApi } from '../document/storageApi';
import { AppRoot } from './AppRoot';
import type { EditorScreenProps } from './EditorScreen';
import { createEditorView } from './editorView';
import type { EditorParts } from './loadEditorParts';
import { OPEN_FILE_KEY } from './reopenAfterReload';

const transport: Transport = {
  invoke: async (cmd) => (cmd === 'storage_list' ? [] : cmd === 'storage_dir' ? '' : null),
  ask: async () => false,
  startEvents() {},
};

function FakeEditor({ fileName, store, notice, onBack, onFileNameChange }: EditorScreenProps) {
  return (
    <div>
      <span data-testid="file">{fileName}</span>
      <span data-testid="doc">{store.getState().history.present.name}</span>
      <span data-testid="notice">{notice ?? ''}</span>
      <button onClick={onBack}>back</button>
      <button onClick={() => onFileNameChange('改名.vdraw.json')}>rename</button>
    </div>
  );
}

afterEach(() => {
  cleanup();
  setTransportForTests(null);
  sessionStorage.clear();
});

// A core whose storage holds the given files; reading any other fails as the core does.
function storageOf(files: Record<string, string>): Transport {
  return {
    invoke: async (cmd, args) => {
      if (cmd === 'storage_list') return Object.keys(files).map((fileName) => ({ fileName, modifiedMs: 1 }));
      if (cmd === 'storage_dir') return '';
      if (cmd === 'storage_read' || cmd === 'storage_read_kept' || cmd === 'storage_read_cut') {
        const fileName = (args as { fileName: string }).fileName;
        if (fileName in files) return files[fileName];
        throw '読み込みに失敗しました: No such file or directory';
      }
      return null;
    },
    ask: async () => false,
    startEvents() {},
  };
}

it('opens the editor for the agent with its notice, keeps the screen for the same file and returns home', async () => {
  setTransportForTests(transport);
  render(<AppRoot EditorScreen={FakeEditor} />);
  const opener = getDocumentOpener();
  expect(opener).not.toBeNull();
  const first = createDocumentWithArtboard('doc_1', '一枚目', 100, 100);
  await act(async () => opener!('a.vdraw.json', first, 'Claude が「一枚目」を開きました'));
  expect(screen.getByTestId('notice').textContent).toBe('Claude が「一枚目」を開きました');
  expect(screen.getByTestId('doc').textContent).toBe('一枚目');

  const again = createDocumentWithArtboard('doc_1', '一枚目（新）', 100, 100);
  await act(async () => opener!('a.vdraw.json', again, 'second notice'));
  expect(screen.getByTestId('doc').textContent).toBe('一枚目（新）');
  expect(screen.getByTestId('notice').textContent).toBe('Claude が「一枚目」を開きました');

  fireEvent.click(screen.getByText('back'));
  await screen.findByText('ドキュメントがありません。「新規作成」から始めましょう。');
});

it('draws the card of the document just saved from memory on the way home, reading no file', async () => {
  const calls: string[] = [];
  setTransportForTests({
    invoke: async (cmd, args) => {
      calls.push(`${cmd} ${String((args as { fileName?: string }).fileName ?? '')}`);
      if (cmd === 'storage_list') return [{ fileName: 'a.vdraw.json', modifiedMs: 1, summary: null, stamp: 'S2' }];
      if (cmd === 'storage_write') return 'S2';
      if (cmd === 'storage_read' || cmd === 'storage_read_kept' || cmd === 'storage_read_cut') return serializeDocument(createDocumentWithArtboard('doc_1', 'ファイルの方', 100, 100));
      return cmd === 'storage_dir' ? '' : cmd === 'storage_thumbnails' ? [] : true;
    },
    ask: async () => false,
    startEvents() {},
  });
  render(<AppRoot EditorScreen={FakeEditor} />);
  const doc = createDocumentWithArtboard('doc_1', '保存した版', 100, 100);
  await act(async () => getDocumentOpener()!('a.vdraw.json', doc, ''));
  // The editor's last save before it goes back.
  await storageApi.write('a.vdraw.json', serializeDocument(doc));
  fireEvent.click(screen.getByText('back'));
  await screen.findByText('保存した版');
  expect(calls.filter((call) => call.startsWith('storage_read'))).toEqual([]);
});

it('loads the editor half when readied for a document still being read, and unregisters both when it unmounts', () => {
  setTransportForTests(transport);
  let loads = 0;
  const loadEditor = (): Promise<EditorParts> => {
    loads++;
    return new Promise(() => {});
  };
  const view = render(<AppRoot EditorScreen={FakeEditor} loadEditor={loadEditor} />);
  expect(getDocumentOpener()).not.toBeNull();
  readyDocumentOpener();
  expect(loads).toBe(1);
  view.unmount();
  expect(getDocumentOpener()).toBeNull();
  readyDocumentOpener();
  expect(loads).toBe(1);
});

it('opens a card once the editor half arrives; a failed load is reported and tried again', async () => {
  const text = serializeDocument(createDocumentWithArtboard('doc_1', 'チラシ', 100, 100));
  setTransportForTests({
    invoke: async (cmd) => (cmd === 'storage_list' ? [{ fileName: 'a.vdraw.json', modifiedMs: 1 }] : cmd === 'storage_read' || cmd === 'storage_read_kept' || cmd === 'storage_read_cut' ? text : cmd === 'storage_dir' ? '' : null),
    ask: async () => false,
    startEvents() {},
  });
  let loads = 0;
  const loadEditor = async (): Promise<EditorParts> => {
    if (++loads === 1) throw new Error('チャンクを読めません');
    return { EditorScreen: FakeEditor, createEditorView, prepareDocument: async (doc) => ({ doc }) };
  };
  render(<AppRoot loadEditor={loadEditor} />);
  fireEvent.click(await screen.findByText('チラシ'));
  expect((await screen.findByRole('alert')).textContent).toBe('開けませんでした: チャンクを読めません');
  fireEvent.click(screen.getByText('チラシ'));
  expect((await screen.findByTestId('doc')).textContent).toBe('チラシ');
  expect(loads).toBe(2);
});

describe('a page loaded again in the same window', () => {
  const text = serializeDocument(createDocumentWithArtboard('doc_1', '冊子', 100, 100));

  it('reopens the document that was open from its file, with the notice', async () => {
    setTransportForTests(storageOf({ '冊子.vdraw.json': text }));
    sessionStorage.setItem(OPEN_FILE_KEY, '冊子.vdraw.json');
    render(<AppRoot EditorScreen={FakeEditor} />);
    expect((await screen.findByTestId('doc')).textContent).toBe('冊子');
    expect(screen.getByTestId('file').textContent).toBe('冊子.vdraw.json');
    expect(screen.getByTestId('notice').textContent).toBe('表示が止まったため、読み込み直しました');
    expect(sessionStorage.getItem(OPEN_FILE_KEY)).toBe('冊子.vdraw.json');
  });

  it('shows the home screen with the reason when the file cannot be read, and forgets it', async () => {
    setTransportForTests(storageOf({}));
    sessionStorage.setItem(OPEN_FILE_KEY, '消えた.vdraw.json');
    render(<AppRoot EditorScreen={FakeEditor} />);
    expect((await screen.findByRole('alert')).textContent).toBe('開けませんでした: 読み込みに失敗しました: No such file or directory');
    expect(sessionStorage.getItem(OPEN_FILE_KEY)).toBeNull();
    expect(screen.queryByTestId('doc')).toBeNull();
  });

  it('starts at home when no document was open, and remembers the open file through a rename until home', async () => {
    setTransportForTests(storageOf({ '冊子.vdraw.json': text }));
    render(<AppRoot EditorScreen={FakeEditor} />);
    fireEvent.click(await screen.findByText('冊子'));
    expect((await screen.findByTestId('notice')).textContent).toBe('');
    // The file is remembered by an effect after the editor is drawn, not with the drawing itself.
    await waitFor(() => expect(sessionStorage.getItem(OPEN_FILE_KEY)).toBe('冊子.vdraw.json'));
    fireEvent.click(screen.getByText('rename'));
    expect(sessionStorage.getItem(OPEN_FILE_KEY)).toBe('改名.vdraw.json');
    fireEvent.click(screen.getByText('back'));
    await screen.findByText('冊子');
    await waitFor(() => expect(sessionStorage.getItem(OPEN_FILE_KEY)).toBeNull());
  });
});
