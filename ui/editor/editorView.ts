import { appCommandEnv } from '../render/appCommandEnv';
import type { Document } from '../document/model';
import { createEditorStore, type EditorStore } from './editorStore';

/** What the root shows: the home screen or one editor. */
export type AppView =
  | { kind: 'home' }
  | { kind: 'editor'; key: string; fileName: string; store: EditorStore; notice?: string };

/** The editor view of a freshly opened document, on a new store. */
export function createEditorView(fileName: string, doc: Document, notice?: string): AppView {
  return { kind: 'editor', key: fileName, fileName, store: createEditorStore(doc, appCommandEnv), notice };
}
