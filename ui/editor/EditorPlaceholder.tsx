import { useEffect, useState } from 'react';
import { setActiveEditor, getActiveEditor, type ActiveEditor } from '../document/activeEditor';
import { startAutosave, type SaveStatus } from '../document/autosave';
import { registerFlush } from '../document/flushRegistry';
import { storageApi } from '../document/storageApi';
import type { EditorStore } from './editorStore';
import { useStoreSelector } from './useStoreSelector';

/** What the root gives an editor screen. */
export interface EditorScreenProps {
  fileName: string;
  store: EditorStore;
  notice?: string;
  onFileNameChange(fileName: string): void;
  onBack(): void;
}

/** A plain editor screen: autosave, the active-editor registration and a way back. */
export function EditorPlaceholder({ fileName, store, notice, onFileNameChange, onBack }: EditorScreenProps) {
  const [status, setStatus] = useState<SaveStatus>('saved');
  const name = useStoreSelector(store, (state) => state.history.present.name);

  useEffect(() => {
    const autosave = startAutosave(store, fileName, storageApi, { onStatus: setStatus, onFileNameChange });
    const removeFlush = registerFlush(autosave.flush);
    const editor: ActiveEditor = { store, flush: autosave.flush, focus: () => false };
    setActiveEditor(editor);
    return () => {
      removeFlush();
      void autosave.flush().catch(() => undefined).finally(() => autosave.dispose());
      if (getActiveEditor() === editor) setActiveEditor(null);
    };
    // The file name is read once: renames come back through onFileNameChange.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [store]);

  return (
    <div className="editor">
      <div className="topbar">
        <div className="topbar-left">
          <button type="button" className="text-button" onClick={onBack}>
            ← ホーム
          </button>
        </div>
        <div className="title-input">{name}</div>
        <div className="topbar-right">
          <span className={status === 'error' ? 'save-status error' : 'save-status'}>{status}</span>
        </div>
      </div>
      <div className="editor-body">
        <div className="canvas-container">{notice && <div className="toast info">{notice}</div>}</div>
      </div>
    </div>
  );
}
