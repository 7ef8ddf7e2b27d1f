// The documents service of one request: files are created and documents switched only once the
// core grants the call. Reading, parsing and converting happen first; the write or the switch is
// the last step, right after the grant, and is skipped when the core refuses it.

import { createDocumentsService, type DocumentsService, type DocumentsServiceDeps } from '../document/documentsService';
import { TooLateError, type GrantChange } from './changeGrant';

/** What the request's service is built from. */
export interface GrantedDocumentsDeps {
  storage: DocumentsServiceDeps['storage'];
  legacyStorage?: DocumentsServiceDeps['legacyStorage'];
  /** Shows a document in the editor for the agent. */
  openDocument: NonNullable<DocumentsServiceDeps['openDocument']>;
  /** Saves the open editor ahead of a switch, so that the switch itself is quick. */
  saveOpenEditor: () => Promise<void>;
}

/** A documents service whose file creation and document switch each wait for the call's grant. */
export function grantedDocuments(deps: GrantedDocumentsDeps, grant: GrantChange): DocumentsService {
  const base = createDocumentsService({
    storage: {
      list: () => deps.storage.list(),
      listOne: deps.storage.listOne && ((fileName) => deps.storage.listOne!(fileName)),
      read: (fileName) => deps.storage.read(fileName),
      readForEditing: deps.storage.readForEditing && ((fileName) => deps.storage.readForEditing!(fileName)),
      create: async (name, text) => {
        await grant();
        return deps.storage.create(name, text);
      },
    },
    legacyStorage: deps.legacyStorage,
    openDocument: async (fileName, doc) => {
      await deps.saveOpenEditor();
      await grant();
      return deps.openDocument(fileName, doc);
    },
  });

  // A file made stays made; its opening comes after and may be refused on its own.
  async function openMade(fileName: string): Promise<boolean> {
    try {
      await base.open(fileName);
      return true;
    } catch (e) {
      if (e instanceof TooLateError) return false;
      throw e;
    }
  }

  return {
    list: () => base.list(),
    open: (fileName) => base.open(fileName),
    async create(name, width, height, open) {
      const made = await base.create(name, width, height, false);
      return { ...made, opened: open && (await openMade(made.fileName)) };
    },
    async importLegacy(projectId, open) {
      const made = await base.importLegacy(projectId, false);
      return { ...made, opened: open && (await openMade(made.fileName)) };
    },
  };
}
