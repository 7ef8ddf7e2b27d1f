// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createDocumentWithArtboard } from '../document/applyCommands';
import '../document/commands/index';
import { LEGACY_PROJECTS_KEY } from '../document/legacyProjects';
import { serializeDocument } from '../document/serializeDocument';
import { setTransportForTests, type Transport } from '../shell/bridge';
import { arrivedCards, startFirstCards } from './homeStart';
import { HomeScreen } from './HomeScreen';
import { NewDocumentDialog } from './NewDocumentDialog';
import { applyTheme, setTheme, storedTheme, THEME_STORAGE_KEY } from './theme';

/** The stand-in core's stamp of a file: it changes with the text. */
const stampOf = (fileName: string, text: string) => `${fileName}:${text.length}:${text.charCodeAt(text.length - 2)}`;

/**
 * A core stand-in holding files in memory; records every call. With `summaries`, the listing
 * summarises each document as the core does; `kept` holds thumbnails by file name and stamp.
 */
function fakeCore(
  files: Record<string, string>,
  answers: { ask?: boolean; summaries?: boolean; kept?: Map<string, { stamp: string; thumbnail: string }>; failures?: Record<string, string> } = {},
) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const kept = answers.kept ?? new Map<string, { stamp: string; thumbnail: string }>();
  const summary = (text: string) => {
    if (!answers.summaries) return null;
    try {
      const doc = JSON.parse(text);
      return { id: doc.id, name: doc.name, artboards: doc.artboardOrder.length };
    } catch {
      return null;
    }
  };
  const transport: Transport = {
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      switch (cmd) {
        case 'storage_list':
          return Object.keys(files).map((fileName, i) => ({
            fileName,
            modifiedMs: 1_700_000_000_000 - i,
            summary: summary(files[fileName]),
            ...(answers.failures ? { failure: answers.failures[fileName] ?? null } : {}),
            stamp: stampOf(fileName, files[fileName]),
          }));
        case 'storage_thumbnails':
          return [...kept].filter(([fileName, t]) => fileName in files && t.stamp === stampOf(fileName, files[fileName])).map(([fileName, t]) => ({ fileName, ...t }));
        case 'storage_put_thumbnail':
          kept.set(String(args.fileName), { stamp: String(args.stamp), thumbnail: String(args.thumbnail) });
          return true;
        case 'storage_read':
        case 'storage_read_kept':
        case 'storage_read_cut':
          if (!(String(args.fileName) in files)) throw `ファイルがありません`;
          return files[String(args.fileName)];
        case 'storage_dir':
          return '/home/user/Documents/Vantrel Draw';
        case 'storage_trash':
          delete files[String(args.fileName)];
          return null;
        case 'storage_create_pieces': {
          const fileName = `${String(args.name)}.vdraw.json`;
          files[fileName] = (args.pieces as string[]).join('');
          return { fileName, stamp: 'S1' };
        }
        default:
          throw `unknown command ${cmd}`;
      }
    },
    async ask() {
      calls.push({ cmd: 'ask', args: {} });
      return answers.ask ?? false;
    },
    startEvents() {},
  };
  setTransportForTests(transport);
  return calls;
}

const docText = (name: string) => serializeDocument(createDocumentWithArtboard('doc_a', name, 100, 80));

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  setTransportForTests(null);
});

