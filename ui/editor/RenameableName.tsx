// A name that turns into a text input on double-click, as the layers panel's rows use it.

import { useEffect, useRef, useState, type KeyboardEvent, type SyntheticEvent } from 'react';
import { registerFieldCommit } from '../document/fieldCommits';

/** What a renameable name shows and reports. */
export interface RenameableNameProps {
  name: string;
  onRename(name: string): void;
}

const stop = (event: SyntheticEvent) => event.stopPropagation();

/** Shows the name; a double-click edits it, Enter or leaving commits a trimmed, changed, non-empty name, Escape cancels. */
export function RenameableName({ name, onRename }: RenameableNameProps) {
  const [editing, setEditing] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  const unregister = useRef<(() => void) | null>(null);
  const latest = useRef({ name, onRename });
  latest.current = { name, onRename };

  // The name last sent, so that a flush and the Enter that follows rename once.
  const sent = useRef<string | null>(null);
  const commit = () => {
    const wanted = input.current?.value.trim() ?? '';
    if (wanted === '' || wanted === latest.current.name || wanted === sent.current) return;
    sent.current = wanted;
    latest.current.onRename(wanted);
  };
  const finish = (save: boolean) => {
    if (done.current) return;
    done.current = true;
    unregister.current?.();
    unregister.current = null;
    if (save) commit();
    setEditing(false);
  };

  useEffect(() => {
    if (!editing) return;
    done.current = false;
    sent.current = null;
    input.current?.focus();
    input.current?.select();
    // `commit` reads everything through refs, so the first one registered stays current.
    unregister.current = registerFieldCommit(commit);
    return () => {
      unregister.current?.();
      unregister.current = null;
    };
  }, [editing]);

  if (!editing) {
    return (
      <span className="layer-name" title={name} onDoubleClick={() => setEditing(true)}>
        {name}
      </span>
    );
  }
  return (
    <input
      ref={input}
      className="name-input layer-name-input"
      defaultValue={name}
      aria-label="名前"
      spellCheck={false}
      onBlur={() => finish(true)}
      onKeyDown={(event: KeyboardEvent<HTMLInputElement>) => {
        event.stopPropagation();
        if (event.key === 'Enter') finish(true);
        else if (event.key === 'Escape') finish(false);
      }}
      onPointerDown={stop}
      onMouseDown={stop}
      onClick={stop}
      onDoubleClick={stop}
    />
  );
}
