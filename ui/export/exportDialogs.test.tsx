// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Document } from '../document/model';
import { artboard, layer, makeDocument, rect } from '../document/testFixtures';
import { setTransportForTests } from '../shell/bridge';
import { ExportDialog } from './ExportDialog';
import { ExportFoldersPanel } from './ExportFoldersPanel';
import type { PrinterInfo } from './printApi';
import { choiceLabel, printerStatusLine } from './printLabels';
import { PrintDialog } from './PrintDialog';
import { listPrintRequests, requestPrint, setPrintDialogOpener, type PrintRequestInput } from './printRequests';
import { parseTargetValue, printRequestTargetValue } from './targetValues';

type Transport = NonNullable<Parameters<typeof setTransportForTests>[0]>;
type Handler = (args: Record<string, unknown>) => unknown;

/** A core stand-in answering from `handlers`; records every call. */
function fakeCore(handlers: Record<string, Handler>) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const transport: Transport = {
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      const handler = handlers[cmd];
      if (!handler) throw `unknown command ${cmd}`;
      return handler(args);
    },
    async ask() {
      return false;
    },
    startEvents() {},
  };
  setTransportForTests(transport);
  return calls;
}

const PRINT = { mmPerUnit: 0.5, bleedMm: 3, safeMm: 0 };

/** `count` artboards a1…aN of 212 × 308 units (a 100 × 148 mm trim with 3 mm bleed), a reference board and a sequence. */
function doc(count: number, extra: Partial<Document> = {}): Document {
  const boards = Array.from({ length: count }, (_, i) => artboard(`a${i + 1}`, [`l${i + 1}`], { name: `面${i + 1}`, width: 212, height: 308, print: PRINT }));
  const nodes = boards.flatMap((board, i) => [layer(`l${i + 1}`, board.id, [`r${i + 1}`]), rect(`r${i + 1}`, `l${i + 1}`)]);
  return makeDocument([...boards, artboard('ref', [], { name: '資料', kind: 'reference' })], nodes, {
    name: 'チラシ',
    sequences: [{ id: 's1', name: '本編', items: boards.map((b) => ({ artboardIds: [b.id] })) }],
    ...extra,
  });
}

function printer(extra: Partial<PrinterInfo> = {}): PrinterInfo {
  return {
    name: 'Office',
    isDefault: true,
    state: 'idle',
    acceptingJobs: true,
    stateReasons: [],
    options: [
      { key: 'Duplex', label: 'Two-sided', choices: ['None', 'DuplexNoTumble'], default: 'None' },
      { key: 'PageSize', label: 'Media Size', choices: ['A4', 'A5', 'Postcard'], default: 'A4' },
      { key: 'Resolution', label: 'Resolution', choices: ['300dpi', '600dpi'], default: null },
    ],
    ...extra,
  };
}

const preview = (label: string) => screen.getByLabelText(label).textContent ?? '';
const noop = () => {};

afterEach(() => {
  cleanup();
  setTransportForTests(null);
  setPrintDialogOpener(null);
});

