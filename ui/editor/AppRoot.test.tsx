// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { getDocumentOpener } from '../document/activeEditor';
import { createDocumentWithArtboard } from '../document/applyCommands';
import '../document/commands/index';
import { setTransportForTests, type Transport } from '../shell/bridge';
import { serializeDocument } from '../document/serializeDocument';
import { AppRoot } from './AppRoot';
import type { EditorScreenProps } from './EditorScreen';
import { createEditorView } from './editorView';
import type { EditorParts } from './loadEditorParts';

const transport: Transport = {
  invoke: async (cmd) => (cmd === 'storage_list' ? [] : cmd === 'storage_dir' ? '' : null),
  ask: async () => false,
  startEvents() {},
};

function FakeEditor({ fileName, store, notice, onBack }: EditorScreenProps) {
  return (
    <div>
      <span data-testid="file">{fileName}</span>
      <span data-testid="doc">{store.getState().history.present.name}</span>
      <span data-testid="notice">{notice ?? ''}</span>
      <button onClick={onBack}>back</button>
    </div>
  );
}

afterEach(() => {
  cleanup();
  setTransportForTests(null);
});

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

it('unregisters the opener when it unmounts', () => {
  setTransportForTests(transport);
  const view = render(<AppRoot EditorScreen={FakeEditor} />);
  expect(getDocumentOpener()).not.toBeNull();
  view.unmount();
  expect(getDocumentOpener()).toBeNull();
});

it('opens a card once the editor half arrives; a failed load is reported and tried again', async () => {
  const text = serializeDocument(createDocumentWithArtboard('doc_1', 'チラシ', 100, 100));
  setTransportForTests({
    invoke: async (cmd) => (cmd === 'storage_list' ? [{ fileName: 'a.vdraw.json', modifiedMs: 1 }] : cmd === 'storage_read' ? text : cmd === 'storage_dir' ? '' : null),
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
