import { beforeEach, describe, expect, it, vi } from 'vitest';
import type * as Registry from './printRequests';

// The registry lives for the life of the interface: each test loads a fresh copy.
let registry: typeof Registry;
beforeEach(async () => {
  vi.resetModules();
  registry = await import('./printRequests');
});

const REQUEST: Registry.PrintRequestInput = { target: { sequenceId: 's1' }, title: '本編', printer: 'Office', copies: 2 };
const CANNOT_OPEN = '印刷ダイアログを開けませんでした（エディタが開かれていないか、別のダイアログが開いています）';

describe('print requests', () => {
  it('hands the opener the request with its id and lists it as waiting', () => {
    const opener = vi.fn(() => true);
    registry.setPrintDialogOpener(opener);
    expect(registry.requestPrint(REQUEST)).toBe('print-1');
    expect(opener).toHaveBeenCalledWith({ ...REQUEST, id: 'print-1' });
    expect(registry.listPrintRequests()).toEqual([{ id: 'print-1', status: 'waiting' }]);
  });

  it('refuses without an opener or when it declines, and the refused ids stay used', () => {
    expect(() => registry.requestPrint(REQUEST)).toThrow(CANNOT_OPEN);
    registry.setPrintDialogOpener(() => false);
    expect(() => registry.requestPrint(REQUEST)).toThrow(CANNOT_OPEN);
    registry.setPrintDialogOpener(() => true);
    expect(registry.requestPrint(REQUEST)).toBe('print-3');
    registry.setPrintDialogOpener(null);
    expect(() => registry.requestPrint(REQUEST)).toThrow(CANNOT_OPEN);
    expect(registry.listPrintRequests().map((s) => s.id)).toEqual(['print-3']);
  });

  it('keeps the five newest: the sixth request pushes out the oldest', () => {
    registry.setPrintDialogOpener(() => true);
    for (let i = 0; i < 6; i++) registry.requestPrint(REQUEST);
    expect(registry.listPrintRequests().map((s) => s.id)).toEqual(['print-6', 'print-5', 'print-4', 'print-3', 'print-2']);
  });

  it('records outcomes of listed requests only', () => {
    registry.setPrintDialogOpener(() => true);
    for (let i = 0; i < 6; i++) registry.requestPrint(REQUEST);
    registry.updatePrintRequest({ id: 'print-5', status: 'printed', jobId: 'Office-42' });
    registry.updatePrintRequest({ id: 'print-6', status: 'cancelled' });
    registry.updatePrintRequest({ id: 'print-1', status: 'printed', jobId: 'Office-1' });
    expect(registry.listPrintRequests().slice(0, 2)).toEqual([
      { id: 'print-6', status: 'cancelled' },
      { id: 'print-5', status: 'printed', jobId: 'Office-42' },
    ]);
    expect(registry.listPrintRequests().map((s) => s.id)).not.toContain('print-1');
  });

  it('answers copies that callers cannot change the registry through', () => {
    registry.setPrintDialogOpener(() => true);
    registry.requestPrint(REQUEST);
    const listed = registry.listPrintRequests();
    listed[0].status = 'printed';
    listed.pop();
    expect(registry.listPrintRequests()).toEqual([{ id: 'print-1', status: 'waiting' }]);
  });
});