describe('export dialog', () => {
  function openExport(document: Document, initialTarget = 'artboard:a1', extra: { initialFormat?: 'pdf' } = {}) {
    const props = { onClose: vi.fn(), onDone: vi.fn(), onError: vi.fn() };
    render(<ExportDialog document={document} initialTarget={initialTarget} {...extra} {...props} />);
    return props;
  }

  it.each([
    ['a cancelled system dialog', () => [], null, null],
    ['one path', () => ['/out/チラシ.png'], '書き出しました: /out/チラシ.png', null],
    ['several paths', () => ['/out/a.png', '/out/b.png'], '2 個のファイルを書き出しました', null],
    ['a failure', () => Promise.reject('書き込めません'), null, '書き出せませんでした: 書き込めません'],
  ])('after %s', async (_, answer, done, error) => {
    const calls = fakeCore({ export_with_dialog: answer });
    const props = openExport(doc(2));
    fireEvent.click(screen.getByRole('button', { name: '書き出す…' }));
    await waitFor(() => expect(screen.getByRole('button', { name: '書き出す…' })).toHaveProperty('disabled', false));
    expect(calls.map((c) => c.cmd)).toEqual(['cmyk_profile_check', 'export_with_dialog']);
    expect(props.onDone.mock.calls).toEqual(done === null ? [] : [[done]]);
    expect(props.onError.mock.calls).toEqual(error === null ? [] : [[error]]);
    // Only a written export closes the dialog; a cancelled picker or a failure leaves it for another try.
    expect(props.onClose).toHaveBeenCalledTimes(done === null ? 0 : 1);
  });

  it('sends the chosen size, range and name, and keeps a typed width across formats', async () => {
    const calls = fakeCore({ export_with_dialog: () => ['/x'] });
    openExport(doc(2));
    fireEvent.click(screen.getByRole('button', { name: '2x' }));
    expect(preview('書き出す内容')).toBe('チラシ.png（424×616px）');
    fireEvent.change(screen.getByLabelText('幅 px'), { target: { value: '1000' } });
    fireEvent.change(screen.getByLabelText('範囲'), { target: { value: 'all' } });
    fireEvent.change(screen.getByLabelText('ファイル名'), { target: { value: 'a/b' } });
    expect(preview('書き出す内容')).toBe('a-b-1.png（1000×1453px）\na-b-2.png（1000×1453px）');

    fireEvent.click(screen.getByRole('button', { name: 'SVG' }));
    expect(screen.queryByLabelText('幅 px')).toBeNull();
    expect(preview('書き出す内容')).toBe('a-b-1.svg（212×308px）\na-b-2.svg（212×308px）');
    fireEvent.click(screen.getByRole('button', { name: 'PNG' }));
    expect((screen.getByLabelText('幅 px') as HTMLInputElement).value).toBe('1000');

    fireEvent.change(screen.getByLabelText('幅 px'), { target: { value: '-5' } });
    expect(screen.getByRole('button', { name: '1x' }).className).toBe('active');
    fireEvent.click(screen.getByRole('button', { name: '3x' }));
    fireEvent.click(screen.getByRole('button', { name: '書き出す…' }));
    await waitFor(() => expect(calls).toHaveLength(2));
    const items = calls[1].args.items as { fileName: string; scale: number; width: number }[];
    expect(items.map(({ fileName, scale, width }) => ({ fileName, scale, width }))).toEqual([
      { fileName: 'a-b-1.png', scale: 3, width: 636 },
      { fileName: 'a-b-2.png', scale: 3, width: 636 },
    ]);
  });

  const activeColour = () => within(screen.getByRole('group', { name: '色' })).getByRole('button', { pressed: true }).textContent;

  it('shows the colour mode the builder picks until one is chosen', async () => {
    fakeCore({ cmyk_profile_check: () => null });
    openExport(doc(2), 'sequence:s1', { initialFormat: 'pdf' });
    const active = activeColour;
    await waitFor(() => expect(active()).toBe('CMYK（印刷）'));
    expect(preview('書き出す内容')).toBe('チラシ.pdf（2 ページ・CMYK・106×154mm）');
    fireEvent.click(screen.getByRole('button', { name: 'RGB（画面）' }));
    expect(active()).toBe('RGB（画面）');
    expect(preview('書き出す内容')).toContain('・RGB・');
    expect(screen.getByRole('option', { name: '並び: 本編（2 ページ、1 つの PDF）' })).toBeTruthy();
    expect(screen.getByRole('option', { name: 'すべてのアートボード（1 つの PDF）' })).toBeTruthy();
  });

  it('without the CMYK profile defaults to RGB, and choosing CMYK says why before anything is written', async () => {
    const missing = 'CMYK に変換するためのプロファイル JapanColor2001Coated.icc が見つかりません。';
    let installed = false;
    const calls = fakeCore({
      cmyk_profile_check: () => (installed ? null : Promise.reject(missing)),
      export_with_dialog: () => ['/out/チラシ.pdf'],
    });
    openExport(doc(2), 'sequence:s1', { initialFormat: 'pdf' });
    await waitFor(() => expect(calls.map((c) => c.cmd)).toEqual(['cmyk_profile_check']));
    expect(activeColour()).toBe('RGB（画面）');
    expect(screen.queryByRole('alert')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'CMYK（印刷）' }));
    expect((await screen.findByRole('alert')).textContent).toBe(missing);
    const write = screen.getByRole('button', { name: '書き出す…' }) as HTMLButtonElement;
    expect(write.disabled).toBe(true);
    fireEvent.click(write);
    fireEvent.click(screen.getByRole('button', { name: 'PNG' }));
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'PDF' }));
    expect(screen.getByRole('alert').textContent).toBe(missing);

    // Once the profile is put in place, choosing CMYK again finds it.
    installed = true;
    fireEvent.click(screen.getByRole('button', { name: 'CMYK（印刷）' }));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
    fireEvent.click(screen.getByRole('button', { name: '書き出す…' }));
    await waitFor(() => expect(calls.map((c) => c.cmd)).toContain('export_with_dialog'));
    const written = calls.find((c) => c.cmd === 'export_with_dialog')!.args.items as { pdf: { colorMode: string } }[];
    expect(written[0].pdf.colorMode).toBe('cmyk');
  });

  it.each([
    ['one exportable artboard offers no "all"', doc(1), 'artboard:a1', ['面1', '並び: 本編（1 ページ、別々のファイル）'], 'チラシ.png（212×308px）'],
    [
      'reference boards only leave the sequences, and the preview tells why nothing is written',
      makeDocument([artboard('ref', [], { name: '資料', kind: 'reference' })], [], { sequences: [{ id: 's', name: '素材', items: [{ artboardIds: ['ref'] }] }] }),
      'all',
      ['並び: 素材（1 ページ、別々のファイル）'],
      '書き出せるアートボードがありません',
    ],
  ])('%s', (_, document, target, options, shown) => {
    fakeCore({});
    openExport(document, target);
    expect(within(screen.getByLabelText('範囲')).getAllByRole('option').map((o) => o.textContent)).toEqual(options);
    expect(preview('書き出す内容')).toBe(shown);
  });
});

