import { afterEach, describe, expect, it, vi } from 'vitest';
import { createEditorStore } from '../editor/editorStore';
import { setActiveEditor, type OpenedDocument } from './activeEditor';
import { createDocumentWithArtboard } from './applyCommands';
import { deterministicEnv } from './commandEnv';
import { createDocumentsService } from './documentsService';
import type { LegacyStorage } from './legacyProjects';
import { createEmptyDocument, type Document } from './model';
import { parseDocument } from './parseDocument';
import { serializeDocument } from './serializeDocument';
import type { DocumentEntry } from './storageApi';

const poster = createDocumentWithArtboard('doc_poster', 'ポスター', 800, 600, deterministicEnv());
const flyer = createEmptyDocument('doc_flyer', 'チラシ');

const FILES: Record<string, string> = {
  'ポスター.vdraw.json': serializeDocument(poster),
  'チラシ.vdraw.json': serializeDocument(flyer),
  '壊れた.vdraw.json': '{"version": 1',
  // A copy made outside the program: another file, the same document id.
  'ポスター 2.vdraw.json': serializeDocument(poster),
};
const ENTRIES: DocumentEntry[] = [
  { fileName: 'ポスター.vdraw.json', modifiedMs: 1704164645678 },
  { fileName: '消えた.vdraw.json', modifiedMs: 1000 },
  { fileName: '壊れた.vdraw.json', modifiedMs: 0 },
  { fileName: 'チラシ.vdraw.json', modifiedMs: 0 },
];

const LEGACY = [
  {
    id: 'old1',
    name: 'チラシ',
    updatedAt: '2023-05-01',
    paperData: '<svg><g><path d="M0 0 L10 0 L10 10 Z"/><path d="M5 5"/><pathway/></g></svg>',
    artboards: [{ id: 'a', name: 'A', x: 0, y: 0, width: 100, height: 100 }],
  },
  { id: 'old2', name: '別の案', paperData: '', artboards: [{ id: 'a', name: 'A', x: 0, y: 0, width: 10, height: 10 }] },
];

function service(options: { legacy?: unknown[]; created?: string } = {}) {
  const storage = {
    list: vi.fn(async () => ENTRIES),
    read: vi.fn(async (fileName: string) => {
      if (!(fileName in FILES)) throw `読み込みに失敗しました: No such file or directory`;
      return FILES[fileName];
    }),
    create: vi.fn(async (_name: string, _content: string) => options.created ?? 'new.vdraw.json'),
  };
  const legacyText = JSON.stringify(options.legacy ?? LEGACY);
  const legacyStorage: LegacyStorage = { getItem: (key) => (key === 'vantrel_projects' ? legacyText : null) };
  const openDocument = vi.fn(async (fileName: string, doc: Document): Promise<OpenedDocument> => ({ fileName, name: doc.name, alreadyOpen: false }));
  const readyOpener = vi.fn();
  return { documents: createDocumentsService({ storage, legacyStorage: () => legacyStorage, openDocument, readyOpener }), storage, openDocument, readyOpener };
}

afterEach(() => {
  setActiveEditor(null);
});

