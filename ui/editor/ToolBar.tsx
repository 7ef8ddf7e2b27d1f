// The tool bar: one button per pointer tool, labelled when expanded, and the toggle that
// expands or narrows it. The choice is kept in web storage across restarts.

import { useState } from 'react';
import type { EditorStore } from './editorStore';
import { POINTER_TOOLS, TOOL_ICONS } from './tools/toolCatalog';
import { useStoreSelector } from './useStoreSelector';

/** The web-storage key of the tool bar's expanded flag. */
export const TOOLBAR_EXPANDED_KEY = 'vantrel-draw.toolbarExpanded';

/** The stored flag: expanded unless the stored value is exactly "false"; expanded when storage cannot be read. */
export function storedToolbarExpanded(): boolean {
  try {
    return globalThis.localStorage?.getItem(TOOLBAR_EXPANDED_KEY) !== 'false';
  } catch {
    return true;
  }
}

function storeToolbarExpanded(expanded: boolean): void {
  try {
    globalThis.localStorage?.setItem(TOOLBAR_EXPANDED_KEY, expanded ? 'true' : 'false');
  } catch {
    // A full or blocked storage only loses the preference.
  }
}

/** The tool bar of the editor screen. */
export function ToolBar({ store }: { store: EditorStore }) {
  const tool = useStoreSelector(store, (state) => state.tool);
  const [expanded, setExpanded] = useState(storedToolbarExpanded);

  const flip = () => {
    const next = !expanded;
    storeToolbarExpanded(next);
    setExpanded(next);
  };

  return (
    <div className={expanded ? 'toolbar expanded' : 'toolbar'}>
      {POINTER_TOOLS.map((entry) => (
        <button
          key={entry.id}
          type="button"
          className={entry.id === tool ? 'tool-button active' : 'tool-button'}
          title={`${entry.label} (${entry.key})`}
          aria-label={entry.label}
          aria-pressed={entry.id === tool}
          onClick={() => store.setTool(entry.id)}
        >
          <span className="tool-icon" aria-hidden="true">
            {TOOL_ICONS[entry.id]}
          </span>
          {expanded && <span className="tool-label">{entry.label}</span>}
          {expanded && <span className="tool-key">{entry.key}</span>}
        </button>
      ))}
      <button
        type="button"
        className="toolbar-toggle"
        title={expanded ? 'ツール名を隠す' : 'ツール名を出す'}
        aria-expanded={expanded}
        onClick={flip}
      >
        {expanded ? '«' : '»'}
      </button>
    </div>
  );
}
