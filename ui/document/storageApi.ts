import { invokeCommand } from '../shell/bridge';
import type { CutJsonText } from './parseJsonText';
import type { FileRun } from './nodeChunks';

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
  /** Absent or null when the core could not summarise the file: it must be read and parsed whole, unless `failure` says why it cannot be opened. */
  summary?: StoredSummary | null;
  /** Why the file cannot be opened, as its read and parse would say, found by the core while the file is unchanged: it is not read again. */
  failure?: string | null;
  /** Names this version of the file (absent or null: not a regular file); a thumbnail is kept per stamp. */
  stamp?: string | null;
}

/** A thumbnail the core keeps for a document, with the stamp of the file it was drawn from. */
export interface StoredThumbnail {
  fileName: string;
  stamp: string;
  thumbnail: string;
}

// The stamp each file got from this page's last write to it; a file whose write failed or that
// was renamed since has none.
const writtenStamps = new Map<string, string>();

// The version of each file this page has seen: answered by a read for editing or by the page's
// own last write. A save names it, and the core refuses to replace any other version.
const seenStamps = new Map<string, string>();

/** A save refused because the file holds a version this page has not seen; nothing was written. */
export class SaveConflict extends Error {
  constructor(readonly fileName: string) {
    super(`save conflict: ${fileName}`);
    this.name = 'SaveConflict';
  }
}

/** Whether `error` is a refused save of a file changed elsewhere. */
export function isSaveConflict(error: unknown): error is SaveConflict {
  return error instanceof SaveConflict;
}

type SaveAnswer = string | null | { conflict: true };

// The listing names a file's version by its key alone ("size-device-inode-modified-changed"); a
// save's stamp ("e1:" and the same five numbers, then when it was taken and the bytes' hash)
// holds it.
function listedStampOf(stamp: string): string {
  const parts = stamp.split(':');
  return parts[0] === 'e1' && parts.length === 8 ? parts.slice(1, 6).join('-') : stamp;
}

function saved(fileName: string, answer: SaveAnswer): string | null {
  if (answer !== null && typeof answer === 'object') throw new SaveConflict(fileName);
  if (typeof answer === 'string') {
    writtenStamps.set(fileName, listedStampOf(answer));
    seenStamps.set(fileName, answer);
  }
  return answer;
}

// A cut read answers the stamp of the bytes it read beside the text.
function stampOf(answer: CutJsonText | string): string | undefined {
  if (typeof answer === 'string') return undefined;
  const { stamp } = answer as { stamp?: unknown };
  return typeof stamp === 'string' ? stamp : undefined;
}

// Cut reads on their way, by file: the home drawing a card and the agent opening the same document
// at once share one, so its pictures cross the bridge once. A change of the file by this page ends
// the sharing, so that no read asked for after it gets what was read before.
const readsOnTheWay = new Map<string, ReadOnTheWay>();

function cutRead(fileName: string, keep: boolean): Promise<CutJsonText | string> {
  // A read for editing records the version it read: the editor's saves name it.
  const seen = (answer: CutJsonText | string) => {
    const stamp = stampOf(answer);
    if (stamp !== undefined) seenStamps.set(fileName, stamp);
    return answer;
  };
  const onTheWay = readsOnTheWay.get(fileName);
  if (onTheWay) {
    if (keep && !onTheWay.keeps) {
      // A read for drawing keeps nothing; the core keeps the pictures from the file itself.
      onTheWay.keeps = true;
      invokeCommand<null>('storage_keep_file', { fileName }).catch(() => null);
      // An editor must know which version it holds: a read answered whole carries no stamp, so
      // the file is read again for editing.
      const shared = onTheWay.read.then((answer) => {
        const stamp = stampOf(answer);
        if (stamp === undefined) return invokeCommand<CutJsonText | string>('storage_read_kept', { fileName }).then(seen);
        return seen(answer);
      });
      onTheWay.read = shared;
      return shared;
    }
    return onTheWay.read;
  }
  const asked = invokeCommand<CutJsonText | string>(keep ? 'storage_read_kept' : 'storage_read_cut', { fileName });
  const read = keep ? asked.then(seen) : asked;
  const entry: ReadOnTheWay = { read, keeps: keep };
  readsOnTheWay.set(fileName, entry);
  const arrived = () => {
    if (readsOnTheWay.get(fileName) === entry) readsOnTheWay.delete(fileName);
  };
  read.then(arrived, arrived);
  return read;
}

// The sharing above replaces a read on its way; the entry keeps the latest.
interface ReadOnTheWay {
  read: Promise<CutJsonText | string>;
  keeps: boolean;
}

async function write(fileName: string, content: string): Promise<string | null> {
  readsOnTheWay.delete(fileName);
  writtenStamps.delete(fileName);
  const stamp = seenStamps.get(fileName) ?? null;
  return saved(fileName, await invokeCommand<SaveAnswer>('storage_write', { fileName, content, stamp }));
}

/** A piece of a document's text: as it is, or a long text the core keeps, named by its SHA-256. */
export type TextPiece = string | { kept: string };

