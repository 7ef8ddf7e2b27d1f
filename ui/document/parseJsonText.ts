// JSON.parse for document files whose pictures are long base64 strings. JSON.parse copies every
// character of a string through its scanner, which for tens of megabytes of picture data is most
// of the time an open takes. A long string literal holding no escapes and no control characters
// means exactly its own characters, so it is cut out of the text as a slice (no copy), a short
// stand-in is parsed in its place, and the slice is put back where the stand-in landed. Anything
// unexpected falls back to JSON.parse of the whole text, which also gives its own errors.

import { randomId } from './commandEnv';

/** String literals at least this long are cut out before parsing. */
export const LONG_STRING = 1 << 16;

const CONTROL = /[\u0000-\u001f]/;

function isSpace(code: number): boolean {
  return code === 0x20 || code === 0x0a || code === 0x0d || code === 0x09;
}

interface Cut {
  text: string;
  strings: string[];
  tag: string;
}

// The text with every long escape-free string value replaced by `"\u0000TAG:INDEX"`; null when
// nothing was cut or the text is not laid out as expected.
function cutLongStrings(text: string): Cut | null {
  const tag = randomId('long');
  const pieces: string[] = [];
  const strings: string[] = [];
  let copiedTo = 0;
  let pos = 0;
  let backslash = -2;
  for (;;) {
    const start = text.indexOf('"', pos);
    if (start < 0) break;
    // The closing quote is the first one not escaped by an odd run of backslashes.
    let end = start + 1;
    for (;;) {
      end = text.indexOf('"', end);
      if (end < 0) return null;
      let k = end - 1;
      while (text.charCodeAt(k) === 0x5c) k--;
      if ((end - 1 - k) % 2 === 0) break;
      end++;
    }
    pos = end + 1;
    if (end - start - 1 < LONG_STRING) continue;
    // The next backslash is searched for only once it is behind us, so the search stays linear.
    if (backslash !== -1 && backslash < start) backslash = text.indexOf('\\', start);
    if (backslash !== -1 && backslash < end) continue;
    // Only values: a key keeps its own text.
    let after = end + 1;
    while (after < text.length && isSpace(text.charCodeAt(after))) after++;
    if (text.charCodeAt(after) === 0x3a) continue;
    const value = text.slice(start + 1, end);
    if (CONTROL.test(value)) continue;
    pieces.push(text.slice(copiedTo, start), `"\\u0000${tag}:${strings.length}"`);
    strings.push(value);
    copiedTo = end + 1;
  }
  if (strings.length === 0) return null;
  pieces.push(text.slice(copiedTo));
  const cut = pieces.join('');
  // The tag must appear nowhere but in the stand-ins, or a string of the file could pass for one.
  let seen = 0;
  for (let at = cut.indexOf(tag); at >= 0; at = cut.indexOf(tag, at + tag.length)) seen++;
  return seen === strings.length ? { text: cut, strings, tag } : null;
}

// Puts the cut strings back; false when the stand-ins did not land once each (a repeated key).
function restore(root: unknown, cut: Cut): boolean {
  const prefix = `\u0000${cut.tag}:`;
  const used = new Array<boolean>(cut.strings.length).fill(false);
  let restored = 0;
  const original = (value: unknown): string | null => {
    if (typeof value !== 'string' || !value.startsWith(prefix)) return null;
    const index = Number(value.slice(prefix.length));
    if (!Number.isInteger(index) || index < 0 || index >= cut.strings.length || used[index]) return null;
    used[index] = true;
    restored++;
    return cut.strings[index];
  };
  const stack: unknown[] = [root];
  while (stack.length > 0) {
    const value = stack.pop();
    if (Array.isArray(value)) {
      for (let i = 0; i < value.length; i++) {
        const item: unknown = value[i];
        const long = original(item);
        if (long !== null) value[i] = long;
        else if (typeof item === 'object' && item !== null) stack.push(item);
      }
    } else if (typeof value === 'object' && value !== null) {
      const record = value as Record<string, unknown>;
      for (const key of Object.keys(record)) {
        const item = record[key];
        const long = original(item);
        if (long !== null) Object.defineProperty(record, key, { value: long, writable: true, enumerable: true, configurable: true });
        else if (typeof item === 'object' && item !== null) stack.push(item);
      }
    }
  }
  return restored === cut.strings.length;
}

/** Exactly `JSON.parse(text)`, faster when the text holds long plain strings; throws as it does. */
export function parseJsonText(text: string): unknown {
  if (text.length >= LONG_STRING) {
    const cut = cutLongStrings(text);
    if (cut !== null) {
      let value: unknown;
      try {
        value = JSON.parse(cut.text);
      } catch {
        return JSON.parse(text);
      }
      if (restore(value, cut)) return value;
    }
  }
  return JSON.parse(text);
}

/** A JSON text with long plain string values cut out, as the core hands a document over for editing. */
export interface CutJsonText {
  /** The text with `"\u0000TAG:INDEX"` in place of each cut string. */
  text: string;
  tag: string;
  strings: string[];
}

/** The JSON text `cut` stands for, whole. */
function uncut(cut: CutJsonText): string {
  return cut.text.replace(new RegExp(`"\\\\u0000${cut.tag}:(\\d+)"`, 'g'), (standIn, index: string) => {
    const value = cut.strings[Number(index)];
    return value === undefined ? standIn : `"${value}"`;
  });
}

/** Exactly `JSON.parse` of the text `cut` stands for; throws as it does. */
export function parseCutJson(cut: CutJsonText): unknown {
  let value: unknown;
  try {
    value = JSON.parse(cut.text);
  } catch {
    return JSON.parse(uncut(cut));
  }
  // With nothing cut the text is the whole JSON text: no walk through every value for stand-ins.
  if (cut.strings.length === 0) return value;
  // The tag was chosen so that only the stand-ins hold it; one landing twice (a repeated key) or
  // not at all sends the whole text through JSON.parse.
  if (restore(value, cut)) return value;
  return JSON.parse(uncut(cut));
}
