import { describe, expect, it, vi } from 'vitest';
import type { DocumentsService } from '../document/documentsService';
import { callTool } from './dispatchTool';
import { fakeContext, resultValue } from './testToolContext';

function service(overrides: Partial<DocumentsService>): DocumentsService {
  const fail = async () => Promise.reject(new Error('unexpected'));
  return { list: fail, open: fail, create: fail, importLegacy: fail, ...overrides };
}

const run = (name: string, args: unknown, documents: DocumentsService) => callTool(name, args, fakeContext(null, { documents }));

describe('the document tools', () => {
  it('lists documents and legacy projects unchanged', async () => {
    const listing = { documents: [{ fileName: 'a.vdraw.json', modifiedAt: 'x', name: 'a', artboards: 1, open: false }], legacy: [] };
    expect(resultValue(await run('list_documents', {}, service({ list: async () => listing })))).toEqual(listing);
  });

  it.each([
    ['create_document', { name: ' 案 ', width: 10, height: 20 }, 'create', ['案', 10, 20, true]],
    ['create_document', { name: '案', width: 10, height: 20, open: false }, 'create', ['案', 10, 20, false]],
    ['import_legacy', { projectId: 'p1' }, 'importLegacy', ['p1', true]],
    ['open_document', { fileName: 'a.vdraw.json' }, 'open', ['a.vdraw.json']],
  ] as const)('%s %j calls %s with %j', async (name, args, operation, expected) => {
    const call = vi.fn(async () => ({ fileName: 'f', name: 'n', artboardId: 'ab', opened: true, alreadyOpen: false, warnings: [] }));
    const result = await run(name, args, service({ [operation]: call }));
    expect(call).toHaveBeenCalledWith(...expected);
    expect(resultValue(result)).toMatchObject({ ok: true, fileName: 'f', name: 'n' });
  });

  it('answers with the fields of each tool', async () => {
    const documents = service({
      open: async () => ({ fileName: 'f', name: 'n', alreadyOpen: true }),
      create: async () => ({ fileName: 'f', name: 'n', artboardId: 'ab', opened: false }),
      importLegacy: async () => ({ fileName: 'f', name: 'n', warnings: ['w'], opened: true }),
    });
    expect(resultValue(await run('open_document', { fileName: 'f' }, documents))).toEqual({ ok: true, fileName: 'f', name: 'n', alreadyOpen: true });
    expect(resultValue(await run('create_document', { name: 'n', width: 1, height: 1 }, documents))).toEqual({ ok: true, fileName: 'f', name: 'n', artboardId: 'ab', opened: false });
    expect(resultValue(await run('import_legacy', { projectId: 'p' }, documents))).toEqual({ ok: true, fileName: 'f', name: 'n', warnings: ['w'], opened: true });
  });

  it.each([
    ['open_document', { fileName: 'x' }, 'open', 'list_documents で fileName を確認してください'],
    ['create_document', { name: 'x', width: 1, height: 1 }, 'create', '保存フォルダに書き込めるか、名前にファイル名に使えない文字がないか確認してください'],
    ['import_legacy', { projectId: 'x' }, 'importLegacy', 'list_documents の legacy[].projectId を確認してください'],
  ] as const)('%s answers the failure with its hint', async (name, args, operation, hint) => {
    const result = await run(name, args, service({ [operation]: async () => Promise.reject(new Error('保存できませんでした: 書けません')) }));
    expect(result.isError).toBe(true);
    expect(resultValue(result)).toEqual({ error: '保存できませんでした: 書けません', hint });
  });

  it('refuses a blank name with the naming text', async () => {
    expect(resultValue(await run('create_document', { name: '  ', width: 1, height: 1 }, service({})))).toEqual({
      error: '引数が正しくありません: name: 名前を入力してください',
    });
  });
});
