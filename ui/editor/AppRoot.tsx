import { useCallback, useEffect, useRef, useState, type ComponentType } from 'react';
import { setDocumentOpener } from '../document/activeEditor';
import type { Document } from '../document/model';
import { parseDocument } from '../document/parseDocument';
import { storageApi } from '../document/storageApi';
import type { EditorScreenProps } from './EditorScreen';
import type { AppView } from './editorView';
import { HomeScreen, type HeldDocument, type HomePanels } from './HomeScreen';
import { errorText } from './errorText';
import { loadEditorParts, type EditorParts } from './loadEditorParts';
import { forgetOpenFile, RELOADED_NOTICE, rememberedOpenFile, rememberOpenFile } from './reopenAfterReload';
import { installWindowCloseHandler } from './windowClose';

/** What the root is built with; every part is optional so tests can leave pieces out. */
export interface AppRootServices {
  /** Starts the agent bridge; resolves to the function that stops it. */
  startBridge?: () => Promise<() => void>;
  /** The editor screen, in place of the one the editor's half brings. */
  EditorScreen?: ComponentType<EditorScreenProps>;
  /** Loads the editor's half; by default its own chunk. */
  loadEditor?: () => Promise<EditorParts>;
  /** Shown after either screen (the update banner). */
  Banner?: ComponentType;
  /** The home screen's extra panels. */
  homePanels?: HomePanels;
  /** Called when a home screen first shows its list with the thumbnails loaded. */
  onHomeShown?: () => void;
}

/** The interface's top-level view: the home screen or one editor. */
export function AppRoot({ startBridge, EditorScreen, loadEditor = loadEditorParts, Banner, homePanels, onHomeShown }: AppRootServices = {}) {
  const [view, setView] = useState<AppView>({ kind: 'home' });
  const mounted = useRef(true);
  // The file that was open when the page went down, reopened once at start.
  const [reopening, setReopening] = useState(() => rememberedOpenFile());
  const [homeError, setHomeError] = useState<string | undefined>(undefined);
  const viewRef = useRef(view);
  viewRef.current = view;
  // Set before the first editor view, so an editor view always has its screen.
  const [LoadedEditorScreen, setLoadedEditorScreen] = useState<ComponentType<EditorScreenProps> | null>(null);

  const openEditor = useCallback(
    async (fileName: string, doc: Document, notice?: string) => {
      const parts = await loadEditor();
      const prepared = await parts.prepareDocument(doc, notice);
      if (!mounted.current) return;
      setLoadedEditorScreen(() => parts.EditorScreen);
      setView((current) => {
        // The same file keeps its editor screen: the screen moves to the new store, no new notice.
        if (current.kind === 'editor' && current.key === fileName) {
          return { ...parts.createEditorView(fileName, prepared.doc), notice: current.notice };
        }
        return parts.createEditorView(fileName, prepared.doc, prepared.notice);
      });
    },
    [loadEditor],
  );

  useEffect(() => {
    mounted.current = true;
    let stop: (() => void) | null = null;
    let gone = false;
    if (startBridge) {
      startBridge().then(
        (stopBridge) => {
          if (gone) stopBridge();
          else stop = stopBridge;
        },
        (error) => console.error('MCP ブリッジを開始できませんでした', error),
      );
    }
    // Closing the window saves every editor first.
    const removeCloseHandler = installWindowCloseHandler();
    // The agent does not await the opener; its wait for the document reports the failure.
    // The editor's half loads while the agent's document is read; a failed load is tried again by the opener.
    setDocumentOpener(
      (fileName, doc, notice) => openEditor(fileName, doc, notice).catch((error) => console.error(error)),
      () => void loadEditor().catch(() => undefined),
    );
    return () => {
      gone = true;
      mounted.current = false;
      stop?.();
      removeCloseHandler();
      setDocumentOpener(null);
    };
  }, [openEditor, startBridge]);

  useEffect(() => {
    const fileName = reopening;
    if (fileName === null) return;
    let live = true;
    (async () => {
      try {
        const doc = parseDocument(await storageApi.readForEditing(fileName));
        // Something was opened meanwhile: that choice stands.
        if (live && viewRef.current.kind === 'home') await openEditor(fileName, doc, RELOADED_NOTICE);
      } catch (failure) {
        if (live) setHomeError('開けませんでした: ' + errorText(failure));
      }
      if (live) setReopening(null);
    })();
    return () => {
      live = false;
    };
    // Once, for the file found at start.
  }, []);

  // The open editor's file survives a reload of the page; the home screen clears it.
  useEffect(() => {
    if (view.kind === 'editor') rememberOpenFile(view.fileName);
    else if (reopening === null) forgetOpenFile();
  }, [view, reopening]);

  const onFileNameChange = useCallback((fileName: string) => {
    setView((current) => (current.kind === 'editor' ? { ...current, fileName } : current));
  }, []);
  // The document left behind was just saved: the home screen draws its card from it.
  const [held, setHeld] = useState<HeldDocument | null>(null);
  const onBack = useCallback(() => {
    const current = viewRef.current;
    setHeld(current.kind === 'editor' ? { fileName: current.fileName, doc: current.store.getState().history.present } : null);
    setView({ kind: 'home' });
  }, []);

  const Editor = EditorScreen ?? LoadedEditorScreen;
  return (
    <>
      {view.kind === 'home' || Editor === null ? (
        <HomeScreen onOpen={(fileName, doc) => openEditor(fileName, doc)} panels={homePanels} onShown={onHomeShown} initialError={homeError} held={held} />
      ) : (
        <Editor
          key={view.key}
          fileName={view.fileName}
          store={view.store}
          notice={view.notice}
          onFileNameChange={onFileNameChange}
          onBack={onBack}
        />
      )}
      {Banner && <Banner />}
    </>
  );
}
