// Saves an editor's document a moment after it changed: one save at a time, renaming the file
// first when the document's name changed. The delay runs from the oldest unsaved change, so a
// steady stream of edits (a drag, a script's loop) cannot put a save off for good. A failed save
// keeps the document counted as unsaved and is tried again after a growing pause, without a new
// change. A save never replaces a version of the file this page has not seen: the document then
// goes to a copy under a new name, and editing goes on there. The text is
// built in slices so that a large document does not freeze the interface while it is saved, and
// each picture's text is kept from save to save: the wait before a save writes the texts of
// pictures it has not written yet, so the save itself only joins them. Where the core keeps the
// pictures' texts (read or sent before), a save names them by their SHA-256 instead, and the
// wait works out those keys. Long runs of node text are named the same way once sent, so a save
// of a large document sends the runs its edits changed. All of that is built once while the page
// is idle after the document opens, so that the first edit's save is as small as the later ones.

import { commitFocusedField } from './fieldCommits';
import type { Document, Id } from './model';
import { AssetTexts } from './assetTexts';
import { dataKey, knownDataKey, writeInPieces } from './keptPieces';
import { NodeChunks } from './nodeChunks';
import { nextTurn, prepareAssetTexts, serializeAsPieces, serializeInSlices, SLICE_MS, type Pause } from './serializeInSlices';
import { dropUnusedAssets } from './serializeDocument';
import { randomId } from './commandEnv';
import { isSaveConflict, type StorageApi, type TextPiece } from './storageApi';

/** Where an editor's saving stands: a change waiting, a save running, all saved, or a failure. */
export type SaveStatus = 'pending' | 'saving' | 'saved' | 'error';

/** What autosave reads of an editor store. */
export interface AutosaveStore {
  getState(): { history: { present: Document } };
  subscribe(listener: () => void): () => void;
  /** Gives every state of the history a new document id and name (a copy saved under a new file). */
  replaceDocumentIdentity?(id: Id, name: string): void;
}

/** The storage commands autosave uses; without the piece commands every save sends the whole text. */
export type AutosaveStorage = Pick<StorageApi, 'write' | 'rename'> &
  Partial<Pick<StorageApi, 'writePieces' | 'keepText' | 'keepTexts' | 'openedRuns' | 'releaseTexts' | 'createFromPieces'>>;

/** Autosave's delay and callbacks. */
export interface AutosaveOptions {
  /** Longest wait from the oldest unsaved change to the start of its save; 1000 ms by default. */
  delayMs?: number;
  /** Called on every status report; `error` carries the failure's text. */
  onStatus?: (status: SaveStatus, error?: string) => void;
  /** Called with the new file name after a rename, or after the document went to a copy. */
  onFileNameChange?: (fileName: string) => void;
  /** Called when the file had changed elsewhere and the document was saved as a copy named `copyName`. */
  onConflictCopy?: (name: string, copyName: string) => void;
  /** The pauses before each new try after a failed save; the last repeats. */
  retryDelaysMs?: readonly number[];
}

/** A running autosave. */
export interface Autosave {
  /** Saves now, after any save under way; rejects with the cause when this save failed. */
  flush(): Promise<void>;
  /** Stops watching the store; saves nothing (flush first). */
  dispose(): void;
}

/** Slices a save waited for runs between two pauses that give the thread back. */
const URGENT_TURNS = 6;

/** The default wait before a save. */
export const AUTOSAVE_DELAY_MS = 1000;

/** The pauses before the tries after a failed save: 2, 4, 8 and 16 s, then every 30 s. */
export const RETRY_DELAYS_MS: readonly number[] = [2000, 4000, 8000, 16000, 30000];

/** The name of the copy a document is saved as when its file changed elsewhere. */
export function conflictCopyName(name: string): string {
  return `${name}（競合コピー）`;
}

/** The notice shown when a document was saved as a copy. */
export function conflictCopyNotice(name: string, copyName: string): string {
  return `「${name}」はほかのウィンドウかアプリで変更されていたため、上書きせず「${copyName}」として保存しました`;
}

// A new id of the same kind as `id` (its part before the last "_").
function freshIdLike(id: Id): Id {
  const cut = id.lastIndexOf('_');
  let fresh = randomId(cut > 0 ? id.slice(0, cut) : id);
  while (fresh === id) fresh = randomId(cut > 0 ? id.slice(0, cut) : id);
  return fresh;
}

