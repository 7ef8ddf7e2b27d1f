// The menu bar: a title button per menu; the open menu's entries are built from the store's
// state while it is open.

import { useEffect, useRef, useState } from 'react';
import { hasClipboard } from './clipboard';
import type { EditorStore } from './editorStore';
import { useEscapeToClose } from './escapeStack';
import type { MenuCommand } from './menuCommands';
import { buildMenus, MENU_TITLES, type Menu } from './menus';
import { useStoreSelector } from './useStoreSelector';

/** What the menu bar is given: the store and the handler of chosen commands. */
export interface MenuBarProps {
  store: EditorStore;
  onCommand(command: MenuCommand): void;
}

function MenuDropdown({ menu, onChoose }: { menu: Menu; onChoose(command: MenuCommand): void }) {
  return (
    <div className="menu-dropdown" role="menu" aria-label={menu.title}>
      {menu.entries.map((entry, i) =>
        entry === 'separator' ? (
          <div key={i} className="menu-separator" role="separator" />
        ) : (
          <button key={i} type="button" className="menu-item" role="menuitem" disabled={!entry.enabled} title={entry.title} onClick={() => onChoose(entry.command)}>
            <span>{entry.label}</span>
            {entry.shortcut !== undefined && <span className="menu-shortcut">{entry.shortcut}</span>}
          </button>
        ),
      )}
    </div>
  );
}

// Mounted only while a menu is open, so the model is built (and rebuilt on every change) only then.
function OpenMenu({ store, index, onChoose }: { store: EditorStore; index: number; onChoose(command: MenuCommand): void }) {
  const state = useStoreSelector(store, (s) => s);
  return <MenuDropdown menu={buildMenus(state, hasClipboard())[index]} onChoose={onChoose} />;
}

/** The editor's menu bar. */
export function MenuBar({ store, onCommand }: MenuBarProps) {
  const [open, setOpen] = useState<number | null>(null);
  const bar = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (open === null) return undefined;
    const onPointerDown = (event: PointerEvent) => {
      if (!(event.target instanceof Node) || !bar.current?.contains(event.target)) setOpen(null);
    };
    window.addEventListener('pointerdown', onPointerDown, true);
    return () => window.removeEventListener('pointerdown', onPointerDown, true);
  }, [open]);
  useEscapeToClose(open !== null, () => setOpen(null));

  const choose = (command: MenuCommand) => {
    setOpen(null);
    onCommand(command);
  };

  return (
    <div className="menubar" ref={bar}>
      {MENU_TITLES.map((title, index) => (
        <div key={title} className="menubar-menu">
          <button
            type="button"
            className={open === index ? 'menubar-button open' : 'menubar-button'}
            aria-haspopup="menu"
            aria-expanded={open === index}
            onClick={() => setOpen(open === index ? null : index)}
            onPointerEnter={() => {
              if (open !== null && open !== index) setOpen(index);
            }}
          >
            {title}
          </button>
          {open === index && <OpenMenu store={store} index={index} onChoose={choose} />}
        </div>
      ))}
    </div>
  );
}
