// The field kinds the properties panel is built from. Each holds an edit until the user leaves it
// (never commits while typing) and, while it holds one, registers its commit so that a save made
// meanwhile stores what the field shows.

import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { registerFieldCommit } from '../document/fieldCommits';

/** Commits at most 1e-9 away from the value change nothing. */
const SAME_VALUE_EPSILON = 1e-9;

/** A field's text for a value: empty for none, else rounded to 2 decimals. */
export function formatFieldNumber(value: number | null | undefined): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '';
  const rounded = Math.round(value * 100) / 100;
  return String(Object.is(rounded, -0) ? 0 : rounded);
}

/**
 * The number a field commits, or null for no change: the shown text, a blank, anything that is
 * not a finite number, a number below `min`, or one within 1e-9 of the value. Never clamps.
 */
export function parseFieldNumber(text: string, value: number | null | undefined, min?: number): number | null {
  if (text === formatFieldNumber(value)) return null;
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const n = Number(trimmed);
  if (!Number.isFinite(n)) return null;
  if (min !== undefined && n < min) return null;
  if (value !== null && value !== undefined && Math.abs(n - value) <= SAME_VALUE_EPSILON) return null;
  return n;
}

/**
 * Registers `commit` for flushes while started, and commits when the pointer goes down anywhere
 * else: a click on another node changes the selection before the field loses the focus (or
 * removes the field), and the edit belongs to the node it was typed for. The latest `commit` is
 * the one called.
 */
function useFlushCommit(commit: () => void): { start(): void; stop(): void } {
  const latest = useRef(commit);
  latest.current = commit;
  const unregister = useRef<(() => void) | null>(null);
  const stop = () => {
    unregister.current?.();
    unregister.current = null;
  };
  useEffect(() => stop, []);
  return {
    start() {
      stop();
      const field = typeof document === 'undefined' ? null : document.activeElement;
      const stopFlush = registerFieldCommit(() => latest.current());
      // Captured on the window, before the canvas or a panel acts on the press.
      const onPointerDown = (event: PointerEvent) => {
        if (event.target !== field) latest.current();
      };
      window.addEventListener('pointerdown', onPointerDown, true);
      unregister.current = () => {
        stopFlush();
        window.removeEventListener('pointerdown', onPointerDown, true);
      };
    },
    stop,
  };
}

/** What a number field shows and commits. */
export interface NumberFieldProps {
  label: string;
  value: number | null | undefined;
  onCommit(value: number): void;
  min?: number;
  disabled?: boolean;
  suffix?: string;
}

/** A labelled number input that commits on Enter or on leaving it; Escape restores it. */
export function NumberField({ label, value, onCommit, min, disabled, suffix }: NumberFieldProps) {
  const shown = formatFieldNumber(value);
  const [draft, setDraftState] = useState<string | null>(null);
  const draftRef = useRef<string | null>(null);
  // The text last handed to onCommit, so that a flush and the leave that follows commit once.
  const committed = useRef<string | null>(null);
  const cancelled = useRef(false);
  const latest = useRef({ value, onCommit, min });
  latest.current = { value, onCommit, min };

  const setDraft = (text: string | null) => {
    draftRef.current = text;
    setDraftState(text);
  };
  const commit = () => {
    const text = draftRef.current;
    if (text === null || text === committed.current) return;
    committed.current = text;
    const n = parseFieldNumber(text, latest.current.value, latest.current.min);
    if (n !== null) latest.current.onCommit(n);
  };
  const flush = useFlushCommit(commit);

  return (
    <label className="field">
      <span className="field-label">{label}</span>
      <input
        className="field-input"
        aria-label={label}
        inputMode="decimal"
        disabled={disabled}
        value={draft ?? shown}
        onFocus={() => {
          cancelled.current = false;
          committed.current = null;
          setDraft(shown);
          flush.start();
        }}
        onChange={(event) => setDraft(event.target.value)}
        onBlur={() => {
          flush.stop();
          if (!cancelled.current) commit();
          cancelled.current = false;
          setDraft(null);
        }}
        onKeyDown={(event: KeyboardEvent<HTMLInputElement>) => {
          if (event.key === 'Enter') event.currentTarget.blur();
          else if (event.key === 'Escape') {
            cancelled.current = true;
            event.currentTarget.blur();
          }
        }}
      />
      {suffix !== undefined && <span className="field-suffix">{suffix}</span>}
    </label>
  );
}

const HEX_PATTERN = /^#?([0-9a-fA-F]{6})$/;

/** "#" and six upper-case digits for a typed colour, or null when the text is none. */
export function parseHexColour(text: string): string | null {
  const match = HEX_PATTERN.exec(text.trim());
  return match ? `#${match[1].toUpperCase()}` : null;
}