describe('print dialog', () => {
  function openPrint(document: Document, printers: () => unknown, request?: PrintRequestInput, submit: Handler = () => '42') {
    const calls = fakeCore({ printers_list: printers, print_submit: submit });
    let id: string | undefined;
    if (request) {
      setPrintDialogOpener(() => true);
      id = requestPrint(request);
    }
    const props = { onClose: vi.fn(), onDone: vi.fn(), onError: vi.fn() };
    const view = render(<PrintDialog document={document} initialTarget="artboard:a1" request={request && id ? { ...request, id } : undefined} {...props} />);
    return { calls, props, id, view };
  }
  const printButton = () => screen.getByRole('button', { name: '印刷' }) as HTMLButtonElement;

  it.each([
    ['0', 1],
    ['2.7', 2],
    ['abc', 1],
  ])('copies typed as %j print %i', async (typed, copies) => {
    const { calls, props } = openPrint(doc(2), () => [printer()]);
    await screen.findByRole('option', { name: 'Office（既定）' });
    const field = screen.getByLabelText('部数');
    fireEvent.change(field, { target: { value: typed } });
    expect(preview('印刷する内容')).toBe(`1 ページ・仕上がり 100×148mm・${copies} 部`);
    fireEvent.blur(field);
    expect((field as HTMLInputElement).value).toBe(String(copies));
    fireEvent.click(printButton());
    await waitFor(() => expect(props.onClose).toHaveBeenCalled());
    const submitted = calls.find((c) => c.cmd === 'print_submit')!.args;
    expect(submitted.settings).toEqual({ printer: 'Office', copies, options: { Duplex: 'None', PageSize: 'A4' }, fitToPage: true });
    expect(submitted.title).toBe('チラシ');
    expect(props.onDone).toHaveBeenCalledWith('プリンターに送りました（Office・受付番号 42）');
  });

  it('shows 12 of 15 pages as images of their SVG and counts the rest', async () => {
    openPrint(doc(15), () => [printer()]);
    fireEvent.change(screen.getByLabelText('範囲'), { target: { value: 'sequence:s1' } });
    const thumbs = screen.getByLabelText('ページ');
    const images = within(thumbs).getAllByRole('img') as HTMLImageElement[];
    expect(images).toHaveLength(12);
    expect(images.every((img) => img.src.startsWith('data:image/svg+xml;charset=utf-8,'))).toBe(true);
    expect(thumbs.querySelector('svg')).toBeNull();
    expect(within(thumbs).getByText('ほか 3 ページ')).toBeTruthy();
    expect(within(thumbs).getByText('p12')).toBeTruthy();
    expect((images[0].parentElement as HTMLElement).style.width).toBe(`${(120 * 106) / 154}px`);
    await screen.findByRole('option', { name: 'Office（既定）' });
  });

  it.each([
    ['1-2,4', '5 ページ・仕上がり 100×148mm（うち 3 ページを刷る）・1 部', false],
    ['4-2', 'ページの範囲 "4-2" が正しくありません（1〜5、例: 1-2,4）', true],
  ])('page ranges %j', async (ranges, shown, disabled) => {
    openPrint(doc(5), () => [printer()]);
    fireEvent.change(screen.getByLabelText('範囲'), { target: { value: 'all' } });
    await screen.findByRole('option', { name: 'Office（既定）' });
    fireEvent.change(screen.getByLabelText('ページ（空ならすべて）'), { target: { value: ranges } });
    expect(preview('印刷する内容')).toBe(shown);
    expect(printButton().disabled).toBe(disabled);
  });

  it.each([
    ['loading', () => new Promise(noop), 'プリンターを調べています…'],
    ['no printers', () => [], 'プリンターがありません（デスクトップのプリンターの設定か CUPS の画面 http://localhost:631 で追加してください）'],
    ['a listing failure', () => Promise.reject('lpstat が見つかりません'), 'lpstat が見つかりません'],
    ['a stopped printer', () => [printer({ state: 'stopped' })], '1 ページ・仕上がり 100×148mm・1 部\nプリンターが止まっています（デスクトップのプリンターの設定か CUPS の画面 http://localhost:631 で再開してください）'],
    ['reasons', () => [printer({ stateReasons: ['media-empty-error', 'toner-low'] })], '1 ページ・仕上がり 100×148mm・1 部\nプリンターの状態: 用紙がありません、toner-low'],
  ])('with %s the preview says so', async (_, printers, shown) => {
    openPrint(doc(1), printers);
    await waitFor(() => expect(preview('印刷する内容')).toBe(shown));
    expect(printButton().disabled).toBe(!shown.startsWith('1 ページ'));
  });

  it('labels and orders the options, and prints with crop marks on a larger paper at actual size', async () => {
    const { calls } = openPrint(doc(1), () => [printer()]);
    await screen.findByRole('option', { name: 'Office（既定）' });
    const labels = [...document.querySelectorAll('.print-settings .modal-field')].map((f) => f.firstChild?.textContent);
    expect(labels).toEqual(['範囲', 'プリンター', '用紙', '両面', 'Resolution', '部数', 'ページ（空ならすべて）']);
    const paper = screen.getByLabelText('用紙') as HTMLSelectElement;
    expect([...paper.options].map((o) => o.textContent)).toEqual(['Postcard フチなし仕上げ（A4 に刷って切る）', 'A4', 'A5', 'Postcard']);
    expect([...(screen.getByLabelText('Resolution') as HTMLSelectElement).options].map((o) => o.textContent)).toEqual(['（プリンターに任せる）', '300dpi', '600dpi']);

    fireEvent.change(paper, { target: { value: 'cut' } });
    expect(screen.queryByLabelText('塗り足しごと刷る（フチなしの用紙向け）')).toBeNull();
    expect(preview('印刷する内容')).toBe('1 ページ・原寸でトンボ付き（切って 仕上がり 100×148mm）・1 部');
    fireEvent.click(printButton());
    await waitFor(() => expect(calls.some((c) => c.cmd === 'print_submit')).toBe(true));
    const submitted = calls.find((c) => c.cmd === 'print_submit')!.args as { spec: { cropMarks: boolean; cropToTrim: boolean }; settings: unknown };
    expect(submitted.settings).toEqual({ printer: 'Office', copies: 1, options: { Duplex: 'None', PageSize: 'A4' }, fitToPage: false });
    expect([submitted.spec.cropMarks, submitted.spec.cropToTrim]).toEqual([true, false]);
  });

  it('refuses crop marks when no paper is large enough', async () => {
    openPrint(doc(1), () => [printer({ options: [{ key: 'PageSize', label: 'Media', choices: ['A6', 'Postcard'], default: 'A6' }] })], {
      target: 'a1',
      title: '依頼',
      printer: 'Office',
      finish: 'marks',
    });
    await waitFor(() => expect(preview('印刷する内容')).toBe('このページを刷って切れる大きい用紙が、このプリンターにありません'));
    expect(screen.getByText('原寸で刷り、四隅のトンボ（切る位置の印）に合わせて切ると仕上がりの大きさになります。端まで絵があるページは塗り足し（印刷の設定）を付けておくと、少しずれて切っても白が出ません。')).toBeTruthy();
  });

  it('serves an agent request: its printer, options and pages, "Claude が選んだページ", and one report', async () => {
    const printers = [printer(), printer({ name: 'Photo', isDefault: false })];
    const request: PrintRequestInput = { target: ['a1', 'a2', 'a3'], title: '依頼', printer: 'Photo', copies: 2, options: { Duplex: 'DuplexNoTumble' }, pageRanges: '1-2' };
    const { calls, props, id } = openPrint(doc(3), () => printers, request);
    expect(screen.getByText('Claude が印刷を頼んでいます。設定を確かめて「印刷」を押すと刷ります。')).toBeTruthy();
    await waitFor(() => expect((screen.getByLabelText('プリンター') as HTMLSelectElement).value).toBe('Photo'));
    expect((screen.getByLabelText('両面') as HTMLSelectElement).value).toBe('DuplexNoTumble');
    expect(preview('印刷する内容')).toBe('3 ページ・仕上がり 100×148mm（うち 2 ページを刷る）・2 部');
    const range = screen.getByLabelText('範囲') as HTMLSelectElement;
    expect(range.value).toBe('custom');
    expect(range.options[0].textContent).toBe('Claude が選んだページ');

    fireEvent.change(screen.getByLabelText('プリンター'), { target: { value: 'Office' } });
    expect((screen.getByLabelText('両面') as HTMLSelectElement).value).toBe('None');
    fireEvent.click(printButton());
    await waitFor(() => expect(props.onClose).toHaveBeenCalledTimes(1));
    const submitted = calls.find((c) => c.cmd === 'print_submit')!.args as { spec: { pages: unknown[] }; title: string; settings: { pageRanges: string } };
    expect([submitted.spec.pages.length, submitted.title, submitted.settings.pageRanges]).toEqual([3, '依頼', '1-2']);
    expect(listPrintRequests().find((s) => s.id === id)).toEqual({ id, status: 'printed', jobId: '42' });

    // A later close reports nothing more.
    fireEvent.click(screen.getByRole('button', { name: 'キャンセル' }));
    expect(listPrintRequests().find((s) => s.id === id)).toEqual({ id, status: 'printed', jobId: '42' });

    fireEvent.change(range, { target: { value: 'artboard:a2' } });
    expect([...range.options].map((o) => o.value)).not.toContain('custom');
  });

  it.each([
    ['a click outside', () => fireEvent.click(document.querySelector('.modal-overlay')!)],
    ['キャンセル', () => fireEvent.click(screen.getByRole('button', { name: 'キャンセル' }))],
  ])('%s cancels the agent request once and a failed print keeps the dialog', async (_, close) => {
    const { props, id } = openPrint(doc(1), () => [printer()], { target: 'a1', title: 't', printer: 'Office' }, () => Promise.reject('lp が失敗しました'));
    await screen.findByRole('option', { name: 'Office（既定）' });
    fireEvent.click(printButton());
    await waitFor(() => expect(props.onError).toHaveBeenCalledWith('印刷できませんでした: lp が失敗しました'));
    expect(props.onClose).not.toHaveBeenCalled();
    expect(listPrintRequests().find((s) => s.id === id)?.status).toBe('waiting');
    fireEvent.click(screen.getByRole('dialog'));
    expect(props.onClose).not.toHaveBeenCalled();
    act(close);
    act(close);
    expect(listPrintRequests().find((s) => s.id === id)).toEqual({ id, status: 'cancelled' });
    expect(props.onClose).toHaveBeenCalledTimes(2);
  });
});

