import { afterEach, describe, expect, it } from 'vitest';
import { type Transport, setTransportForTests } from '../shell/bridge';
import { exportApi } from './exportApi';
import type { ExportItem, PrintSpec } from './exportTypes';
import { printApi } from './printApi';

const calls: { cmd: string; args: Record<string, unknown> }[] = [];

function recordingTransport(answer: unknown): Transport {
  return {
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      return answer;
    },
    async ask() {
      return false;
    },
    startEvents() {},
  };
}

afterEach(() => {
  calls.length = 0;
  setTransportForTests(null);
});

const ITEM: ExportItem = { fileName: 'x.png', format: 'png', svg: '<svg/>', scale: 1, width: 1, height: 1 };
const SPEC: PrintSpec = { title: '本編', pdf: { colorMode: 'rgb', pages: [], cropToTrim: true, cropMarks: false } };
const SETTINGS = { printer: 'Office', copies: 1, fitToPage: true };

describe('command wrappers', () => {
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ['export with dialog', () => exportApi.withDialog([ITEM]), 'export_with_dialog', { items: [ITEM] }],
    ['export to the default folder', () => exportApi.toAllowed(ITEM, null, false), 'export_to_allowed', { item: ITEM, folder: null, overwrite: false }],
    ['export to a folder', () => exportApi.toAllowed(ITEM, '/tmp/a', true), 'export_to_allowed', { item: ITEM, folder: '/tmp/a', overwrite: true }],
    ['export for a tool call', () => exportApi.toAllowed(ITEM, null, false, 42), 'export_to_allowed', { item: ITEM, folder: null, overwrite: false, call: 42 }],
    ['list folders', () => exportApi.listFolders(), 'export_folders_list', {}],
    ['add a folder', () => exportApi.addFolder(), 'export_folders_add', {}],
    ['remove a folder', () => exportApi.removeFolder('/tmp/a'), 'export_folders_remove', { path: '/tmp/a' }],
    ['submit: the print job travels as its PDF and title', () => printApi.submit(SPEC, SETTINGS), 'print_submit', { spec: SPEC.pdf, title: '本編', settings: SETTINGS }],
    ['printers', () => printApi.printers(), 'printers_list', {}],
    ['jobs', () => printApi.jobs(), 'print_jobs', {}],
    ['cancel', () => printApi.cancel('Office-42'), 'print_cancel', { jobId: 'Office-42' }],
  ])('%s', async (_name, call, cmd, args) => {
    setTransportForTests(recordingTransport(null));
    await call();
    expect(calls).toEqual([{ cmd, args }]);
  });

  it('passes the core\'s error text on unchanged', async () => {
    setTransportForTests({
      ...recordingTransport(null),
      async invoke() {
        throw 'x.png はすでにあります。上書きするなら overwrite: true を指定してください';
      },
    });
    await expect(exportApi.toAllowed(ITEM, null, false)).rejects.toBe('x.png はすでにあります。上書きするなら overwrite: true を指定してください');
  });
});
