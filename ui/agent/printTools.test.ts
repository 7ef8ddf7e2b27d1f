import { describe, expect, it, vi } from 'vitest';
import type { PrinterInfo } from '../export/printApi';
import type { PrintRequestInput } from '../export/printRequests';
import { callTool } from './dispatchTool';
import { fakeContext, resultValue, testDocument, testStore } from './testToolContext';
import type { PrintingServices } from './toolContext';

function printer(name: string, extra: Partial<PrinterInfo> = {}): PrinterInfo {
  return {
    name,
    isDefault: false,
    state: 'idle',
    acceptingJobs: true,
    stateReasons: [],
    options: [{ key: 'PageSize', label: '用紙', choices: ['A4', 'A5'], default: 'A4' }],
    ...extra,
  };
}

// Two A5 pages (0.1 mm units, 3 mm bleed) and a sequence of both.
const doc = testDocument(1540, 2160, [
  { type: 'updateArtboard', id: 'artboard_1', name: '表', print: { mmPerUnit: 0.1, bleedMm: 3, safeMm: 0 } },
  { type: 'createArtboard', id: 'ab2', name: '裏', x: 2000, width: 1540, height: 2160, print: { mmPerUnit: 0.1, bleedMm: 3, safeMm: 0 } },
  { type: 'createSequence', id: 'seq', name: '冊子', items: [{ artboardIds: ['artboard_1'] }, { artboardIds: ['ab2'] }] },
]);

function printing(printers: PrinterInfo[], extra: Partial<PrintingServices> = {}) {
  const requests: PrintRequestInput[] = [];
  const services: PrintingServices = {
    printers: async () => printers,
    jobs: async () => [{ id: 'q-1', submitted: '2024-01-01T00:00:00Z', status: 'waiting' }],
    cancel: async () => undefined,
    request: (request) => {
      requests.push(request);
      return `print-${requests.length}`;
    },
    requests: () => [{ id: 'print-1', status: 'waiting' }],
    ...extra,
  };
  return { services, requests };
}

function print(args: unknown, services: PrintingServices) {
  return callTool('print', args, fakeContext(testStore(doc), { printing: services }));
}

describe('list_printers', () => {
  it('answers printers, jobs and requests, with the note only when there is no printer', async () => {
    const none = resultValue(await callTool('list_printers', {}, fakeContext(null, { printing: printing([]).services })));
    expect(none).toEqual({
      printers: [],
      jobs: [{ id: 'q-1', submitted: '2024-01-01T00:00:00Z', status: 'waiting' }],
      requests: [{ id: 'print-1', status: 'waiting' }],
      note: 'プリンターがありません。デスクトップのプリンター設定か CUPS（http://localhost:631）でプリンターを追加してもらってください',
    });
    const some = resultValue(await callTool('list_printers', {}, fakeContext(null, { printing: printing([printer('P')]).services })));
    expect(some).not.toHaveProperty('note');
  });

  it('answers the core refusal as its text', async () => {
    const { services } = printing([], {
      printers: async () => {
        throw '印刷ツールが見つかりません';
      },
    });
    expect(resultValue(await callTool('list_printers', {}, fakeContext(null, { printing: services })))).toEqual({ error: '印刷ツールが見つかりません' });
  });
});

describe('cancel_print_job', () => {
  it('cancels through the core and passes its refusal on without a hint', async () => {
    const cancel = vi.fn(async () => undefined);
    const ok = await callTool('cancel_print_job', { jobId: 'q-1' }, fakeContext(null, { printing: printing([], { cancel }).services }));
    expect(resultValue(ok)).toEqual({ ok: true, cancelled: 'q-1' });
    expect(cancel).toHaveBeenCalledWith('q-1');
    const refused = printing([], {
      cancel: async () => {
        throw '印刷待ち・印刷中の "q-9" はありません（刷り終わったものは取り消せません）';
      },
    });
    expect(resultValue(await callTool('cancel_print_job', { jobId: 'q-9' }, fakeContext(null, { printing: refused.services })))).toEqual({
      error: '印刷待ち・印刷中の "q-9" はありません（刷り終わったものは取り消せません）',
    });
  });
});

