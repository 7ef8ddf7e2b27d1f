// Saves an editor's document a moment after it changed: one save at a time, renaming the file
// first when the document's name changed. The delay runs from the oldest unsaved change, so a
// steady stream of edits (a drag, a script's loop) cannot put a save off for good. A failed save
// keeps the document counted as unsaved, so the next change or flush tries again. The text is
// built in slices so that a large document does not freeze the interface while it is saved, and
// each picture's text is kept from save to save: the wait before a save writes the texts of
// pictures it has not written yet, so the save itself only joins them. Where the core keeps the
// pictures' texts (read or sent before), a save names them by their SHA-256 instead, and the
// wait works out those keys. Long runs of node text are named the same way once sent, so a save
// of a large document sends the runs its edits changed.

import { commitFocusedField } from './fieldCommits';
import type { Document } from './model';
import { AssetTexts } from './assetTexts';
import { dataKey, knownDataKey, writeInPieces } from './keptPieces';
import { NodeChunks } from './nodeChunks';
import { prepareAssetTexts, serializeAsPieces, serializeInSlices } from './serializeInSlices';
import { dropUnusedAssets } from './serializeDocument';
import type { StorageApi } from './storageApi';

/** Where an editor's saving stands: a change waiting, a save running, all saved, or a failure. */
export type SaveStatus = 'pending' | 'saving' | 'saved' | 'error';

/** What autosave reads of an editor store. */
export interface AutosaveStore {
  getState(): { history: { present: Document } };
  subscribe(listener: () => void): () => void;
}

/** The storage commands autosave uses; without the piece commands every save sends the whole text. */
export type AutosaveStorage = Pick<StorageApi, 'write' | 'rename'> & Partial<Pick<StorageApi, 'writePieces' | 'keepText' | 'keepTexts' | 'releaseTexts'>>;

/** Autosave's delay and callbacks. */
export interface AutosaveOptions {
  /** Longest wait from the oldest unsaved change to the start of its save; 1000 ms by default. */
  delayMs?: number;
  /** Called on every status report; `error` carries the failure's text. */
  onStatus?: (status: SaveStatus, error?: string) => void;
  /** Called with the new file name after a rename. */
  onFileNameChange?: (fileName: string) => void;
}

/** A running autosave. */
export interface Autosave {
  /** Saves now, after any save under way; rejects with the cause when this save failed. */
  flush(): Promise<void>;
  /** Stops watching the store; saves nothing (flush first). */
  dispose(): void;
}

/** The default wait before a save. */
export const AUTOSAVE_DELAY_MS = 1000;

function causeText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// Works out the key of every picture the document writes, once per picture and one picture at a
// time: reading a picture's text for its digest holds the thread for a moment each.
async function prepareDataKeys(doc: Document, stop: () => boolean = () => false): Promise<void> {
  const assets = dropUnusedAssets(doc).assets;
  if (assets === undefined) return;
  for (const asset of Object.values(assets)) {
    if (stop()) return;
    if (knownDataKey(asset) === undefined) await dataKey(asset);
  }
}

/** Starts saving `store`'s document to `fileName`, each change within `delayMs` (or right after the save under way). */
export function startAutosave(store: AutosaveStore, fileName: string, storage: AutosaveStorage, options: AutosaveOptions = {}): Autosave {
  const delayMs = options.delayMs ?? AUTOSAVE_DELAY_MS;
  const present = () => store.getState().history.present;
  const report = (status: SaveStatus, error?: string) => {
    if (error === undefined) options.onStatus?.(status);
    else options.onStatus?.(status, error);
  };

  let currentFileName = fileName;
  let savedDoc = present();
  // The document the running save writes: once it is written, a change back to the document
  // saved before (an undo during the save) needs a save of its own.
  let savingDoc: Document | null = null;
  let savedName = savedDoc.name;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let chain: Promise<void> = Promise.resolve();
  let disposed = false;
  const assetTexts = new AssetTexts();
  const piecesWritten = storage.writePieces !== undefined && storage.keepText !== undefined;
  // Long runs of node text are kept by the core too, so a save sends what changed since the last.
  const { keepTexts } = storage;
  const nodeChunks = piecesWritten && keepTexts !== undefined && storage.releaseTexts !== undefined ? new NodeChunks((texts) => keepTexts(texts)) : undefined;
  const release = (keys: string[]) => {
    if (keys.length > 0) storage.releaseTexts?.(keys).catch(() => undefined);
  };
  // The pictures' keys are worked out while the document is looked at, so a first save finds them.
  if (piecesWritten) setTimeout(() => prepareDataKeys(present(), () => disposed).catch(() => undefined), 0);

  async function saveOnce(): Promise<void> {
    const doc = present();
    if (doc === savedDoc) return;
    report('saving');
    savingDoc = doc;
    try {
      if (doc.name !== savedName) {
        currentFileName = await storage.rename(currentFileName, doc.name);
        // A rename that worked stays done even when the write below fails.
        savedName = doc.name;
        options.onFileNameChange?.(currentFileName);
      }
      const { writePieces, keepText } = storage;
      if (writePieces !== undefined && keepText !== undefined) {
        await prepareDataKeys(doc);
        const pieces = await serializeAsPieces(doc, knownDataKey, assetTexts, undefined, undefined, nodeChunks);
        await writeInPieces(
          { write: (name, text) => storage.write(name, text), writePieces: (name, list) => writePieces(name, list), keepText: (text) => keepText(text) },
          currentFileName,
          pieces,
        );
        if (nodeChunks !== undefined) release(nodeChunks.written());
      } else {
        await storage.write(currentFileName, await serializeInSlices(doc, undefined, undefined, assetTexts));
      }
    } catch (e) {
      const text = causeText(e);
      report('error', text);
      throw new Error(text);
    } finally {
      savingDoc = null;
    }
    savedDoc = doc;
    report(present() === doc ? 'saved' : 'pending');
  }

  function queueSave(): Promise<void> {
    const save = chain.then(saveOnce);
    // A failure is this save's answer only; later saves still run.
    chain = save.catch(() => undefined);
    return save;
  }

  function cancelTimer(): void {
    if (timer === null) return;
    clearTimeout(timer);
    timer = null;
  }

  const unsubscribe = store.subscribe(() => {
    if (present() === (savingDoc ?? savedDoc)) return;
    report('pending');
    // A running timer already covers this change: restarting it would let edits that keep
    // coming hold the save back indefinitely.
    if (timer !== null) return;
    timer = setTimeout(() => {
      timer = null;
      // The failure is reported through the status; the next change or flush retries.
      queueSave().catch(() => undefined);
    }, delayMs);
    if (piecesWritten) prepareDataKeys(present(), () => disposed).catch(() => undefined);
    else prepareAssetTexts(present(), assetTexts, () => disposed || timer === null).catch(() => undefined);
  });

  return {
    flush() {
      commitFocusedField();
      cancelTimer();
      return queueSave();
    },
    dispose() {
      disposed = true;
      cancelTimer();
      unsubscribe();
      // After the save under way, whose write may still name them.
      if (nodeChunks !== undefined) chain.then(() => release(nodeChunks.release()));
    },
  };
}
