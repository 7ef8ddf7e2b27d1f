// Listing, opening, creating and importing documents on behalf of the agent's tools. Every
// failure is an Error whose message the tool shows as it is.

import { activeDocumentId, isActiveDocument, openDocumentForAgent, readyDocumentOpener, type OpenedDocument } from './activeEditor';
import { createDocumentWithArtboard } from './applyCommands';
import { quote } from './commandError';
import { randomId } from './commandEnv';
import './commands/index';
import { convertLegacyProject } from './legacyImport';
import { countLegacyPaths } from './legacyMarkup';
import { readLegacyProjects, type LegacyProject, type LegacyStorage } from './legacyProjects';
import type { Document, Id } from './model';
import { parseDocument } from './parseDocument';
import { serializeDocument } from './serializeDocument';
import { storageApi, type DocumentEntry, type StorageApi } from './storageApi';

/** One element of the agent's document list. */
export interface DocumentSummary {
  fileName: string;
  /** The file's modification time, ISO 8601 in UTC with milliseconds. */
  modifiedAt: string;
  name: string;
  artboards: number;
  open: boolean;
  /** Only for a file that could not be read or parsed. */
  error?: string;
}

/** One element of the agent's list of projects of the previous version. */
export interface LegacySummary {
  projectId: string;
  name: string;
  updatedAt: string | null;
  artboards: number;
  shapes: number;
  sameNameDocument: string | null;
}

/** What the documents service needs from outside; tests pass their own. */
export interface DocumentsServiceDeps {
  storage: Pick<StorageApi, 'list' | 'read' | 'create'> & Partial<Pick<StorageApi, 'readForEditing' | 'listOne'>>;
  /** Where the previous version's projects are kept; the web view's local storage by default. */
  legacyStorage?: () => LegacyStorage | null;
  /** Shows a document in the editor for the agent. */
  openDocument?: (fileName: string, doc: Document) => Promise<OpenedDocument>;
  /** Readies the editor for a document while its file is read. */
  readyOpener?: () => void;
}

/** The agent tools' documents operations. */
export interface DocumentsService {
  list(): Promise<{ documents: DocumentSummary[]; legacy: LegacySummary[] }>;
  open(fileName: string): Promise<OpenedDocument>;
  create(name: string, width: number, height: number, open: boolean): Promise<{ fileName: string; name: string; artboardId: Id; opened: boolean }>;
  importLegacy(projectId: string, open: boolean): Promise<{ fileName: string; name: string; warnings: string[]; opened: boolean }>;
}

interface ReadDocument {
  summary: DocumentSummary;
  doc: Document | null;
}

function causeText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// The storage commands reject with plain texts; the tools expect errors.
async function orError<T>(work: Promise<T>): Promise<T> {
  try {
    return await work;
  } catch (e) {
    throw e instanceof Error ? e : new Error(String(e));
  }
}

function newDocumentId(): Id {
  // A new document must never pass for the one that is open.
  let id = randomId('doc');
  while (id === activeDocumentId()) id = randomId('doc');
  return id;
}

function legacySummary(project: LegacyProject, documents: readonly DocumentSummary[]): LegacySummary {
  return {
    projectId: project.id,
    name: project.name,
    updatedAt: project.updatedAt ?? null,
    artboards: project.artboards.length,
    shapes: countLegacyPaths(project.paperData),
    sameNameDocument: documents.find((d) => d.name === project.name)?.fileName ?? null,
  };
}

/** A documents service over the given storage. */
export function createDocumentsService(deps: DocumentsServiceDeps): DocumentsService {
  const { storage } = deps;
  const openDocument = deps.openDocument ?? openDocumentForAgent;
  const readyOpener = deps.readyOpener ?? readyDocumentOpener;
  const legacyProjects = () => readLegacyProjects(deps.legacyStorage ? deps.legacyStorage() : undefined).projects;

  // A read for opening lets the core keep the document's pictures for its saves.
  async function readOne({ fileName, modifiedMs }: DocumentEntry, forEditing = false): Promise<ReadDocument> {
    const modifiedAt = new Date(modifiedMs).toISOString();
    try {
      const doc = parseDocument(await (forEditing && storage.readForEditing ? storage.readForEditing(fileName) : storage.read(fileName)));
      return { summary: { fileName, modifiedAt, name: doc.name, artboards: doc.artboardOrder.length, open: isActiveDocument(fileName, doc.id) }, doc };
    } catch (e) {
      return { summary: { fileName, modifiedAt, name: fileName, artboards: 0, open: false, error: causeText(e) }, doc: null };
    }
  }

  // The core answers a summary for every document it could read at its top level, or why a
  // file cannot be opened, from its cache while the file is unchanged; only the others are read
  // and parsed here.
  async function listSummaries(): Promise<DocumentSummary[]> {
    const entries = await orError(storage.list());
    return Promise.all(
      entries.map(async (entry): Promise<DocumentSummary> => {
        if (typeof entry.failure === 'string') {
          return { fileName: entry.fileName, modifiedAt: new Date(entry.modifiedMs).toISOString(), name: entry.fileName, artboards: 0, open: false, error: entry.failure };
        }
        const stored = entry.summary;
        if (!stored) return (await readOne(entry)).summary;
        const modifiedAt = new Date(entry.modifiedMs).toISOString();
        const open = isActiveDocument(entry.fileName, stored.id);
        return { fileName: entry.fileName, modifiedAt, name: stored.name, artboards: stored.artboards, open };
      }),
    );
  }

  return {
    async list() {
      const documents = await listSummaries();
      return { documents, legacy: legacyProjects().map((project) => legacySummary(project, documents)) };
    },

    async open(fileName) {
      // Only the named file is read, and only its summary is looked up: the others may be large,
      // and one saved a moment ago would be summarised again.
      const entry = storage.listOne ? await orError(storage.listOne(fileName)) : (await orError(storage.list())).find((e) => e.fileName === fileName);
      // The open document is known by the core's summary: neither read again nor saved first.
      const stored = entry?.summary;
      if (stored && isActiveDocument(fileName, stored.id)) return { fileName, name: stored.name, alreadyOpen: true };
      if (entry !== undefined) readyOpener();
      const found = entry === undefined ? undefined : await readOne(entry, true);
      if (!found) throw new Error(`文書 ${quote(fileName)} が見つかりません`);
      if (found.doc === null) throw new Error(`文書 ${quote(fileName)} を読めません: ${found.summary.error}`);
      return openDocument(fileName, found.doc);
    },

    async create(name, width, height, open) {
      const doc = createDocumentWithArtboard(newDocumentId(), name, width, height);
      const fileName = await orError(storage.create(name, serializeDocument(doc)));
      if (open) await openDocument(fileName, doc);
      return { fileName, name: doc.name, artboardId: doc.artboardOrder[0], opened: open };
    },

    async importLegacy(projectId, open) {
      const project = legacyProjects().find((p) => p.id === projectId);
      if (!project) throw new Error(`前のバージョンのデータ ${quote(projectId)} が見つかりません`);
      // The path engine is large; listing and opening do not need it.
      const { pathDataToContours } = await import('./geometryEngine');
      const { doc, warnings } = convertLegacyProject(project, pathDataToContours, newDocumentId());
      const fileName = await orError(storage.create(project.name, serializeDocument(doc)));
      if (open) await openDocument(fileName, doc);
      return { fileName, name: doc.name, warnings, opened: open };
    },
  };
}

/** The agent's documents service over the core's storage and the web view's local storage. */
export const documentsService: DocumentsService = createDocumentsService({ storage: storageApi });
