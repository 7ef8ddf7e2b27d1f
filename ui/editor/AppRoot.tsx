import { useCallback, useEffect, useRef, useState, type ComponentType } from 'react';
import { setDocumentOpener } from '../document/activeEditor';
import type { Document } from '../document/model';
import { relayoutAllText } from '../document/relayoutText';
import { appCommandEnv } from '../render/appCommandEnv';
import { ensureFonts, fontsUsedBy } from '../render/fonts';
import { EditorScreen as DefaultEditorScreen, type EditorScreenProps } from './EditorScreen';
import { createEditorView, type AppView } from './editorView';
import { HomeScreen, type HomePanels } from './HomeScreen';
import { installWindowCloseHandler } from './windowClose';

/** What the root is built with; every part is optional so tests can leave pieces out. */
export interface AppRootServices {
  /** Starts the agent bridge; resolves to the function that stops it. */
  startBridge?: () => Promise<() => void>;
  /** The editor screen. */
  EditorScreen?: ComponentType<EditorScreenProps>;
  /** Shown after either screen (the update banner). */
  Banner?: ComponentType;
  /** The home screen's extra panels. */
  homePanels?: HomePanels;
}

/**
 * Loads the fonts a document uses and lays its text out again; answers the re-laid document and
 * the notice lines (the given notice first, then the font notices).
 */
export async function prepareDocument(doc: Document, notice?: string): Promise<{ doc: Document; notice?: string }> {
  const fontNotices = await ensureFonts(fontsUsedBy(doc));
  const lines = [notice ?? '', ...fontNotices].filter((line) => line !== '');
  return { doc: relayoutAllText(doc, appCommandEnv), notice: lines.length > 0 ? lines.join('\n') : undefined };
}

/** The interface's top-level view: the home screen or one editor. */
export function AppRoot({ startBridge, EditorScreen = DefaultEditorScreen, Banner, homePanels }: AppRootServices = {}) {
  const [view, setView] = useState<AppView>({ kind: 'home' });
  const mounted = useRef(true);

  const openEditor = useCallback(async (fileName: string, doc: Document, notice?: string) => {
    const prepared = await prepareDocument(doc, notice);
    if (!mounted.current) return;
    setView((current) => {
      // The same file keeps its editor screen: the screen moves to the new store, no new notice.
      if (current.kind === 'editor' && current.key === fileName) {
        return { ...createEditorView(fileName, prepared.doc), notice: current.notice };
      }
      return createEditorView(fileName, prepared.doc, prepared.notice);
    });
  }, []);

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
    setDocumentOpener((fileName, doc, notice) => openEditor(fileName, doc, notice).catch((error) => console.error(error)));
    return () => {
      gone = true;
      mounted.current = false;
      stop?.();
      removeCloseHandler();
      setDocumentOpener(null);
    };
  }, [openEditor, startBridge]);

  const onFileNameChange = useCallback((fileName: string) => {
    setView((current) => (current.kind === 'editor' ? { ...current, fileName } : current));
  }, []);
  const onBack = useCallback(() => setView({ kind: 'home' }), []);

  return (
    <>
      {view.kind === 'home' ? (
        <HomeScreen onOpen={(fileName, doc) => openEditor(fileName, doc)} panels={homePanels} />
      ) : (
        <EditorScreen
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
