import { appCommandEnv } from '../render/appCommandEnv';
import type { Document } from '../document/model';
import { createEditorStore, type EditorStore } from './editorStore';
import { indexWhenIdle } from './offArtboardIndex';

/** What the root shows: the home screen or one editor. */
export type AppView =
  | { kind: 'home' }
  | { kind: 'editor'; key: string; fileName: string; store: EditorStore; notice?: string };

/** From this many nodes, an opened document's off-artboard index is built before its first edit. */
const INDEX_AHEAD_NODES = 5000;

/** The editor view of a freshly opened document, on a new store. */
export function createEditorView(fileName: string, doc: Document, notice?: string): AppView {
  const store = createEditorStore(doc, appCommandEnv);
  if (doc.nodes.size >= INDEX_AHEAD_NODES) indexWhenIdle(store.getState().history.present);
  return { kind: 'editor', key: fileName, fileName, store, notice };
}