describe('print', () => {
  it('opens the dialog with the request on the default printer and answers its id', async () => {
    const { services, requests } = printing([printer('Office'), printer('Home', { isDefault: true })]);
    const result = await print({ sequenceId: 'seq', copies: 2, pageRanges: '2', options: { PageSize: 'A4' }, finish: 'marks' }, services);
    expect(resultValue(result)).toEqual({
      ok: true,
      requestId: 'print-1',
      status: 'waiting',
      printer: 'Home',
      pages: '2 ページ・原寸でトンボ付き（切って 仕上がり 148×210mm）',
      note: 'アプリの印刷ダイアログを開いた。ユーザーが「印刷」を押したときだけ刷られる。結果は list_printers の requests（printed なら jobId）で確かめる',
    });
    expect(requests).toEqual([
      { target: { sequenceId: 'seq' }, title: '冊子', printer: 'Home', copies: 2, options: { PageSize: 'A4' }, pageRanges: '2', finish: 'marks' },
    ]);
  });

  it('titles artboards with the document name and takes the first printer without a default', async () => {
    const { services, requests } = printing([printer('First'), printer('Second')]);
    await print({ artboardIds: ['ab2'] }, services);
    expect(requests).toEqual([{ target: ['ab2'], title: 'テスト', printer: 'First' }]);
  });

  it.each([
    [
      'both targets',
      { artboardIds: ['ab2'], sequenceId: 'seq' },
      { error: 'artboardIds と sequenceId は一緒に使えません', hint: '並びを刷るなら sequenceId だけ、アートボードを選んで刷るなら artboardIds だけを指定してください' },
    ],
    ['no target', {}, { error: '刷るものを artboardIds か sequenceId で指定してください', hint: '文書の並び: seq（冊子）' }],
    [
      'a missing artboard',
      { artboardIds: ['ab2', 'zz'] },
      { error: 'アートボード "zz" が見つかりません', hint: '存在するアートボード: artboard_1（表）, ab2（裏）' },
    ],
    ['a descending range', { sequenceId: 'seq', pageRanges: '2-1' }, { error: 'ページの範囲 "2-1" が正しくありません', hint: '1〜2 ページの範囲で、"1-2,4" のように書いてください' }],
    ['a range past the end', { sequenceId: 'seq', pageRanges: '1,3' }, { error: 'ページの範囲 "1,3" が正しくありません', hint: '1〜2 ページの範囲で、"1-2,4" のように書いてください' }],
    ['an unknown printer', { sequenceId: 'seq', printer: 'Lab' }, { error: 'プリンター "Lab" が見つかりません', hint: '使えるプリンター: Office, Home' }],
    [
      'an unknown option',
      { sequenceId: 'seq', options: { Duplex: 'None' } },
      { error: 'Home に設定 "Duplex" はありません（選べる設定: PageSize）', hint: 'list_printers の options にある key と choices の値を使ってください' },
    ],
    ['a missing sequence (its hint is not passed on)', { sequenceId: 'nope' }, { error: '並び "nope" が見つかりません' }],
  ])('refuses %s', async (_, args, expected) => {
    const { services, requests } = printing([printer('Office'), printer('Home', { isDefault: true })]);
    const result = await print(args, services);
    expect(result.isError).toBe(true);
    expect(resultValue(result)).toEqual(expected);
    expect(requests).toEqual([]);
  });

  it('refuses marks when no paper holds the page with its crop marks', async () => {
    const { services } = printing([printer('Small', { options: [{ key: 'PageSize', label: '用紙', choices: ['A5', 'Postcard'], default: 'A5' }] })]);
    expect(resultValue(await print({ sequenceId: 'seq', finish: 'marks' }, services))).toEqual({
      error: 'トンボ付きで刷って切れる用紙が見つかりません',
      hint: 'options.PageSize で、ページより縦横 2cm 以上大きい用紙を指定してください（フチなしの用紙があるなら finish: bleed）',
    });
  });

  it('answers "(なし…)" when there is no printer, and the registry refusal as its text', async () => {
    expect(resultValue(await print({ sequenceId: 'seq' }, printing([]).services))).toEqual({
      error: 'プリンターがありません',
      hint: '使えるプリンター: (なし。デスクトップのプリンター設定か CUPS（http://localhost:631）で追加してもらう)',
    });
    const refused = printing([printer('P')], {
      request: () => {
        throw new Error('印刷ダイアログを開けませんでした（エディタが開かれていないか、別のダイアログが開いています）');
      },
    });
    expect(resultValue(await print({ sequenceId: 'seq' }, refused.services))).toEqual({
      error: '印刷ダイアログを開けませんでした（エディタが開かれていないか、別のダイアログが開いています）',
    });
  });
});