describe('allowed-folders panel', () => {
  it('lists, removes and adds folders, listing again after each change and showing failures', async () => {
    const folders = [
      { path: '/home/u/exports', isDefault: true },
      { path: '/home/u/Desktop', isDefault: false },
    ];
    let failAdd = false;
    const calls = fakeCore({
      export_folders_list: () => folders.map((f) => ({ ...f })),
      export_folders_remove: ({ path }) => {
        folders.splice(folders.findIndex((f) => f.path === path), 1);
        return null;
      },
      export_folders_add: () => {
        if (failAdd) throw 'フォルダを追加できません';
        folders.push({ path: '/mnt/share', isDefault: false });
        return '/mnt/share';
      },
    });
    render(<ExportFoldersPanel />);
    const row = (await screen.findByText('/home/u/Desktop')).closest('.folder-row') as HTMLElement;
    expect(within(screen.getByText('/home/u/exports').closest('.folder-row') as HTMLElement).getByText('既定')).toBeTruthy();
    expect(screen.getAllByRole('button', { name: '外す' })).toHaveLength(1);

    fireEvent.click(within(row).getByRole('button', { name: '外す' }));
    await waitFor(() => expect(screen.queryByText('/home/u/Desktop')).toBeNull());
    expect(calls.filter((c) => c.cmd === 'export_folders_remove').map((c) => c.args)).toEqual([{ path: '/home/u/Desktop' }]);

    fireEvent.click(screen.getByRole('button', { name: '＋ フォルダを追加…' }));
    await screen.findByText('/mnt/share');

    failAdd = true;
    fireEvent.click(screen.getByRole('button', { name: '＋ フォルダを追加…' }));
    expect((await screen.findByRole('alert')).textContent).toBe('フォルダを追加できません');
    failAdd = false;
    fireEvent.click(screen.getByRole('button', { name: '＋ フォルダを追加…' }));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
    expect(calls.map((c) => c.cmd)).toEqual([
      'export_folders_list',
      'export_folders_remove',
      'export_folders_list',
      'export_folders_add',
      'export_folders_list',
      'export_folders_add',
      'export_folders_list',
      'export_folders_add',
      'export_folders_list',
    ]);
  });

  it('shows every row of a list that names a folder twice, and keeps them right as the list changes', async () => {
    const lists = [
      ['/home/u/exports', '/mnt/share', '/mnt/share', '/home/u/Desktop'],
      ['/home/u/exports', '/mnt/share', '/home/u/Desktop'],
    ];
    let shown = 0;
    fakeCore({
      export_folders_list: () => lists[shown].map((path, i) => ({ path, isDefault: i === 0 })),
      export_folders_remove: () => {
        shown = 1;
        return null;
      },
    });
    const warnings = vi.spyOn(console, 'error').mockImplementation(() => {});
    try {
      render(<ExportFoldersPanel />);
      const paths = () => [...document.querySelectorAll('.folder-row code')].map((code) => code.textContent);
      await waitFor(() => expect(paths()).toEqual(lists[0]));
      fireEvent.click(screen.getAllByRole('button', { name: '外す' })[0]);
      await waitFor(() => expect(paths()).toEqual(lists[1]));
      expect(warnings).not.toHaveBeenCalled();
    } finally {
      warnings.mockRestore();
    }
  });

  it('shows a failed listing as the error line', async () => {
    fakeCore({ export_folders_list: () => Promise.reject('設定を読めません') });
    render(<ExportFoldersPanel />);
    expect((await screen.findByRole('alert')).textContent).toBe('設定を読めません');
  });
});