// Work nobody waits for runs when the page has nothing else to do (drawing a large document that
// was just opened comes first), or between other tasks where the web view cannot tell. A page
// that is never idle still gives it a slice now and then, so that it ends.
const IDLE_WAIT_MS = 250;

function whenIdle(): Promise<void> {
  if (typeof requestIdleCallback !== 'function') return nextTurn();
  return new Promise((resume) => requestIdleCallback(() => resume(), { timeout: IDLE_WAIT_MS }));
}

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
  const retryDelays = options.retryDelaysMs ?? RETRY_DELAYS_MS;
  const present = () => store.getState().history.present;
  // Failed saves in a row: while there are any, the status stays "error" through tries and new
  // changes, and the error is reported once for the run.
  let failures = 0;
  let retryTimer: ReturnType<typeof setTimeout> | null = null;
  const report = (status: SaveStatus, error?: string) => {
    if (failures > 0 && (status === 'pending' || status === 'saving')) return;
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
  // The name the document had when its file turned out changed elsewhere, until its copy is made.
  let copyOf: string | null = null;
  let chain: Promise<void> = Promise.resolve();
  let disposed = false;
  let stopAhead = () => {};
  // Flushes waiting for their save (a switch to another document, the window closing).
  let waiting = 0;
  let turns = 0;
  // A save somebody waits for gives the thread back about every URGENT_TURNS slices instead of
  // after each: the redraw of a large document that is being left would otherwise take half the
  // thread and double the wait, while input still gets in between.
  const paced: Pause = () => (waiting > 0 && ++turns % URGENT_TURNS !== 0 ? Promise.resolve() : nextTurn());
  let wakeAhead: (() => void) | null = null;
  const assetTexts = new AssetTexts();
  const piecesWritten = storage.writePieces !== undefined && storage.keepText !== undefined;
  // Long runs of node text are kept by the core too, so a save sends what changed since the last.
  // Those of the file the document was opened from are kept by the core from the file itself.
  const { keepTexts, openedRuns } = storage;
  const nodeChunks =
    piecesWritten && keepTexts !== undefined && storage.releaseTexts !== undefined
      ? new NodeChunks(
          (texts) => keepTexts(texts),
          openedRuns === undefined ? undefined : () => openedRuns(currentFileName),
        )
      : undefined;
  const release = (keys: string[]) => {
    if (keys.length > 0) storage.releaseTexts?.(keys).catch(() => undefined);
  };
  // Whether a save was asked for: the first save's preparation ahead of it then gives way.
  let saveAsked = false;
  // The first save's work is done while the document is only looked at: the pictures' keys, each
  // node's text length and the runs the core keeps. Done at the first save instead, it is the whole
  // document's text, seconds on a large one, which a switch to another document waits for.
  if (piecesWritten) setTimeout(() => prepareDataKeys(present(), () => disposed).catch(() => undefined), 0);
  if (piecesWritten) {
    const ahead = setTimeout(() => {
      if (disposed || saveAsked) return;
      chain = chain.then(prepareFirstSave);
    }, delayMs);
    stopAhead = () => clearTimeout(ahead);
  }

  // Writes `doc` through `write` (the document's file, or a new copy), in pieces when the core keeps texts.
  async function writeDocument(doc: Document, write: (text: string) => Promise<unknown>, writeList: (list: TextPiece[]) => Promise<unknown>): Promise<void> {
    const { writePieces, keepText } = storage;
    if (writePieces !== undefined && keepText !== undefined) {
      await prepareDataKeys(doc);
      const pieces = await serializeAsPieces(doc, knownDataKey, assetTexts, paced, SLICE_MS, nodeChunks);
      await writeInPieces(
        { write: async (_, text) => (await write(text), null), writePieces: async (_, list) => (await writeList(list), null), keepText: (text) => keepText(text) },
        currentFileName,
        pieces,
      );
      if (nodeChunks !== undefined) release(nodeChunks.written());
    } else {
      await write(await serializeInSlices(doc, paced, SLICE_MS, assetTexts));
    }
  }

  // The file holds a version this page has not seen: it stays, and the document goes on as a new
  // one under a fresh id and the copy's name, saved to a new file.
  // A copy whose file is not made yet keeps the name the document had: a failed creation is tried
  // again as a copy, never as a rename of the other version's file.
  async function saveAsCopy(): Promise<Document> {
    const { createFromPieces } = storage;
    const { replaceDocumentIdentity } = store;
    if (createFromPieces === undefined || replaceDocumentIdentity === undefined) throw new Error('文書のコピーを作れません');
    if (copyOf === null) {
      const before = present();
      copyOf = before.name;
      replaceDocumentIdentity(freshIdLike(before.id), conflictCopyName(before.name));
    }
    const doc = present();
    savingDoc = doc;
    let fileName: string | null = null;
    const create = async (pieces: TextPiece[]) => {
      fileName = await createFromPieces(doc.name, pieces);
    };
    await writeDocument(doc, (text) => create([text]), create);
    currentFileName = fileName!;
    savedName = doc.name;
    const name = copyOf;
    copyOf = null;
    options.onFileNameChange?.(currentFileName);
    options.onConflictCopy?.(name, doc.name);
    return doc;
  }

  // Builds what the first save writes, without writing it; stops at its next pause once a save is
  // asked for (which goes on from what was built) or the editor closes.
  async function prepareFirstSave(): Promise<void> {
    const doc = present();
    if (disposed || saveAsked || doc !== savedDoc) return;
    // A save asked for meanwhile goes after it: the save needs the same runs kept, and a
    // preparation stopped half way would have their nodes written again (their texts are not
    // kept). Only a save somebody waits for (a switch, a close) stops it.
    const stop = () => disposed || waiting > 0;
    const stopped = new Error('stopped');
    const pause = async () => {
      if (stop()) throw stopped;
      // Once a save is asked for, it goes on at the save's pace instead of when the page is idle.
      if (saveAsked) await paced();
      else {
        await new Promise<void>((resume) => {
          wakeAhead = resume;
          void whenIdle().then(resume);
        });
        wakeAhead = null;
      }
      if (stop()) throw stopped;
    };
    try {
      await prepareDataKeys(doc, stop);
      if (!stop()) await serializeAsPieces(doc, knownDataKey, assetTexts, pause, SLICE_MS, nodeChunks);
    } catch {
      // Stopped, or a document the save will refuse with its own error.
    }
  }

  async function saveOnce(): Promise<void> {
    let doc = present();
    if (doc === savedDoc) return;
    report('saving');
    savingDoc = doc;
    try {
      if (copyOf !== null) {
        doc = await saveAsCopy();
      } else {
        if (doc.name !== savedName) {
          currentFileName = await storage.rename(currentFileName, doc.name);
          // A rename that worked stays done even when the write below fails.
          savedName = doc.name;
          options.onFileNameChange?.(currentFileName);
        }
        try {
          await writeDocument(
            doc,
            (text) => storage.write(currentFileName, text),
            (list) => storage.writePieces!(currentFileName, list),
          );
        } catch (e) {
          if (!isSaveConflict(e)) throw e;
          doc = await saveAsCopy();
        }
      }
    } catch (e) {
      const text = causeText(e);
      failures += 1;
      if (failures === 1) report('error', text);
      scheduleRetry();
      throw new Error(text);
    } finally {
      savingDoc = null;
    }
    savedDoc = doc;
    failures = 0;
    cancelRetry();
    report(present() === doc ? 'saved' : 'pending');
  }

  function cancelRetry(): void {
    if (retryTimer === null) return;
    clearTimeout(retryTimer);
    retryTimer = null;
  }

  // After a failure the save is tried again, also without a new change, until one succeeds.
  function scheduleRetry(): void {
    cancelRetry();
    if (disposed || retryDelays.length === 0) return;
    const wait = retryDelays[Math.min(failures - 1, retryDelays.length - 1)];
    retryTimer = setTimeout(() => {
      retryTimer = null;
      if (present() !== savedDoc) queueSave().catch(() => undefined);
    }, wait);
  }

  function queueSave(): Promise<void> {
    saveAsked = true;
    wakeAhead?.();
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
      // The failure is reported through the status; the retry timer tries again.
      queueSave().catch(() => undefined);
    }, delayMs);
    if (piecesWritten) prepareDataKeys(present(), () => disposed).catch(() => undefined);
    else prepareAssetTexts(present(), assetTexts, () => disposed || timer === null).catch(() => undefined);
  });

  return {
    flush() {
      commitFocusedField();
      cancelTimer();
      waiting += 1;
      const save = queueSave();
      const done = () => {
        waiting -= 1;
      };
      save.then(done, done);
      return save;
    },
    dispose() {
      disposed = true;
      stopAhead();
      wakeAhead?.();
      cancelTimer();
      cancelRetry();
      unsubscribe();
      // After the save under way, whose write may still name them.
      if (nodeChunks !== undefined) chain.then(() => release(nodeChunks.release()));
    },
  };
}
