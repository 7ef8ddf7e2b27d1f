import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { randomId } from '../document/commandEnv';
import type { Document } from '../document/model';
import { parseDocument } from '../document/parseDocument';
import { serializeDocument } from '../document/serializeDocument';
import { storageApi } from '../document/storageApi';
import { ask } from '../shell/bridge';
import { useOneAtATime } from '../shell/useOneAtATime';
import { APP_ICON } from './appIcon';
import { DocumentThumbnail } from './DocumentThumbnail';
import { errorText } from './errorText';
import { drawMissingCards, type HeldDocument } from './homeCards';
import { arrivedCards, takeCards, type HomeCard } from './homeStart';
import { LegacyImportPanel } from './LegacyImportPanel';
import { NewDocumentDialog } from './NewDocumentDialog';
import { paperPrintFor } from './newDocumentPresets';
import { setTheme, storedTheme, THEME_LABELS, THEMES, type Theme } from './theme';

export { type HeldDocument } from './homeCards';
export { loadCards, type HomeCard } from './homeStart';

/** Panels that other parts of the program put on the home screen. */
export interface HomePanels {
  /** The agent connection panel. */
  mcpPanel?: ReactNode;
  /** The allowed export folders panel. */
  exportFoldersPanel?: ReactNode;
}

// What `toLocaleString('ja-JP')` writes, with the formatter built once: WebKit builds one per call,
// which cost about 0.4 ms a card. Built for the first card, so that a home without documents never
// reads the locale's date data.
let modifiedFormat: Intl.DateTimeFormat | null = null;