/** What a colour field shows and reports. */
export interface ColorFieldProps {
  label: string;
  /** "#RRGGBB", or null for none. */
  value: string | null;
  onChange(value: string | null): void;
}

/** A colour swatch, its hex text and a button that adds a colour or removes it. */
export function ColorField({ label, value, onChange }: ColorFieldProps) {
  const swatch = useRef<HTMLInputElement>(null);
  const [draft, setDraftState] = useState<string | null>(null);
  const draftRef = useRef<string | null>(null);
  const cancelled = useRef(false);
  const committed = useRef<string | null>(null);
  const latest = useRef({ value, onChange });
  latest.current = { value, onChange };

  // The picker reports on its change event (when the user settles), not on every move.
  useEffect(() => {
    const input = swatch.current;
    if (!input) return;
    const onPicked = () => {
      const picked = input.value.toUpperCase();
      if (picked !== latest.current.value) latest.current.onChange(picked);
    };
    input.addEventListener('change', onPicked);
    return () => input.removeEventListener('change', onPicked);
  }, []);
  useEffect(() => {
    if (swatch.current) swatch.current.value = (value ?? '#FFFFFF').toLowerCase();
  }, [value]);

  const setDraft = (text: string | null) => {
    draftRef.current = text;
    setDraftState(text);
  };
  const commit = () => {
    const text = draftRef.current;
    if (text === null) return;
    const colour = parseHexColour(text);
    if (colour === null || colour === latest.current.value || colour === committed.current) return;
    committed.current = colour;
    latest.current.onChange(colour);
  };
  const flush = useFlushCommit(commit);

  return (
    <div className="color-field">
      <span className="field-label">{label}</span>
      <input
        ref={swatch}
        type="color"
        className="color-swatch"
        aria-label={`${label}の色`}
        disabled={value === null}
        defaultValue={(value ?? '#FFFFFF').toLowerCase()}
      />
      <input
        className="hex-input"
        aria-label={label}
        spellCheck={false}
        disabled={value === null}
        value={draft ?? value ?? 'なし'}
        onFocus={() => {
          cancelled.current = false;
          committed.current = null;
          setDraft(value ?? '');
          flush.start();
        }}
        onChange={(event) => setDraft(event.target.value)}
        onBlur={() => {
          flush.stop();
          if (!cancelled.current) commit();
          cancelled.current = false;
          setDraft(null);
        }}
        onKeyDown={(event: KeyboardEvent<HTMLInputElement>) => {
          if (event.key === 'Enter') event.currentTarget.blur();
          else if (event.key === 'Escape') {
            cancelled.current = true;
            event.currentTarget.blur();
          }
        }}
      />
      {value === null ? (
        <button type="button" className="text-button small" title="色を付ける" onClick={() => onChange('#000000')}>
          ＋
        </button>
      ) : (
        <button type="button" className="text-button small" title="なしにする" onClick={() => onChange(null)}>
          ×
        </button>
      )}
    </div>
  );
}

/** What a note area shows and commits. */
export interface NoteInputProps {
  value: string;
  placeholder: string;
  onCommit(text: string): void;
}

/** A six-row text area that commits its trimmed text on leaving it, and when it disappears. */
export function NoteInput({ value, placeholder, onCommit }: NoteInputProps) {
  const [draft, setDraftState] = useState<string | null>(null);
  const draftRef = useRef<string | null>(null);
  // The last committed or given text: committing it again would be an empty step.
  const last = useRef(value);
  const latest = useRef(onCommit);
  latest.current = onCommit;
  const given = useRef(value);
  if (given.current !== value) {
    given.current = value;
    last.current = value;
  }

  const setDraft = (text: string | null) => {
    draftRef.current = text;
    setDraftState(text);
  };
  const commit = () => {
    const text = draftRef.current;
    if (text === null) return;
    const trimmed = text.trim();
    if (trimmed === last.current) return;
    last.current = trimmed;
    latest.current(trimmed);
  };
  const flush = useFlushCommit(commit);
  const commitRef = useRef(commit);
  commitRef.current = commit;
  // Leaving by selecting something else removes the area before it sees a blur.
  useEffect(() => () => commitRef.current(), []);

  return (
    <textarea
      className="note-input"
      rows={6}
      placeholder={placeholder}
      value={draft ?? value}
      onFocus={() => {
        setDraft(value);
        flush.start();
      }}
      onChange={(event) => setDraft(event.target.value)}
      onBlur={() => {
        flush.stop();
        commit();
        setDraft(null);
      }}
    />
  );
}