/** The start of the core's error for a write naming texts it no longer keeps; the keys follow, comma-separated. */
export const KEPT_TEXT_MISSING = 'kept text missing: ';

async function writePieces(fileName: string, pieces: TextPiece[]): Promise<string | null> {
  readsOnTheWay.delete(fileName);
  writtenStamps.delete(fileName);
  const stamp = seenStamps.get(fileName) ?? null;
  return saved(fileName, await invokeCommand<SaveAnswer>('storage_write_pieces', { fileName, pieces, stamp }));
}

/** A new document file from a text in pieces; answers the file name chosen. The page has seen the file it wrote. */
async function createFromPieces(name: string, pieces: TextPiece[]): Promise<string> {
  const created = await invokeCommand<{ fileName: string; stamp: string }>('storage_create_pieces', { name, pieces });
  writtenStamps.set(created.fileName, listedStampOf(created.stamp));
  seenStamps.set(created.fileName, created.stamp);
  return created.fileName;
}

async function rename(fileName: string, name: string): Promise<string> {
  readsOnTheWay.delete(fileName);
  writtenStamps.delete(fileName);
  const seen = seenStamps.get(fileName);
  const renamed = await invokeCommand<string>('storage_rename', { fileName, name });
  readsOnTheWay.delete(renamed);
  writtenStamps.delete(renamed);
  // The version seen moves with the file: the bytes are the same.
  if (renamed !== fileName) {
    seenStamps.delete(fileName);
    if (seen === undefined) seenStamps.delete(renamed);
    else seenStamps.set(renamed, seen);
  }
  return renamed;
}

/** The interface's wrappers of the core's document storage commands. */
export const storageApi = {
  /** The documents folder's path. */
  dir: (): Promise<string> => invokeCommand<string>('storage_dir'),
  /** Every stored document, newest first. */
  list: (): Promise<DocumentEntry[]> => invokeCommand<DocumentEntry[]>('storage_list'),
  /** One stored document as the listing has it; none when the folder has no such document. */
  listOne: async (fileName: string): Promise<DocumentEntry | undefined> => (await invokeCommand<DocumentEntry[]>('storage_list_one', { fileName }))[0],
  /** The text of one document file. */
  read: (fileName: string): Promise<string> => invokeCommand<string>('storage_read', { fileName }),
  /**
   * A document opened for editing, its long plain strings cut out of the text (for parseDocument);
   * the core keeps those strings for later writes in pieces. A read of the file already on its
   * way is shared.
   */
  readForEditing: (fileName: string): Promise<CutJsonText | string> => cutRead(fileName, true),
  /** The same read for drawing a document: the core keeps nothing of it, and a text with nothing to cut comes whole. */
  readForDrawing: (fileName: string): Promise<CutJsonText | string> => cutRead(fileName, false),
  /** Replaces a document file's text; answers the written file's stamp (null when unknown). */
  write,
  /** Replaces a document file's text given in pieces; rejects with KEPT_TEXT_MISSING and the keys when a kept text is gone. */
  writePieces,
  /** Has the core keep a long text; answers its key (SHA-256, lower-case hex). */
  keepText: (text: string): Promise<string> => invokeCommand<string>('storage_keep_text', { text }),
  /** Has the core keep each text of `joined`, cut at U+001E (JSON texts, which hold no raw control character); answers their keys in order. */
  keepTexts: (joined: string): Promise<string[]> => invokeCommand<string[]>('storage_keep_texts', { text: joined }),
  /** Has the core keep the node runs of a document file as the file holds them; answers them (none for a file laid out otherwise). */
  openedRuns: (fileName: string): Promise<FileRun[]> => invokeCommand<FileRun[]>('storage_opened_runs', { fileName }),
  /** Lets the core go of kept texts no save names any more. */
  releaseTexts: (keys: string[]): Promise<null> => invokeCommand<null>('storage_release_texts', { keys }),
  /** Creates a document file named after the document; answers the file name chosen. */
  create: (name: string, content: string): Promise<string> => createFromPieces(name, [content]),
  /** The same for a text in pieces (the copy of a document whose file changed elsewhere). */
  createFromPieces,
  /** Renames a document file after the document's new name; answers the file name now in use. */
  rename,
  /** Moves a document file into the trash folder. */
  trash: (fileName: string): Promise<null> => {
    readsOnTheWay.delete(fileName);
    seenStamps.delete(fileName);
    return invokeCommand<null>('storage_trash', { fileName });
  },
  /** The thumbnails kept for documents whose files are still the ones they were drawn from. */
  thumbnails: (): Promise<StoredThumbnail[]> => invokeCommand<StoredThumbnail[]>('storage_thumbnails'),
  /** Hands the core a thumbnail drawn from the file of `stamp`; answers whether it was kept. */
  putThumbnail: (fileName: string, stamp: string, thumbnail: string): Promise<boolean> =>
    invokeCommand<boolean>('storage_put_thumbnail', { fileName, stamp, thumbnail }),
  /** The stamp this page's last successful write to `fileName` answered, if any. */
  writtenStamp: (fileName: string): string | undefined => writtenStamps.get(fileName),
};

export type StorageApi = typeof storageApi;