describe('documentsService.list', () => {
  it('summarises every file in listed order, unreadable ones with their error', async () => {
    setActiveEditor({ store: createEditorStore(poster), flush: async () => undefined, focus: () => true });
    const { documents } = await service().documents.list();
    expect(documents[0]).toEqual({ fileName: 'ポスター.vdraw.json', modifiedAt: '2024-01-02T03:04:05.678Z', name: 'ポスター', artboards: 1, open: true });
    expect(Object.keys(documents[0])).toEqual(['fileName', 'modifiedAt', 'name', 'artboards', 'open']);
    expect(documents[1]).toEqual({
      fileName: '消えた.vdraw.json',
      modifiedAt: '1970-01-01T00:00:01.000Z',
      name: '消えた.vdraw.json',
      artboards: 0,
      open: false,
      error: '読み込みに失敗しました: No such file or directory',
    });
    expect(documents[2]).toMatchObject({ name: '壊れた.vdraw.json', artboards: 0, open: false, error: 'JSON として読み込めません' });
    expect(documents[3]).toMatchObject({ name: 'チラシ', artboards: 0, open: false });
  });

  it('takes the core\'s summaries as they are and reads only the files it could not summarise', async () => {
    setActiveEditor({ store: createEditorStore(poster), flush: async () => undefined, focus: () => true, fileName: () => 'ポスター.vdraw.json' });
    const fixture = service();
    fixture.storage.list.mockResolvedValue([
      // A summary that differs from the file's text shows that the file was not read.
      { fileName: 'ポスター.vdraw.json', modifiedMs: 1704164645678, summary: { id: 'doc_poster', name: '要約の名前', artboards: 7 } },
      { fileName: 'チラシ.vdraw.json', modifiedMs: 0, summary: null },
      { fileName: '壊れた.vdraw.json', modifiedMs: 0, summary: null },
      { fileName: '別.vdraw.json', modifiedMs: 5, summary: { id: 'doc_other', name: '別', artboards: 0 } },
      // A copy of the open document under another file name is not the open one.
      { fileName: 'ポスター 2.vdraw.json', modifiedMs: 5, summary: { id: 'doc_poster', name: 'ポスター', artboards: 1 } },
    ]);
    const { documents } = await fixture.documents.list();
    expect(documents).toEqual([
      { fileName: 'ポスター.vdraw.json', modifiedAt: '2024-01-02T03:04:05.678Z', name: '要約の名前', artboards: 7, open: true },
      { fileName: 'チラシ.vdraw.json', modifiedAt: '1970-01-01T00:00:00.000Z', name: 'チラシ', artboards: 0, open: false },
      { fileName: '壊れた.vdraw.json', modifiedAt: '1970-01-01T00:00:00.000Z', name: '壊れた.vdraw.json', artboards: 0, open: false, error: 'JSON として読み込めません' },
      { fileName: '別.vdraw.json', modifiedAt: '1970-01-01T00:00:00.005Z', name: '別', artboards: 0, open: false },
      { fileName: 'ポスター 2.vdraw.json', modifiedAt: '1970-01-01T00:00:00.005Z', name: 'ポスター', artboards: 1, open: false },
    ]);
    expect(fixture.storage.read.mock.calls.map(([fileName]) => fileName).sort()).toEqual(['チラシ.vdraw.json', '壊れた.vdraw.json']);
  });

  it('lists a file the core found cannot be opened with the core\'s text, without reading it', async () => {
    const fixture = service();
    fixture.storage.list.mockResolvedValue([
      { fileName: 'x.vdraw.json', modifiedMs: 5, summary: null, failure: 'JSON として読み込めません' },
      { fileName: 'チラシ.vdraw.json', modifiedMs: 0, summary: null, failure: null },
    ]);
    const { documents } = await fixture.documents.list();
    expect(documents).toEqual([
      { fileName: 'x.vdraw.json', modifiedAt: '1970-01-01T00:00:00.005Z', name: 'x.vdraw.json', artboards: 0, open: false, error: 'JSON として読み込めません' },
      { fileName: 'チラシ.vdraw.json', modifiedAt: '1970-01-01T00:00:00.000Z', name: 'チラシ', artboards: 0, open: false },
    ]);
    expect(fixture.storage.read.mock.calls.map(([fileName]) => fileName)).toEqual(['チラシ.vdraw.json']);
  });

  it('marks as open only the file the editor saves to, not a copy with the same id', async () => {
    const { documents, storage } = service();
    storage.list.mockResolvedValue([
      { fileName: 'ポスター.vdraw.json', modifiedMs: 0 },
      { fileName: 'ポスター 2.vdraw.json', modifiedMs: 0 },
    ]);
    setActiveEditor({ store: createEditorStore(poster), flush: async () => undefined, focus: () => true, fileName: () => 'ポスター 2.vdraw.json' });
    const listed = (await documents.list()).documents.map((d) => [d.fileName, d.open]);
    expect(listed).toEqual([
      ['ポスター.vdraw.json', false],
      ['ポスター 2.vdraw.json', true],
    ]);
  });

  it('lists the previous version\'s projects with their counts and a document of the same name', async () => {
    const { legacy } = await service().documents.list();
    expect(legacy).toEqual([
      { projectId: 'old1', name: 'チラシ', updatedAt: '2023-05-01', artboards: 1, shapes: 2, sameNameDocument: 'チラシ.vdraw.json' },
      { projectId: 'old2', name: '別の案', updatedAt: null, artboards: 1, shapes: 0, sameNameDocument: null },
    ]);
  });
});