describe('labels and range values', () => {
  it.each([
    ['PageSize', 'Postcard.Fullbleed', 'Postcard（フチなし）'],
    ['MediaType', 'com.epson.mtPhoto', 'Photo'],
    ['MediaType', 'com.hp.glossy', 'glossy'],
    ['MediaType', 'auto', '自動'],
    ['ColorModel', 'Gray', 'グレー（白黒）'],
    ['Duplex', 'DuplexTumble', '両面（短辺とじ）'],
    ['Other', 'toString', 'toString'],
  ])('choiceLabel(%s, %s) is %s', (key, choice, label) => {
    expect(choiceLabel(key, choice)).toBe(label);
  });

  it('names the printer state', () => {
    expect(printerStatusLine(printer({ stateReasons: ['cover-open-report', 'offline-warning', 'paused'] }))).toBe('プリンターの状態: カバーが開いています、プリンターにつながりません、一時停止しています');
    expect(printerStatusLine(printer({ acceptingJobs: false, stateReasons: ['paused'] }))).toBe('プリンターが止まっています（デスクトップのプリンターの設定か CUPS の画面 http://localhost:631 で再開してください）');
    expect(printerStatusLine(printer())).toBeNull();
  });

  it.each([
    ['sequence:s1', { sequenceId: 's1' }],
    ['artboard:a:b', 'a:b'],
    ['all', 'all'],
    ['custom', 'all'],
  ])('parseTargetValue(%s)', (value, target) => {
    expect(parseTargetValue(value)).toEqual(target);
  });

  it.each([
    ['all', 'all'],
    ['a1', 'artboard:a1'],
    [{ sequenceId: 's1' }, 'sequence:s1'],
    [['a2'], 'artboard:a2'],
    [['a1', 'a2'], 'custom'],
  ] as const)('printRequestTargetValue(%j)', (target, value) => {
    expect(printRequestTargetValue({ target })).toBe(value);
  });
});
