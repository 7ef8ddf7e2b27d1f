import { useCallback, useEffect, useRef, useState } from 'react';
import { setActiveEditor, getActiveEditor, type ActiveEditor } from '../document/activeEditor';
import { startAutosave, type SaveStatus } from '../document/autosave';
import { registerFlush } from '../document/flushRegistry';
import { storageApi } from '../document/storageApi';
import { isTypingTarget } from './canvas/isTypingTarget';
import { CanvasView, type CanvasViewApi } from './CanvasView';
import type { EditorStore } from './editorStore';
import { POINTER_TOOLS, TOOL_ICONS } from './tools/toolCatalog';
import { useStoreSelector } from './useStoreSelector';

// How long a toast stays.
const TOAST_MS = 4000;

// One toast at a time, replaced by the next and cleared after a while.
function useToast(): [{ text: string; info: boolean } | null, (text: string, info: boolean) => void] {
  const [toast, setToast] = useState<{ text: string; info: boolean } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const show = useCallback((text: string, info: boolean) => {
    if (timer.current) clearTimeout(timer.current);
    setToast({ text, info });
    timer.current = setTimeout(() => setToast(null), TOAST_MS);
  }, []);
  return [toast, show];
}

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
  const tool = useStoreSelector(store, (state) => state.tool);
  const canvasApi = useRef<CanvasViewApi | null>(null);
  const [toast, showToast] = useToast();
  const onCanvasReady = useCallback((api: CanvasViewApi) => {
    canvasApi.current = api;
  }, []);
  const onCanvasError = useCallback((message: string) => showToast(message, false), [showToast]);
  const onCanvasNotice = useCallback((message: string) => showToast(message, true), [showToast]);

  // Plain keys go to the canvas first, so the current tool can take Enter, Escape or Delete.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (isTypingTarget(event.target) || event.ctrlKey || event.metaKey) return;
      if (canvasApi.current?.handleKey(event.key)) event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  useEffect(() => {
    const autosave = startAutosave(store, fileName, storageApi, { onStatus: setStatus, onFileNameChange });
    const removeFlush = registerFlush(autosave.flush);
    const editor: ActiveEditor = {
      store,
      flush: autosave.flush,
      focus: (bounds) => {
        if (!canvasApi.current) return false;
        canvasApi.current.focus(bounds);
        return true;
      },
    };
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
        <div className="toolbar">
          {POINTER_TOOLS.map((entry) => (
            <button
              key={entry.id}
              type="button"
              className={entry.id === tool ? 'tool-button active' : 'tool-button'}
              title={`${entry.label} (${entry.key})`}
              aria-label={entry.label}
              onClick={() => store.setTool(entry.id)}
            >
              {TOOL_ICONS[entry.id]}
            </button>
          ))}
        </div>
        <CanvasView store={store} onReady={onCanvasReady} onError={onCanvasError} onNotice={onCanvasNotice}>
          {toast ? <div className={toast.info ? 'toast info' : 'toast'}>{toast.text}</div> : notice && <div className="toast info">{notice}</div>}
        </CanvasView>
      </div>
    </div>
  );
}