describe('documentsService.open', () => {
  it('opens a listed document for the agent, readying the editor before the file is read', async () => {
    const { documents, openDocument, storage, readyOpener } = service();
    await expect(documents.open('チラシ.vdraw.json')).resolves.toEqual({ fileName: 'チラシ.vdraw.json', name: 'チラシ', alreadyOpen: false });
    expect(openDocument.mock.calls[0][1]).toEqual(flyer);
    // The other documents, however large, are not read.
    expect(storage.read.mock.calls).toEqual([['チラシ.vdraw.json']]);
    expect(readyOpener).toHaveBeenCalledTimes(1);
    expect(readyOpener.mock.invocationCallOrder[0]).toBeLessThan(storage.read.mock.invocationCallOrder[0]);
  });

  it('answers the open document from its summary without reading or switching, and reads a copy with its id', async () => {
    const { documents, openDocument, storage, readyOpener } = service();
    const summary = { id: 'doc_poster', name: 'ポスター', artboards: 1 };
    storage.list.mockResolvedValue([
      { fileName: 'ポスター.vdraw.json', modifiedMs: 0, summary },
      { fileName: 'ポスター 2.vdraw.json', modifiedMs: 0, summary },
    ]);
    setActiveEditor({ store: createEditorStore(poster), flush: async () => undefined, focus: () => true, fileName: () => 'ポスター.vdraw.json' });
    await expect(documents.open('ポスター.vdraw.json')).resolves.toEqual({ fileName: 'ポスター.vdraw.json', name: 'ポスター', alreadyOpen: true });
    expect(storage.read).not.toHaveBeenCalled();
    expect(openDocument).not.toHaveBeenCalled();
    expect(readyOpener).not.toHaveBeenCalled();
    await documents.open('ポスター 2.vdraw.json');
    expect(storage.read.mock.calls).toEqual([['ポスター 2.vdraw.json']]);
    expect(openDocument).toHaveBeenCalledTimes(1);
  });

  it('looks up only the named file where the storage can, and refuses one it does not have', async () => {
    const { storage, openDocument } = service();
    const listOne = vi.fn(async (fileName: string) => ENTRIES.find((e) => e.fileName === fileName));
    const single = createDocumentsService({ storage: { ...storage, listOne }, openDocument });
    await expect(single.open('チラシ.vdraw.json')).resolves.toEqual({ fileName: 'チラシ.vdraw.json', name: 'チラシ', alreadyOpen: false });
    await expect(single.open('ない.vdraw.json')).rejects.toThrow('文書 "ない.vdraw.json" が見つかりません');
    expect(listOne.mock.calls).toEqual([['チラシ.vdraw.json'], ['ない.vdraw.json']]);
    expect(storage.list).not.toHaveBeenCalled();
    expect(openDocument.mock.calls.map((call) => call[0])).toEqual(['チラシ.vdraw.json']);
  });

  it.each([
    ['ない.vdraw.json', '文書 "ない.vdraw.json" が見つかりません'],
    ['壊れた.vdraw.json', '文書 "壊れた.vdraw.json" を読めません: JSON として読み込めません'],
  ])('refuses %s', async (fileName, message) => {
    const { documents, openDocument } = service();
    await expect(documents.open(fileName)).rejects.toThrow(message);
    expect(openDocument).not.toHaveBeenCalled();
  });

  it('quotes a name of a mebibyte cut', async () => {
    await expect(service().documents.open(`${'x'.repeat(1 << 20)}.vdraw.json`)).rejects.toThrow(`文書 "${'x'.repeat(200)}…" が見つかりません`);
  });
});

describe('documentsService.create', () => {
  it.each([false, true])('writes a new document with one artboard; open %s', async (open) => {
    const { documents, storage, openDocument } = service({ created: '新規 2.vdraw.json' });
    const answer = await documents.create('新規', 1920, 1080, open);
    const [name, content] = storage.create.mock.calls[0];
    const doc = parseDocument(content);
    expect(name).toBe('新規');
    expect(doc.id).toMatch(/^doc_[a-z0-9]{8}$/);
    expect(doc.artboards[doc.artboardOrder[0]]).toMatchObject({ width: 1920, height: 1080 });
    expect(answer).toEqual({ fileName: '新規 2.vdraw.json', name: '新規', artboardId: doc.artboardOrder[0], opened: open });
    expect(openDocument).toHaveBeenCalledTimes(open ? 1 : 0);
  });

  it('fails with the core\'s text as an error', async () => {
    const { documents, storage } = service();
    storage.create.mockRejectedValueOnce('保存フォルダを作れません: Permission denied');
    const failure: unknown = await documents.create('x', 10, 10, false).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe('保存フォルダを作れません: Permission denied');
  });

  it('refuses a size the command refuses', async () => {
    const { documents, storage } = service();
    await expect(documents.create('x', 0, 10, false)).rejects.toThrow('0 より大きい値を指定してください');
    expect(storage.create).not.toHaveBeenCalled();
  });
});

describe('documentsService.importLegacy', () => {
  it('stores the converted project under its name and answers the warnings', async () => {
    const { documents, storage, openDocument } = service({ created: 'チラシ 2.vdraw.json' });
    const answer = await documents.importLegacy('old1', true);
    const [name, content] = storage.create.mock.calls[0];
    expect(name).toBe('チラシ');
    expect(parseDocument(content).nodes.has('path_1')).toBe(true);
    expect(answer).toEqual({
      fileName: 'チラシ 2.vdraw.json',
      name: 'チラシ',
      warnings: ['アートボードの情報がない図形 1 個を、いちばん近いアートボードに入れました', '形のない図形（点だけなど）1 個は取り込んでいません'],
      opened: true,
    });
    expect(openDocument).toHaveBeenCalledWith('チラシ 2.vdraw.json', parseDocument(content));
  });

  it.each([
    ['old9', '前のバージョンのデータ "old9" が見つかりません'],
    ['x'.repeat(1 << 20), `前のバージョンのデータ "${'x'.repeat(200)}…" が見つかりません`],
  ])('refuses an unknown project id (%#)', async (projectId, message) => {
    await expect(service().documents.importLegacy(projectId, false)).rejects.toThrow(message);
  });
});
