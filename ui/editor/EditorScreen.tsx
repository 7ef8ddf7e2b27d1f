// The editor screen: top bar, tool bar, canvas and side panel over one store. It saves the
// document as it changes, registers itself for the agent, routes keys and menu commands to
// the actions, shows toasts, and opens the dialogs and the sequence preview.

import { useCallback, useEffect, useRef, useState } from 'react';
import { getActiveEditor, setActiveEditor, type ActiveEditor } from '../document/activeEditor';
import { conflictCopyNotice, startAutosave, type Autosave, type SaveStatus } from '../document/autosave';
import { registerFlush } from '../document/flushRegistry';
import type { Id } from '../document/model';
import { getOwn } from '../document/ownMap';
import { storageApi } from '../document/storageApi';
import { defaultExportTarget } from '../export/exportJobs';
import type { ExportFormat } from '../export/exportTypes';
import { setPrintDialogOpener, type PrintRequest } from '../export/printRequests';
import { useOneAtATime } from '../shell/useOneAtATime';
import type { CanvasViewSeams } from './canvas/canvasViewController';
import { CanvasView, type CanvasViewApi } from './CanvasView';
import { outlineSelection, removeBackgroundOfSelection, traceSelection } from './convertActions';
import { runEditorAction, type EditorAction } from './editorActions';
import { artboardTargetValue, editorSlots, sequenceTargetValue } from './editorSlots';
import type { EditorStore } from './editorStore';
import { imageApi } from './imageApi';
import { placeImageFromPicker } from './imagePlacement';
import { installKeyboardReturn } from './keyboardReturn';
import { routeEditorKey } from './keyToAction';
import { addGuideFromMenu, runMenuCommand, type MenuCommand } from './menuCommands';
import { closeAfterSaving } from './windowClose';
import { SequencePreview } from './SequencePreview';
import { ToastView, useToast } from './Toasts';
import { ToolBar } from './ToolBar';
import { TopBar } from './TopBar';
import { useStoreSelector } from './useStoreSelector';

/** What the root gives an editor screen. */
export interface EditorScreenProps {
  fileName: string;
  store: EditorStore;
  /** Shown as an information toast when the screen opens. */
  notice?: string;
  /** Reports a rename made by autosave. */
  onFileNameChange(fileName: string): void;
  /** Returns to the home screen. */
  onBack(): void;
  /** Replaces the canvas's renderer and timers (tests). */
  canvasSeams?: CanvasViewSeams;
}

interface ExportRequestState {
  target: string;
  format?: ExportFormat;
}

interface PrintRequestState {
  target: string;
  request?: PrintRequest;
}

function ExportDialogSlot({ store, request, onClose, onDone, onError }: { store: EditorStore; request: ExportRequestState; onClose(): void; onDone(text: string): void; onError(text: string): void }) {
  const doc = useStoreSelector(store, (state) => state.history.present);
  const Dialog = editorSlots().ExportDialog;
  if (!Dialog) return null;
  return <Dialog document={doc} initialTarget={request.target} initialFormat={request.format} onClose={onClose} onDone={onDone} onError={onError} />;
}

function PrintDialogSlot({ store, request, onClose, onDone, onError }: { store: EditorStore; request: PrintRequestState; onClose(): void; onDone(text: string): void; onError(text: string): void }) {
  const doc = useStoreSelector(store, (state) => state.history.present);
  const Dialog = editorSlots().PrintDialog;
  if (!Dialog) return null;
  return <Dialog document={doc} initialTarget={request.target} request={request.request} onClose={onClose} onDone={onDone} onError={onError} />;
}

// The range value of the default export target: the first selected node's artboard, else the first exportable one.
function defaultTargetValue(store: EditorStore): string {
  const target = defaultExportTarget(store);
  return typeof target === 'string' ? artboardTargetValue(target) : 'all';
}

