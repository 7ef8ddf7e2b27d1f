import { invokeCommand } from '../shell/bridge';

/** What the core read from a document's top level, kept while the file is unchanged. */
export interface StoredSummary {
  id: string;
  name: string;
  artboards: number;
}

/** One stored document as the core lists it, newest first. */
export interface DocumentEntry {
  fileName: string;
  modifiedMs: number;
  /** Absent or null when the core could not summarise the file: it must be read and parsed whole. */
  summary?: StoredSummary | null;
}

/** The interface's wrappers of the core's document storage commands. */
export const storageApi = {
  /** The documents folder's path. */
  dir: (): Promise<string> => invokeCommand<string>('storage_dir'),
  /** Every stored document, newest first. */
  list: (): Promise<DocumentEntry[]> => invokeCommand<DocumentEntry[]>('storage_list'),
  /** The text of one document file. */
  read: (fileName: string): Promise<string> => invokeCommand<string>('storage_read', { fileName }),
  /** Replaces a document file's text. */
  write: (fileName: string, content: string): Promise<null> => invokeCommand<null>('storage_write', { fileName, content }),
  /** Creates a document file named after the document; answers the file name chosen. */
  create: (name: string, content: string): Promise<string> => invokeCommand<string>('storage_create', { name, content }),
  /** Renames a document file after the document's new name; answers the file name now in use. */
  rename: (fileName: string, name: string): Promise<string> => invokeCommand<string>('storage_rename', { fileName, name }),
  /** Moves a document file into the trash folder. */
  trash: (fileName: string): Promise<null> => invokeCommand<null>('storage_trash', { fileName }),
};

export type StorageApi = typeof storageApi;