describe('new-document dialog', () => {
  it.each([
    ['a blank name', { name: '   ' }],
    ['W below 1', { width: '0.5' }],
    ['W emptied', { width: '' }],
    ['H below 1', { height: '0' }],
  ])('disables 作成 for %s', (_, change) => {
    render(<NewDocumentDialog onCreate={() => {}} onClose={() => {}} />);
    const [w, h] = screen.getAllByRole('spinbutton');
    if ('name' in change) fireEvent.change(screen.getByRole('textbox'), { target: { value: change.name } });
    if ('width' in change) fireEvent.change(w, { target: { value: change.width } });
    if ('height' in change) fireEvent.change(h, { target: { value: change.height } });
    expect((screen.getByText('作成') as HTMLButtonElement).disabled).toBe(true);
  });

  it('passes the trimmed name and fractional sizes as typed', () => {
    const onCreate = vi.fn();
    render(<NewDocumentDialog onCreate={onCreate} onClose={() => {}} />);
    const [w, h] = screen.getAllByRole('spinbutton');
    // The size labels keep their trailing space, as written.
    expect([w, h].map((field) => field.closest('label')!.textContent)).toEqual(['W ', 'H ']);
    fireEvent.change(screen.getByRole('textbox'), { target: { value: '  表紙 ' } });
    fireEvent.change(w, { target: { value: '100.5' } });
    fireEvent.change(h, { target: { value: '1' } });
    fireEvent.click(screen.getByText('作成'));
    expect(onCreate).toHaveBeenCalledWith('表紙', 100.5, 1);
  });

  it('marks the preset whose size is typed and sets the size from a preset', () => {
    render(<NewDocumentDialog onCreate={() => {}} onClose={() => {}} />);
    const active = () => Array.from(document.querySelectorAll('.preset.active'), (el) => el.firstChild?.textContent);
    expect(active()).toEqual(['HD']);
    const [w, h] = screen.getAllByRole('spinbutton') as HTMLInputElement[];
    fireEvent.change(w, { target: { value: '1080' } });
    expect(active()).toEqual(['スクエア']);
    fireEvent.change(h, { target: { value: '1081' } });
    expect(active()).toEqual([]);
    fireEvent.click(screen.getByText('A4 横'));
    expect([w.value, h.value]).toEqual(['3508', '2480']);
  });

  it('closes on the overlay but not on clicks inside', () => {
    const onClose = vi.fn();
    render(<NewDocumentDialog onCreate={() => {}} onClose={onClose} />);
    fireEvent.click(screen.getByRole('dialog'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector('.modal-overlay')!);
    expect(onClose).toHaveBeenCalledOnce();
  });
});

describe('home screen', () => {
  it('shows a card per document, an unreadable one with its error, and the folder', async () => {
    const kept = new Map<string, { stamp: string; thumbnail: string }>();
    const files = { 'ポスター.vdraw.json': docText('ポスター'), 'broken.vdraw.json': '{"nope"' };
    fakeCore(files, { kept });
    render(<HomeScreen onOpen={() => {}} />);
    expect(screen.getByText('読み込み中…')).toBeTruthy();
    await screen.findByText('ポスター');
    expect(screen.getByText('broken.vdraw.json')).toBeTruthy();
    await waitFor(() => expect(document.querySelector('.doc-open.broken .doc-meta')!.textContent).toMatch(/^開けません: /));
    expect(document.querySelector('.doc-open:not(.broken) .doc-meta')!.textContent).toBe(new Date(1_700_000_000_000).toLocaleString('ja-JP'));
    const image = document.querySelector('img.doc-thumbnail') as HTMLImageElement;
    expect(image.getAttribute('src')).toMatch(/^data:image\/svg\+xml;charset=utf-8,%3Csvg/);
    expect(document.querySelector('.doc-grid svg')).toBeNull();
    await screen.findByText('保存場所: /home/user/Documents/Vantrel Draw');
    // The drawn thumbnail went to the core under the stamp of the file it was drawn from; the broken file has none.
    expect([...kept]).toEqual([['ポスター.vdraw.json', { stamp: stampOf('ポスター.vdraw.json', files['ポスター.vdraw.json']), thumbnail: image.getAttribute('src') }]]);
  });

  it('shows a file the core found cannot be opened as its broken card from the core\'s answer, without reading it', async () => {
    const files = { 'ポスター.vdraw.json': docText('ポスター'), 'x.vdraw.json': '\0'.repeat(64), 'y.vdraw.json': '{"a":"' + '\0'.repeat(64) };
    const failures = { 'x.vdraw.json': 'JSON として読み込めません', 'y.vdraw.json': '文書が大きすぎます: 1073741825 バイト' };
    const calls = fakeCore(files, { summaries: true, failures });
    render(<HomeScreen onOpen={() => {}} />);
    await screen.findByText('ポスター');
    const metaOf = (fileName: string) => screen.getByText(fileName).closest('button')!.querySelector('.doc-meta')!.textContent;
    expect(metaOf('x.vdraw.json')).toBe('開けません: JSON として読み込めません');
    expect(metaOf('y.vdraw.json')).toBe('開けません: 文書が大きすぎます: 1073741825 バイト');
    expect(screen.getByText('x.vdraw.json').closest('button')!.className).toBe('doc-open broken');
    // The good document is drawn; the broken ones are never asked for.
    await waitFor(() => expect(calls.some((c) => c.cmd === 'storage_put_thumbnail')).toBe(true));
    expect(calls.filter((c) => c.cmd.startsWith('storage_read')).map((c) => c.args.fileName)).toEqual(['ポスター.vdraw.json']);
  });

  it('shows summarised documents with kept thumbnails without reading them, and reads only the one opened', async () => {
    const files = { 'ポスター.vdraw.json': docText('ポスター'), 'チラシ.vdraw.json': docText('チラシ') };
    const kept = new Map([
      ['ポスター.vdraw.json', { stamp: stampOf('ポスター.vdraw.json', files['ポスター.vdraw.json']), thumbnail: 'data:image/png;base64,UE9TVEVS' }],
      // Drawn from an older version of the file: not shown.
      ['チラシ.vdraw.json', { stamp: 'old', thumbnail: 'data:image/png;base64,T0xE' }],
    ]);
    const calls = fakeCore(files, { summaries: true, kept });
    const onOpen = vi.fn();
    render(<HomeScreen onOpen={onOpen} />);
    const card = (await screen.findByText('ポスター')).closest('button')!;
    expect(card.querySelector('img')!.getAttribute('src')).toBe('data:image/png;base64,UE9TVEVS');
    expect(calls.some((c) => c.cmd.startsWith('storage_read') && c.args.fileName === 'ポスター.vdraw.json')).toBe(false);
    // Only the document whose thumbnail is stale is read, in the background, and its card redrawn.
    await waitFor(() => expect(kept.get('チラシ.vdraw.json')!.thumbnail).toMatch(/^data:image\/svg\+xml/));
    const reads = () => calls.filter((c) => c.cmd.startsWith('storage_read')).map((c) => c.args.fileName);
    expect(reads()).toEqual(['チラシ.vdraw.json']);
    await waitFor(() =>
      expect(screen.getByText('チラシ').closest('button')!.querySelector('img')!.getAttribute('src')).toBe(kept.get('チラシ.vdraw.json')!.thumbnail),
    );

    fireEvent.click(card);
    await waitFor(() => expect(onOpen).toHaveBeenCalledOnce());
    expect(reads()).toEqual(['チラシ.vdraw.json', 'ポスター.vdraw.json']);
    expect(onOpen.mock.calls[0][0]).toBe('ポスター.vdraw.json');
    expect(onOpen.mock.calls[0][1].name).toBe('ポスター');
  });

  it('shows a first list that came before it mounted in its first render, listing once and still drawing the stale card', async () => {
    const files = { 'ポスター.vdraw.json': docText('ポスター'), 'チラシ.vdraw.json': docText('チラシ') };
    const kept = new Map([
      ['ポスター.vdraw.json', { stamp: stampOf('ポスター.vdraw.json', files['ポスター.vdraw.json']), thumbnail: 'data:image/png;base64,UE9TVEVS' }],
      ['チラシ.vdraw.json', { stamp: 'old', thumbnail: 'data:image/png;base64,T0xE' }],
    ]);
    const calls = fakeCore(files, { summaries: true, kept });
    startFirstCards();
    await waitFor(() => expect(arrivedCards()).not.toBeNull());
    render(<HomeScreen onOpen={vi.fn()} />);
    // No await since the render: the grid is there, without the loading note.
    expect(screen.getByText('ポスター').closest('button')!.querySelector('img')!.getAttribute('src')).toBe('data:image/png;base64,UE9TVEVS');
    expect(screen.queryByText('読み込み中…')).toBeNull();
    await waitFor(() => expect(kept.get('チラシ.vdraw.json')!.thumbnail).toMatch(/^data:image\/svg\+xml/));
    expect(calls.filter((c) => c.cmd === 'storage_list')).toHaveLength(1);
    // Taken by this screen: the next one lists again.
    expect(arrivedCards()).toBeNull();
  });

  it('reports a card whose file can no longer be read when it is opened', async () => {
    const files: Record<string, string> = { 'a.vdraw.json': docText('A') };
    const kept = new Map([['a.vdraw.json', { stamp: stampOf('a.vdraw.json', files['a.vdraw.json']), thumbnail: 'data:image/png;base64,QQ==' }]]);
    fakeCore(files, { summaries: true, kept });
    const onOpen = vi.fn();
    render(<HomeScreen onOpen={onOpen} />);
    const card = await screen.findByText('A');
    files['a.vdraw.json'] = '{"version": 1';
    fireEvent.click(card);
    expect((await screen.findByRole('alert')).textContent).toMatch(/^開けませんでした: /);
    expect(onOpen).not.toHaveBeenCalled();
  });

  it('shows the empty note when there are no documents', async () => {
    fakeCore({});
    render(<HomeScreen onOpen={() => {}} />);
    await screen.findByText('ドキュメントがありません。「新規作成」から始めましょう。');
  });

  it('keeps a document when the delete question is answered no, and trashes it on yes', async () => {
    const files = { 'broken.vdraw.json': '{' };
    const calls = fakeCore(files, { ask: false });
    render(<HomeScreen onOpen={() => {}} />);
    await screen.findByText('broken.vdraw.json');
    fireEvent.click(screen.getByTitle('削除'));
    await waitFor(() => expect(calls.some((c) => c.cmd === 'ask')).toBe(true));
    expect(calls.some((c) => c.cmd === 'storage_trash')).toBe(false);
    expect(screen.getByText('broken.vdraw.json')).toBeTruthy();

    fakeCore(files, { ask: true });
    fireEvent.click(screen.getByTitle('削除'));
    await screen.findByText('ドキュメントがありません。「新規作成」から始めましょう。');
    expect(files).toEqual({});
  });

  it('creates a document and opens it as built; a failed create keeps the dialog with the error', async () => {
    const files: Record<string, string> = {};
    fakeCore(files);
    const onOpen = vi.fn();
    render(<HomeScreen onOpen={onOpen} />);
    await screen.findByText('ドキュメントがありません。「新規作成」から始めましょう。');
    fireEvent.click(screen.getByText('＋ 新規作成'));
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'チラシ' } });
    await act(async () => fireEvent.click(screen.getByText('作成')));
    expect(onOpen).toHaveBeenCalledOnce();
    const [fileName, doc] = onOpen.mock.calls[0];
    expect(fileName).toBe('チラシ.vdraw.json');
    expect(doc.name).toBe('チラシ');
    expect(JSON.parse(files['チラシ.vdraw.json']).id).toBe(doc.id);

    cleanup();
    const transport: Transport = {
      invoke: async (cmd) => (cmd === 'storage_list' ? [] : cmd === 'storage_dir' ? '' : Promise.reject('ディスクがいっぱいです')),
      ask: async () => false,
      startEvents() {},
    };
    setTransportForTests(transport);
    render(<HomeScreen onOpen={onOpen} />);
    fireEvent.click(screen.getByText('＋ 新規作成'));
    await act(async () => fireEvent.click(screen.getByText('作成')));
    expect(screen.getByRole('alert').textContent).toBe('作成できませんでした: ディスクがいっぱいです');
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('creates one document for two quick clicks on 作成', async () => {
    const files: Record<string, string> = {};
    const calls = fakeCore(files);
    const onOpen = vi.fn();
    render(<HomeScreen onOpen={onOpen} />);
    await screen.findByText('ドキュメントがありません。「新規作成」から始めましょう。');
    fireEvent.click(screen.getByText('＋ 新規作成'));
    const create = screen.getByText('作成');
    await act(async () => {
      fireEvent.click(create);
      fireEvent.click(create);
    });
    expect(calls.filter((c) => c.cmd === 'storage_create_pieces')).toHaveLength(1);
    expect(Object.keys(files)).toEqual(['無題.vdraw.json']);
    expect(onOpen).toHaveBeenCalledOnce();
  });

  // A paper preset's size, chosen or typed, prints as that paper; other sizes get no print settings.
  it.each([
    ['the chosen "A4 縦"', { preset: /A4 縦/ }, [2480, 3508], true],
    ['"A4 横" typed', { width: '3508', height: '2480' }, [3508, 2480], true],
    ['the chosen "HD"', { preset: /^HD/ }, [1920, 1080], false],
    ['a size one unit off A4', { width: '2480', height: '3507' }, [2480, 3507], false],
  ])('gives a document made from %s the matching print settings', async (_label, input: { preset?: RegExp; width?: string; height?: string }, size, paper) => {
    const files: Record<string, string> = {};
    fakeCore(files);
    render(<HomeScreen onOpen={vi.fn()} />);
    await screen.findByText('ドキュメントがありません。「新規作成」から始めましょう。');
    fireEvent.click(screen.getByText('＋ 新規作成'));
    if (input.preset) fireEvent.click(screen.getByRole('button', { name: input.preset }));
    const [w, h] = screen.getAllByRole('spinbutton');
    if (input.width) fireEvent.change(w, { target: { value: input.width } });
    if (input.height) fireEvent.change(h, { target: { value: input.height } });
    await act(async () => fireEvent.click(screen.getByText('作成')));
    const stored = JSON.parse(files['無題.vdraw.json']);
    const board = stored.artboards[stored.artboardOrder[0]];
    expect([board.width, board.height]).toEqual(size);
    expect(board.print).toEqual(paper ? { mmPerUnit: 25.4 / 300, bleedMm: 0, safeMm: 0 } : undefined);
  });

  it('shows a failure while opening on the error line', async () => {
    fakeCore({ 'a.vdraw.json': docText('A') });
    render(<HomeScreen onOpen={() => Promise.reject(new Error('フォントを読めません'))} />);
    fireEvent.click(await screen.findByText('A'));
    expect((await screen.findByRole('alert')).textContent).toBe('開けませんでした: フォントを読めません');
  });

  it('lists the previous version\'s projects with their counts', async () => {
    fakeCore({});
    localStorage.setItem(
      LEGACY_PROJECTS_KEY,
      JSON.stringify([
        { id: 'p1', name: '旧ポスター', paperData: '<svg><path d="M0 0"/><path/><pathx/></svg>', artboards: [{ id: 'a', name: 'A', x: 0, y: 0, width: 10, height: 10 }] },
        { broken: true },
      ]),
    );
    render(<HomeScreen onOpen={() => {}} />);
    await screen.findByText('旧ポスター');
    expect(screen.getByText('アートボード 1・図形 2')).toBeTruthy();
    expect(screen.getByText('1 件は形式が読めないため取り込めません')).toBeTruthy();
    expect(screen.getByText('取り込む')).toBeTruthy();
  });
});

describe('theme', () => {
  it.each([
    [null, 'dark'],
    ['light', 'light'],
    ['system', 'system'],
    ['sepia', 'dark'],
  ])('reads the stored value %s as %s', (stored, expected) => {
    if (stored !== null) localStorage.setItem(THEME_STORAGE_KEY, stored);
    expect(storedTheme()).toBe(expected);
    applyTheme();
    expect(document.documentElement.dataset.theme).toBe(expected);
  });

  it('stores and applies a chosen theme at once, ignoring unknown values', async () => {
    fakeCore({});
    render(<HomeScreen onOpen={() => {}} />);
    fireEvent.change(screen.getByLabelText('画面の明るさ'), { target: { value: 'light' } });
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe('light');
    expect(document.documentElement.dataset.theme).toBe('light');
    setTheme('sepia');
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe('light');
    expect(screen.getByRole('option', { name: '画面：OSに合わせる' })).toBeTruthy();
  });
});
