// Loads the editor's half of the interface once; its parts are registered when it arrives.

import type { EditorScreenProps } from './EditorScreen';
import type { AppView } from './editorView';
import type { Document } from '../document/model';
import type { ComponentType } from 'react';

/** What the root needs from the editor's half. */
export interface EditorParts {
  EditorScreen: ComponentType<EditorScreenProps>;
  createEditorView(fileName: string, doc: Document, notice?: string): AppView;
  prepareDocument(doc: Document, notice?: string): Promise<{ doc: Document; notice?: string }>;
}

let loading: Promise<EditorParts> | null = null;

/** The editor's half, imported on the first call; a failed import is tried again on the next. */
export function loadEditorParts(): Promise<EditorParts> {
  loading ??= import('./editorParts').then(
    (parts) => {
      parts.registerEditorParts();
      return parts;
    },
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}
