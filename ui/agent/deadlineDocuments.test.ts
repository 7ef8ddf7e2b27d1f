import { describe, expect, it, vi } from 'vitest';
import type { OpenedDocument } from '../document/activeEditor';
import { createDocumentWithArtboard } from '../document/applyCommands';
import { deterministicEnv } from '../document/commandEnv';
import type { Document } from '../document/model';
import { serializeDocument } from '../document/serializeDocument';
import { TooLateError } from './changeDeadline';
import { deadlineDocuments } from './deadlineDocuments';

const DEADLINE = 1_000;
const POSTER = serializeDocument(createDocumentWithArtboard('doc_poster', 'ポスター', 80, 60, deterministicEnv()));
const LEGACY = JSON.stringify([{ id: 'old1', name: '旧案', paperData: '', artboards: [{ id: 'a', name: 'A', x: 0, y: 0, width: 10, height: 10 }] }]);

type Step = 'start' | 'list' | 'read' | 'legacy' | 'create' | 'save' | 'never';
type Documents = ReturnType<typeof world>['documents'];

// A service over fakes whose clock passes the deadline during the step `passAt`.
function world(passAt: Step) {
  let clock = passAt === 'start' ? DEADLINE : 0;
  const pass = (step: Step) => {
    if (step === passAt) clock = DEADLINE;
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
  const documents = deadlineDocuments(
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
    DEADLINE,
    () => clock,
  );
  return { documents, storage, openDocument };
}

describe('the documents of one request', () => {
  it.each([
    ['while the files are read', 'read'],
    ['while the open editor is saved', 'save'],
  ] as const)('open_document does not switch when the deadline passes %s', async (_, step) => {
    const { documents, openDocument } = world(step);
    await expect(documents.open('ポスター.vdraw.json')).rejects.toBeInstanceOf(TooLateError);
    expect(openDocument).not.toHaveBeenCalled();
  });

  it.each([
    ['create, past the deadline from the start', 'start', (d: Documents) => d.create('新しい', 10, 10, true)],
    ['importLegacy, past it while the old data is read and converted', 'legacy', (d: Documents) => d.importLegacy('old1', true)],
  ] as const)('%s makes no file', async (_, step, make) => {
    const { documents, storage, openDocument } = world(step);
    await expect(make(documents)).rejects.toBeInstanceOf(TooLateError);
    expect(storage.create).not.toHaveBeenCalled();
    expect(openDocument).not.toHaveBeenCalled();
  });

  it.each([
    ['create', (d: Documents) => d.create('新しい', 10, 10, true), '新しい.vdraw.json'],
    ['importLegacy', (d: Documents) => d.importLegacy('old1', true), '旧案.vdraw.json'],
  ])('%s keeps a file made in time and reports it unopened when the switch would be late', async (_, make, fileName) => {
    const { documents, storage, openDocument } = world('create');
    await expect(make(documents)).resolves.toMatchObject({ fileName, opened: false });
    expect(storage.create).toHaveBeenCalledTimes(1);
    expect(openDocument).not.toHaveBeenCalled();
  });

  it.each([
    ['create', (d: Documents) => d.create('新しい', 10, 10, true), '新しい'],
    ['importLegacy', (d: Documents) => d.importLegacy('old1', true), '旧案'],
  ])('%s in time makes the file and opens it', async (_, make, name) => {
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
      readForEditing: vi.fn(async (fileName: string) => files[fileName]),
      create: vi.fn(async () => 'x.vdraw.json'),
    };
    const openDocument = vi.fn(async (fileName: string, doc: Document): Promise<OpenedDocument> => ({ fileName, name: doc.name, alreadyOpen: false }));
    const documents = deadlineDocuments({ storage, openDocument, saveOpenEditor: async () => undefined }, DEADLINE, () => 0);
    await documents.list();
    expect(storage.read.mock.calls).toEqual([['ポスター.vdraw.json'], ['読めない.vdraw.json']]);
    await documents.open('ポスター.vdraw.json');
    expect(storage.readForEditing.mock.calls).toEqual([['ポスター.vdraw.json']]);
    expect(storage.read).toHaveBeenCalledTimes(2);
  });
});
