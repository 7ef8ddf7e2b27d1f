import { describe, expect, it, vi } from 'vitest';
import { createDocumentWithArtboard } from '../document/applyCommands';
import '../document/commands';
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

  it('answers a refused size with the range hint, not the folder-and-name one', async () => {
    const create = async (name: string, width: number, height: number) => {
      createDocumentWithArtboard('d', name, width, height);
      return { fileName: 'f', name, artboardId: 'ab', opened: true };
    };
    expect(resultValue(await run('create_document', { name: 'n', width: 1e8, height: 10 }, service({ create })))).toEqual({
      error: expect.stringMatching(/^".+" の width が範囲外です（100000000、±10,000,000 まで）$/),
      hint: '位置・大きさ・オフセット・半径・文字サイズ・ぼかしは ±10,000,000 以内にしてください',
    });
  });

  it.each([
    ['1,000 astral characters are kept', '😀'.repeat(1_000), null],
    ['1,001 Japanese characters are refused', '名'.repeat(1_001), 'name が長すぎます（1001 文字。1,000 文字まで）'],
  ])('bounds the name in characters: %s', async (_case, name, refusal) => {
    const create = vi.fn(async () => ({ fileName: 'f', name, artboardId: 'ab', opened: true }));
    const result = resultValue(await run('create_document', { name, width: 1, height: 1 }, service({ create })));
    if (refusal === null) expect(result).toMatchObject({ ok: true });
    else expect(result).toEqual({ error: refusal, hint: '名前と ID は 1,000 文字まで、文字と注記は 1 MiB までにしてください' });
    expect(create).toHaveBeenCalledTimes(refusal === null ? 1 : 0);
  });

  it('refuses a blank name with the naming text', async () => {
    expect(resultValue(await run('create_document', { name: '  ', width: 1, height: 1 }, service({})))).toEqual({
      error: '引数が正しくありません: name: 名前を入力してください',
    });
  });
});
