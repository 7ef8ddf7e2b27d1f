// Reading a part of the editor state from a component.

import { useSyncExternalStore } from 'react';
import type { EditorState, EditorStore } from './editorStore';

/** The selected part of the store's state; the component redraws when it changes by identity. */
export function useStoreSelector<T>(store: EditorStore, selector: (state: EditorState) => T): T {
  return useSyncExternalStore(store.subscribe, () => selector(store.getState()));
}
