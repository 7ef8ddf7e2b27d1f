import { describe, expect, it, vi } from 'vitest';
import type { OpenedDocument } from '../document/activeEditor';
import { createDocumentWithArtboard } from '../document/applyCommands';
import { deterministicEnv } from '../document/commandEnv';
import type { Document } from '../document/model';
import { serializeDocument } from '../document/serializeDocument';
import { TooLateError } from './changeGrant';
import { grantedDocuments } from './grantedDocuments';

const POSTER = serializeDocument(createDocumentWithArtboard('doc_poster', 'ポスター', 80, 60, deterministicEnv()));
const LEGACY = JSON.stringify([{ id: 'old1', name: '旧案', paperData: '', artboards: [{ id: 'a', name: 'A', x: 0, y: 0, width: 10, height: 10 }] }]);

type Step = 'start' | 'list' | 'read' | 'legacy' | 'create' | 'save' | 'never';
type Documents = ReturnType<typeof world>['documents'];

// A service over fakes whose call the core stops granting during the step `passAt` (the call
// timed out or was cancelled then).
function world(passAt: Step) {
  let refused = passAt === 'start';
  const pass = (step: Step) => {
    if (step === passAt) refused = true;
  };
  const grant = async () => {
    if (refused) throw new TooLateError();
  };
  const files: Record<string, string> = { 'ポスター.vdraw.json': POSTER };
  const storage = {
    list: vi.fn(async () => {
      pass('list');
      return Object.keys(files).map((fileName) => ({ fileName, modifiedMs: 0 }));
    }),
    read: vi.fn(async (fileName: string) => {
      pass('read');
      return files[fileName];
    }),
    create: vi.fn(async (name: string, text: string) => {
      pass('create');
      files[`${name}.vdraw.json`] = text;
      return `${name}.vdraw.json`;
    }),
  };
  const openDocument = vi.fn(async (fileName: string, doc: Document): Promise<OpenedDocument> => ({ fileName, name: doc.name, alreadyOpen: false }));
  const documents = grantedDocuments(
    {
      storage,
      legacyStorage: () => ({
        getItem: () => {
          pass('legacy');
          return LEGACY;
        },
      }),
      openDocument,
      saveOpenEditor: async () => pass('save'),
    },
    grant,
  );
  return { documents, storage, openDocument };
}

describe('the documents of one request', () => {
  it.each([
    ['while the files are read', 'read'],
    ['while the open editor is saved', 'save'],
  ] as const)('open_document does not switch when its call ends %s', async (_, step) => {
    const { documents, openDocument } = world(step);
    await expect(documents.open('ポスター.vdraw.json')).rejects.toBeInstanceOf(TooLateError);
    expect(openDocument).not.toHaveBeenCalled();
  });

  it.each([
    ['create, its call ended from the start', 'start', (d: Documents) => d.create('新しい', 10, 10, true)],
    ['importLegacy, its call ended while the old data is read and converted', 'legacy', (d: Documents) => d.importLegacy('old1', true)],
  ] as const)('%s makes no file', async (_, step, make) => {
    const { documents, storage, openDocument } = world(step);
    await expect(make(documents)).rejects.toBeInstanceOf(TooLateError);
    expect(storage.create).not.toHaveBeenCalled();
    expect(openDocument).not.toHaveBeenCalled();
  });

  it.each([
    ['create', (d: Documents) => d.create('新しい', 10, 10, true), '新しい.vdraw.json'],
    ['importLegacy', (d: Documents) => d.importLegacy('old1', true), '旧案.vdraw.json'],
  ])('%s keeps a file made while granted and reports it unopened when its switch is refused', async (_, make, fileName) => {
    const { documents, storage, openDocument } = world('create');
    await expect(make(documents)).resolves.toMatchObject({ fileName, opened: false });
    expect(storage.create).toHaveBeenCalledTimes(1);
    expect(openDocument).not.toHaveBeenCalled();
  });

  it.each([
    ['create', (d: Documents) => d.create('新しい', 10, 10, true), '新しい'],
    ['importLegacy', (d: Documents) => d.importLegacy('old1', true), '旧案'],
  ])('%s granted makes the file and opens it', async (_, make, name) => {
    const { documents, openDocument } = world('never');
    await expect(make(documents)).resolves.toMatchObject({ fileName: `${name}.vdraw.json`, opened: true });
    expect(openDocument).toHaveBeenCalledWith(`${name}.vdraw.json`, expect.objectContaining({ name }));
  });
});

describe('reading', () => {
  it('reads the document it opens for editing (the core keeps its pictures), and others plainly', async () => {
    const files: Record<string, string> = { 'ポスター.vdraw.json': POSTER, '読めない.vdraw.json': '{' };
    const storage = {
      list: vi.fn(async () => Object.keys(files).map((fileName) => ({ fileName, modifiedMs: 0 }))),
      read: vi.fn(async (fileName: string) => files[fileName]),
      readForEditing: vi.fn(async (fileName: string) => ({ text: files[fileName], tag: 'long_t', strings: [] })),
      create: vi.fn(async () => 'x.vdraw.json'),
    };
    const openDocument = vi.fn(async (fileName: string, doc: Document): Promise<OpenedDocument> => ({ fileName, name: doc.name, alreadyOpen: false }));
    const documents = grantedDocuments({ storage, openDocument, saveOpenEditor: async () => undefined }, async () => undefined);
    await documents.list();
    expect(storage.read.mock.calls).toEqual([['ポスター.vdraw.json'], ['読めない.vdraw.json']]);
    await documents.open('ポスター.vdraw.json');
    expect(storage.readForEditing.mock.calls).toEqual([['ポスター.vdraw.json']]);
    expect(storage.read).toHaveBeenCalledTimes(2);
  });
});