function modifiedText(modifiedMs: number): string {
  modifiedFormat ??= new Intl.DateTimeFormat('ja-JP', { year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric' });
  return modifiedFormat.format(new Date(modifiedMs));
}

// How long drawn cards wait to go on screen together.
const UPDATE_BATCH_MS = 50;

/** Calls `done` once every thumbnail image under `root` has loaded or failed. */
function whenThumbnailsLoaded(root: HTMLElement | null, done: () => void): () => void {
  const waiting = new Set([...(root?.querySelectorAll('img.doc-thumbnail') ?? [])].filter((img) => !(img as HTMLImageElement).complete));
  if (waiting.size === 0) {
    done();
    return () => {};
  }
  const settle = (event: Event) => {
    waiting.delete(event.target as Element);
    if (waiting.size === 0) done();
  };
  for (const img of waiting) {
    img.addEventListener('load', settle, { once: true });
    img.addEventListener('error', settle, { once: true });
  }
  return () => {
    for (const img of waiting) {
      img.removeEventListener('load', settle);
      img.removeEventListener('error', settle);
    }
  };
}

/** What the home screen is given. */
export interface HomeScreenProps {
  onOpen(fileName: string, doc: Document): Promise<void> | void;
  panels?: HomePanels;
  /** Called once, when the first list is on screen with its thumbnails loaded. */
  onShown?: () => void;
  /** An error to show from the start (a document the root could not reopen). */
  initialError?: string;
  /** The document just left in the editor: its card is drawn from memory while its file is as last written. */
  held?: HeldDocument | null;
}

/** The home screen: the document grid, creation, deletion, theme and the home panels. */
export function HomeScreen({ onOpen, panels = {}, onShown, initialError, held = null }: HomeScreenProps) {
  const [theme, setThemeState] = useState<Theme>(storedTheme);
  // The first list, when it came while the interface was loading, is in the first render; the
  // load below takes the same list and does not render it again.
  const [cards, setCards] = useState<HomeCard[] | null>(() => {
    const arrived = arrivedCards();
    if (arrived) performance.mark('vd-cards');
    return arrived;
  });
  const [folder, setFolder] = useState('');
  const [error, setError] = useState<string | null>(initialError ?? null);
  useEffect(() => {
    if (initialError !== undefined) setError(initialError);
  }, [initialError]);
  const [dialogOpen, setDialogOpen] = useState(false);
  // Only the newest list load may set the cards: an older one finishing later is ignored.
  const loadSeq = useRef(0);
  const mainRef = useRef<HTMLElement>(null);
  // Opening a card and deleting one each wait for the core; a second click meanwhile does nothing.
  const oneOpen = useOneAtATime();
  const oneDelete = useOneAtATime();
  const shownReported = useRef(false);
  const onShownRef = useRef(onShown);
  onShownRef.current = onShown;
  // Taken when the screen comes up, right after the editor's last save: a later write to that file
  // is not of this document.
  const heldRef = useRef(held && { ...held, stamp: storageApi.writtenStamp(held.fileName) });

  // The document left in the editor helps the first list only; later ones read its file.
  const reload = useCallback(async (held: HeldDocument | null = null) => {
    const seq = ++loadSeq.current;
    try {
      const loaded = await takeCards();
      if (seq !== loadSeq.current) return;
      // The start-up benchmark reads this mark: the list is handed to the screen.
      performance.mark('vd-cards');
      setCards(loaded);
      const live = () => seq === loadSeq.current;
      // Cards drawn close together go on screen in one render, not one render of the grid each.
      const drawn = new Map<string, HomeCard>();
      const flush = () => {
        const batch = new Map(drawn);
        drawn.clear();
        if (live()) setCards((current) => current && current.map((c) => batch.get(c.entry.fileName) ?? c));
      };
      const update = (card: HomeCard) => {
        if (drawn.size === 0) setTimeout(flush, UPDATE_BATCH_MS);
        drawn.set(card.entry.fileName, card);
      };
      void drawMissingCards(loaded, { update, live, held });
    } catch (failure) {
      if (seq !== loadSeq.current) return;
      setError('一覧を読み込めませんでした: ' + errorText(failure));
      setCards([]);
    }
  }, []);

  useEffect(() => {
    void reload(heldRef.current);
    storageApi.dir().then(setFolder, () => setFolder(''));
    return () => {
      loadSeq.current++;
    };
  }, [reload]);

  useEffect(() => {
    if (cards === null || shownReported.current) return;
    // The start-up benchmark reads this mark: the first grid is in the DOM.
    performance.mark('vd-grid');
    return whenThumbnailsLoaded(mainRef.current, () => {
      shownReported.current = true;
      onShownRef.current?.();
    });
  }, [cards]);

  const open = async (fileName: string, doc?: Document) => {
    try {
      // A card holds no document: only the one opened is read and parsed.
      await onOpen(fileName, doc ?? parseDocument(await storageApi.readForEditing(fileName)));
    } catch (failure) {
      setError('開けませんでした: ' + errorText(failure));
    }
  };

  const create = async (name: string, width: number, height: number) => {
    let fileName: string;
    let doc: Document;
    try {
      // The command pipeline comes with the editor's half, usually loaded by now.
      const [{ createDocumentWithArtboard }] = await Promise.all([import('../document/applyCommands'), import('../document/commands/index')]);
      doc = createDocumentWithArtboard(randomId('doc'), name, width, height, undefined, paperPrintFor(width, height));
      fileName = await storageApi.create(name, serializeDocument(doc));
    } catch (failure) {
      setError('作成できませんでした: ' + errorText(failure));
      return;
    }
    setDialogOpen(false);
    await open(fileName, doc);
  };

  const remove = async (card: HomeCard) => {
    const name = 'name' in card ? card.name : card.entry.fileName;
    try {
      const yes = await ask(`「${name}」を削除しますか？\n保存フォルダ内の .trash に移動します。`, { title: '削除の確認', kind: 'warning' });
      if (!yes) return;
      await storageApi.trash(card.entry.fileName);
    } catch (failure) {
      setError('削除できませんでした: ' + errorText(failure));
      return;
    }
    await reload();
  };

  return (
    <div className="home">
      <header className="home-header">
        <div className="vantrel-brand">
          <APP_ICON />
          Vantrel Draw
        </div>
        <div className="home-actions">
          <select
            className="vantrel-theme-select"
            aria-label="画面の明るさ"
            value={theme}
            onChange={(event) => {
              const next = event.target.value as Theme;
              setThemeState(next);
              setTheme(next);
            }}
          >
            {THEMES.map((value) => (
              <option key={value} value={value}>{'画面：' + THEME_LABELS[value]}</option>
            ))}
          </select>
          <button type="button" className="primary-button" onClick={() => setDialogOpen(true)}>
            ＋ 新規作成
          </button>
        </div>
      </header>
      <main className="home-main" ref={mainRef}>
        {error !== null && <div className="home-error" role="alert">{error}</div>}
        {cards === null ? (
          <div className="home-note">読み込み中…</div>
        ) : cards.length === 0 ? (
          <div className="home-note">ドキュメントがありません。「新規作成」から始めましょう。</div>
        ) : (
          <div className="doc-grid">
            {cards.map((card) => (
              <div className="doc-card" key={card.entry.fileName}>
                {'name' in card ? (
                  <button type="button" className="doc-open" onClick={() => oneOpen(() => open(card.entry.fileName))}>
                    <DocumentThumbnail source={card.thumbnail} />
                    <span className="doc-name">{card.name}</span>
                    <span className="doc-meta">{modifiedText(card.entry.modifiedMs)}</span>
                  </button>
                ) : (
                  <button type="button" className="doc-open broken" aria-disabled="true">
                    <span className="doc-thumbnail" />
                    <span className="doc-name">{card.entry.fileName}</span>
                    <span className="doc-meta">{'開けません: ' + card.error}</span>
                  </button>
                )}
                <button type="button" className="doc-delete" title="削除" aria-label="削除" onClick={() => oneDelete(() => remove(card))}>
                  ×
                </button>
              </div>
            ))}
          </div>
        )}
        {folder !== '' && <div className="home-note small">{'保存場所: ' + folder}</div>}
        <LegacyImportPanel onImported={() => reload()} />
        {panels.mcpPanel}
        {panels.exportFoldersPanel}
      </main>
      {dialogOpen && <NewDocumentDialog onCreate={create} onClose={() => setDialogOpen(false)} />}
    </div>
  );
}