/** The screen on which one document is edited. */
export function EditorScreen({ fileName, store, notice, onFileNameChange, onBack, canvasSeams }: EditorScreenProps) {
  const [saveStatus, setSaveStatus] = useState<SaveStatus>('saved');
  const [toast, showToast] = useToast(notice !== undefined && notice !== '' ? { text: notice, kind: 'info' } : null);
  const [exportRequest, setExportRequest] = useState<ExportRequestState | null>(null);
  const [printRequest, setPrintRequest] = useState<PrintRequestState | null>(null);
  const [previewId, setPreviewId] = useState<Id | null>(null);

  const view = useRef<CanvasViewApi | null>(null);
  const autosave = useRef<Autosave | null>(null);
  const status = useRef<SaveStatus>('saved');
  // Set when a save went to a copy: its notice is not replaced by "保存しました".
  const copied = useRef(false);
  // The latest props and modal state, read by listeners installed once.
  const latest = useRef({ fileName, onFileNameChange, onBack, previewId, modalOpen: false });
  latest.current = { fileName, onFileNameChange, onBack, previewId, modalOpen: exportRequest !== null || printRequest !== null };

  const showError = useCallback((text: string) => showToast({ text, kind: 'error' }), [showToast]);
  const showInfo = useCallback((text: string) => showToast({ text, kind: 'info' }), [showToast]);
  const report = useCallback((text: string | null) => {
    if (text !== null) showError(text);
  }, [showError]);

  useEffect(() => {
    const save = startAutosave(store, latest.current.fileName, storageApi, {
      onStatus: (next, error) => {
        status.current = next;
        setSaveStatus(next);
        if (error !== undefined) showError(`保存できませんでした: ${error}`);
      },
      onFileNameChange: (name) => latest.current.onFileNameChange(name),
      onConflictCopy: (name, copyName) => {
        copied.current = true;
        showInfo(conflictCopyNotice(name, copyName));
      },
    });
    autosave.current = save;
    const removeFlush = registerFlush(save.flush);
    const editor: ActiveEditor = {
      store,
      flush: save.flush,
      focus: (bounds) => {
        if (!view.current) return false;
        view.current.focus(bounds);
        return true;
      },
      fileName: () => latest.current.fileName,
    };
    setActiveEditor(editor);
    return () => {
      removeFlush();
      if (autosave.current === save) autosave.current = null;
      // The last edits are saved before the store is dropped; a failure was already shown.
      void save
        .flush()
        .catch(() => undefined)
        .finally(() => save.dispose());
      if (getActiveEditor() === editor) setActiveEditor(null);
    };
  }, [store, showError, showInfo]);

  // A dialog opens only once its part is registered; until then its entries do nothing.
  const openPrint = useCallback(
    (request?: PrintRequest) => {
      if (editorSlots().PrintDialog) setPrintRequest({ target: defaultTargetValue(store), request });
    },
    [store],
  );
  const openExport = useCallback(() => {
    if (editorSlots().ExportDialog) setExportRequest({ target: defaultTargetValue(store) });
  }, [store]);
  const exportSequence = useCallback((id: Id) => {
    if (editorSlots().ExportDialog) setExportRequest({ target: sequenceTargetValue(id), format: 'pdf' });
  }, []);

  // The agent's print requests open the print dialog, one at a time.
  const printOpen = useRef(false);
  printOpen.current = printRequest !== null;
  useEffect(() => {
    setPrintDialogOpener((request) => {
      if (printOpen.current || !editorSlots().PrintDialog) return false;
      printOpen.current = true;
      openPrint(request);
      return true;
    });
    return () => setPrintDialogOpener(null);
  }, [openPrint]);

  const saveNow = useCallback(async () => {
    copied.current = false;
    try {
      await autosave.current?.flush();
    } catch {
      return; // the failure is on screen as the save error
    }
    if (status.current !== 'error' && !copied.current) showInfo('保存しました');
  }, [showInfo]);

  const back = useCallback(async () => {
    try {
      await autosave.current?.flush();
    } catch {
      // Leaving now would drop the edits that could not be saved; the error is on screen.
      return;
    }
    latest.current.onBack();
  }, []);

  // Each job that waits on the core or the user runs once at a time, whichever entry starts it
  // (menu, top bar, shortcut): a second fast click is dropped until the first job ends.
  const oneSave = useOneAtATime();
  const oneBack = useOneAtATime();
  const oneQuit = useOneAtATime();
  const onePlacement = useOneAtATime();
  const oneConversion = useOneAtATime();

  const perform = useCallback(
    (action: EditorAction) => {
      if (action.kind === 'save') oneSave(saveNow);
      else if (action.kind === 'print') openPrint();
      else if (action.kind === 'outline') oneConversion(() => outlineSelection(store).then(report));
      else report(runEditorAction(store, view.current, action));
    },
    [store, saveNow, openPrint, report, oneSave, oneConversion],
  );

  const onCommand = useCallback(
    (command: MenuCommand) => {
      switch (command.kind) {
        case 'shortcut':
          perform(command.action);
          return;
        case 'back':
          oneBack(back);
          return;
        case 'quit':
          // As closing the window does: every editor saves, then the window closes.
          oneQuit(() => closeAfterSaving());
          return;
        case 'placeImage':
          onePlacement(() => placeImageFromPicker(store, imageApi.pick).then(report));
          return;
        case 'export':
          openExport();
          return;
        case 'previewSequence': {
          const first = store.getState().history.present.sequences?.[0];
          if (first) setPreviewId(first.id);
          return;
        }
        case 'trace':
          oneConversion(() => traceSelection(store, command.preset).then(report));
          return;
        case 'addGuide':
          report(addGuideFromMenu(store, command.guide, view.current?.viewCenter() ?? null));
          return;
        case 'removeBackground':
          oneConversion(() => removeBackgroundOfSelection(store).then(report));
          return;
        default:
          report(runMenuCommand(store, command).error);
      }
    },
    [store, perform, back, openExport, report, oneBack, oneQuit, onePlacement, oneConversion],
  );

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const { previewId: preview, modalOpen } = latest.current;
      routeEditorKey(event, {
        // Dialogs are modal: the document behind them takes no shortcuts either.
        previewOpen: preview !== null || modalOpen,
        handleKey: view.current ? (key) => view.current?.handleKey(key) ?? false : null,
        perform,
      });
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [perform]);

  useEffect(
    () =>
      installKeyboardReturn(document, () => {
        document.querySelector<HTMLCanvasElement>('.editor canvas.canvas')?.focus({ preventScroll: true });
      }),
    [],
  );

  const onCanvasReady = useCallback((api: CanvasViewApi) => {
    view.current = api;
  }, []);

  const openPage = useCallback(
    (artboardId: Id) => {
      setPreviewId(null);
      const artboard = getOwn(store.getState().history.present.artboards, artboardId);
      if (!artboard) return;
      store.selectArtboard(artboardId);
      view.current?.focus({ x: artboard.x, y: artboard.y, width: artboard.width, height: artboard.height });
    },
    [store],
  );
  const closePreview = useCallback(() => setPreviewId(null), []);

  const { PropertiesPanel, LayersPanel } = editorSlots();

  return (
    <div className="editor">
      <TopBar
        store={store}
        saveStatus={saveStatus}
        onBack={() => oneBack(back)}
        onExport={openExport}
        onPlaceImage={() => onCommand({ kind: 'placeImage' })}
        onCommand={onCommand}
        onError={showError}
      />
      <div className="editor-body">
        <ToolBar store={store} />
        <CanvasView store={store} onReady={onCanvasReady} onError={showError} onNotice={showInfo} seams={canvasSeams} />
        <aside className="side-panel">
          {PropertiesPanel ? (
            <PropertiesPanel store={store} onError={showError} onExportSequence={exportSequence} onPreviewSequence={setPreviewId} />
          ) : (
            <div className="properties-panel" />
          )}
          {LayersPanel ? <LayersPanel store={store} onError={showError} /> : <div className="layers-panel" />}
        </aside>
      </div>
      {previewId !== null && (
        <SequencePreview
          store={store}
          sequenceId={previewId}
          onChangeSequence={setPreviewId}
          onOpenPage={openPage}
          onExport={exportSequence}
          onClose={closePreview}
        />
      )}
      {printRequest !== null && (
        <PrintDialogSlot store={store} request={printRequest} onClose={() => setPrintRequest(null)} onDone={showInfo} onError={showError} />
      )}
      {exportRequest !== null && (
        <ExportDialogSlot store={store} request={exportRequest} onClose={() => setExportRequest(null)} onDone={showInfo} onError={showError} />
      )}
      {/* Last and above every overlay, so a message from a dialog or the preview is seen. */}
      <ToastView toast={toast} />
    </div>
  );
}
