// Which editor is open, the root's way of opening a document, and waits for a document to
// show. The agent's tools reach the open document through here.

import type { EditorStore } from '../editor/editorStore';
import { randomId } from './commandEnv';
import type { Box } from './geometry';
import type { Document, Id } from './model';

/** The editor screen as others reach it. */
export interface ActiveEditor {
  store: EditorStore;
  /** Saves the editor's pending changes now; rejects when the save failed. */
  flush(): Promise<void>;
  /** Centres the view on world bounds; answers whether it could. */
  focus(bounds: Box): boolean;
  /** The file the editor saves to, as it is now (a rename changes it). */
  fileName?(): string;
}

/** The root's operation that shows a document in the editor, with a notice. */
export type DocumentOpener = (fileName: string, doc: Document, notice: string) => Promise<void> | void;

/** The answer of opening a document for the agent. */
export interface OpenedDocument {
  fileName: string;
  name: string;
  alreadyOpen: boolean;
}

/** How long the agent's open waits for the editor to show the document. */
export const OPEN_DOCUMENT_TIMEOUT_MS = 15_000;

/** How long the agent's open waits for the root to register its opener while the page starts. */
export const OPENER_WAIT_MS = 10_000;

interface Waiter {
  documentId: Id;
  resolve: () => void;
}

let activeEditor: ActiveEditor | null = null;
let documentOpener: DocumentOpener | null = null;
let openerReadying: (() => void) | null = null;
const waiters = new Set<Waiter>();
const openerWaiters = new Set<() => void>();

/** Sets the active editor (or none); waits for its document end. */
export function setActiveEditor(editor: ActiveEditor | null): void {
  activeEditor = editor;
  const id = activeDocumentId();
  if (id === null) return;
  for (const waiter of [...waiters]) {
    if (waiter.documentId !== id) continue;
    waiters.delete(waiter);
    waiter.resolve();
  }
}

/** The active editor, or null. */
export function getActiveEditor(): ActiveEditor | null {
  return activeEditor;
}

/** The active editor's store, or null. */
export function getActiveStore(): EditorStore | null {
  return activeEditor?.store ?? null;
}

/** The id of the active editor's present document, or null. */
export function activeDocumentId(): Id | null {
  return activeEditor?.store.getState().history.present.id ?? null;
}

/** The file the active editor saves to, or null (no editor, or one that does not say). */
export function activeFileName(): string | null {
  return activeEditor?.fileName?.() ?? null;
}

/**
 * Whether the document read from `fileName` with id `documentId` is the one being edited. The
 * file decides: a copy of a file keeps its document's id, and the opened document may carry a
 * fresh id its file does not have yet.
 */
export function isActiveDocument(fileName: string, documentId: Id): boolean {
  if (activeEditor === null) return false;
  const open = activeFileName();
  return open !== null ? open === fileName : documentId === activeDocumentId();
}

// A new id of the same kind as `id` (its part before the last "_"), unlike the open document's.
function freshIdLike(id: Id): Id {
  const cut = id.lastIndexOf('_');
  const prefix = cut > 0 ? id.slice(0, cut) : id;
  let fresh = randomId(prefix);
  while (fresh === activeDocumentId()) fresh = randomId(prefix);
  return fresh;
}

/**
 * Registers the root's document opener (or none), and what readies it for a document that is
 * still being read (the editor's half loads meanwhile instead of after the read).
 */
export function setDocumentOpener(opener: DocumentOpener | null, ready?: () => void): void {
  documentOpener = opener;
  openerReadying = opener === null ? null : (ready ?? null);
  if (opener === null) return;
  for (const wake of [...openerWaiters]) wake();
}

/** Readies the registered opener for a document about to be read; nothing without one. */
export function readyDocumentOpener(): void {
  openerReadying?.();
}

/** The registered document opener, or null. */
export function getDocumentOpener(): DocumentOpener | null {
  return documentOpener;
}

/**
 * The registered opener, waiting up to `limitMs` for one: the agent's tools are registered
 * before the interface that opens documents has loaded, so a call made at start finds none yet.
 */
export function waitForDocumentOpener(limitMs: number): Promise<DocumentOpener> {
  if (documentOpener !== null) return Promise.resolve(documentOpener);
  return new Promise<DocumentOpener>((resolve, reject) => {
    const wake = () => {
      if (documentOpener === null) return;
      openerWaiters.delete(wake);
      clearTimeout(timer);
      resolve(documentOpener);
    };
    const timer = setTimeout(() => {
      openerWaiters.delete(wake);
      reject(new Error('アプリの画面を切り替えられません（起動中かもしれません）'));
    }, limitMs);
    openerWaiters.add(wake);
  });
}

/** Resolves when the active editor shows document `documentId`; rejects when `limitMs` passes first. */
export function waitForOpenDocument(documentId: Id, limitMs: number): Promise<void> {
  if (activeDocumentId() === documentId) return Promise.resolve();
  return new Promise<void>((resolve, reject) => {
    const waiter: Waiter = {
      documentId,
      resolve: () => {
        clearTimeout(timer);
        resolve();
      },
    };
    const timer = setTimeout(() => {
      waiters.delete(waiter);
      reject(new Error('文書を開けませんでした（画面の切り替えが時間内に終わりませんでした）'));
    }, limitMs);
    waiters.add(waiter);
  });
}

function causeText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * Shows `doc` from `fileName` in the editor for the agent, saving the open editor first. A file
 * holding the open document's id under another name is opened as a document of its own, with a
 * fresh id that its next save writes, so the agent's edits land in the file it named.
 */
export async function openDocumentForAgent(fileName: string, opened: Document): Promise<OpenedDocument> {
  if (isActiveDocument(fileName, opened.id)) return { fileName, name: opened.name, alreadyOpen: true };
  const opener = await waitForDocumentOpener(OPENER_WAIT_MS);
  const doc = opened.id === activeDocumentId() ? { ...opened, id: freshIdLike(opened.id) } : opened;
  const open = getActiveEditor();
  if (open !== null) {
    try {
      await open.flush();
    } catch (e) {
      // The open editor stays: switching now would drop its unsaved changes.
      throw new Error(`保存できませんでした: ${causeText(e)}`);
    }
  }
  // Not awaited: the wait below is what tells that the editor shows the document.
  Promise.resolve(opener(fileName, doc, `Claude が「${doc.name}」を開きました`)).catch((e: unknown) =>
    console.error('the editor could not open the document', e),
  );
  await waitForOpenDocument(doc.id, OPEN_DOCUMENT_TIMEOUT_MS);
  return { fileName, name: doc.name, alreadyOpen: false };
}
