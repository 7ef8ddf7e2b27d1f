// The editor's top bar: home, menus, the document title, the agent indicator, the save status,
// placing and exporting, undo and redo.

import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { SaveStatus } from '../document/autosave';
import { registerFieldCommit } from '../document/fieldCommits';
import { APP_ICON } from './appIcon';
import { batchErrorText } from './batchErrorText';
import { actionEnabled } from './editorActions';
import { editorSlots } from './editorSlots';
import type { EditorStore } from './editorStore';
import type { MenuCommand } from './menuCommands';
import { MenuBar } from './MenuBar';
import { useStoreSelector } from './useStoreSelector';

/** The save status as the top bar shows it. */
export const SAVE_STATUS_LABELS: Readonly<Record<SaveStatus, string>> = {
  saved: '保存済み',
  pending: '未保存',
  saving: '保存中…',
  error: '保存エラー',
};

/** What the top bar is given. */
export interface TopBarProps {
  store: EditorStore;
  saveStatus: SaveStatus;
  onBack(): void;
  onExport(): void;
  onPlaceImage(): void;
  onCommand(command: MenuCommand): void;
  onError(text: string): void;
}

// The title field: shows the document's name, renames on leaving it, and puts the name back
// for an empty or unchanged value. A save made while it is focused commits it first.
function TitleField({ store, onError }: { store: EditorStore; onError(text: string): void }) {
  const name = useStoreSelector(store, (state) => state.history.present.name);
  const [value, setValue] = useState(name);
  const latest = useRef(value);
  latest.current = value;

  useEffect(() => setValue(name), [name]);

  const commit = useCallback(() => {
    const current = store.getState().history.present.name;
    const wanted = latest.current.trim();
    if (wanted === '' || wanted === current) {
      setValue(current);
      return;
    }
    const result = store.execute([{ type: 'renameDocument', name: wanted }]);
    if (!result.ok) {
      setValue(current);
      onError(batchErrorText(result.error));
    }
  }, [store, onError]);

  const unregister = useRef<(() => void) | null>(null);
  useEffect(() => () => unregister.current?.(), []);

  return (
    <input
      className="title-input"
      aria-label="ドキュメント名"
      value={value}
      spellCheck={false}
      onChange={(event) => setValue(event.target.value)}
      onFocus={() => {
        unregister.current?.();
        unregister.current = registerFieldCommit(commit);
      }}
      onBlur={() => {
        unregister.current?.();
        unregister.current = null;
        commit();
      }}
      onKeyDown={(event: KeyboardEvent<HTMLInputElement>) => {
        if (event.key === 'Enter') event.currentTarget.blur();
      }}
    />
  );
}

/** The editor screen's top bar. */
export function TopBar({ store, saveStatus, onBack, onExport, onPlaceImage, onCommand, onError }: TopBarProps) {
  const canUndo = useStoreSelector(store, (state) => actionEnabled('undo', { state, copied: false }));
  const canRedo = useStoreSelector(store, (state) => actionEnabled('redo', { state, copied: false }));
  const AgentIndicator = editorSlots().AgentIndicator;

  return (
    <header className="topbar">
      <div className="topbar-left">
        <span className="topbar-app-icon" role="img" aria-label="Vantrel Draw">
          <APP_ICON />
        </span>
        <button type="button" className="text-button" onClick={onBack}>
          ← ホーム
        </button>
        <MenuBar store={store} onCommand={onCommand} />
      </div>
      <TitleField store={store} onError={onError} />
      <div className="topbar-right">
        {AgentIndicator && <AgentIndicator onError={onError} />}
        <span className={`save-status ${saveStatus}`} title="Ctrl+S で今すぐ保存">
          {SAVE_STATUS_LABELS[saveStatus]}
        </span>
        <button type="button" className="text-button" onClick={onPlaceImage}>
          画像を配置…
        </button>
        <button type="button" className="text-button" onClick={onExport}>
          書き出し…
        </button>
        <button
          type="button"
          className="icon-button"
          title="取り消す (Ctrl+Z)"
          aria-label="取り消す"
          disabled={!canUndo}
          onClick={() => onCommand({ kind: 'shortcut', action: { kind: 'undo' } })}
        >
          ↶
        </button>
        <button
          type="button"
          className="icon-button"
          title="やり直す (Ctrl+Shift+Z)"
          aria-label="やり直す"
          disabled={!canRedo}
          onClick={() => onCommand({ kind: 'shortcut', action: { kind: 'redo' } })}
        >
          ↷
        </button>
      </div>
    </header>
  );
}
