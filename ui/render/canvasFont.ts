// The one builder of canvas font strings. A family name is arbitrary document data: written
// into the string raw, a backslash or quote would end the quoted name early and the canvas would
// silently keep its previous font, so every character that could do so is escaped.

import type { FontSpec } from '../document/textLayout';

/** The family as a CSS string: double-quoted, with quotes, backslashes and control characters escaped. */
export function cssFamilyString(family: string): string {
  let out = '"';
  for (const ch of family) {
    const code = ch.codePointAt(0) as number;
    if (ch === '"' || ch === '\\') out += `\\${ch}`;
    // A CSS hex escape ends at the following blank; control characters cannot stand raw.
    else if (code < 0x20 || code === 0x7f) out += `\\${code.toString(16)} `;
    else out += ch;
  }
  return `${out}"`;
}

/** The canvas font string: weight, size in px and the quoted family, e.g. `700 12px "A"`. */
export function canvasFontString(spec: FontSpec): string {
  return `${spec.weight} ${spec.size}px ${cssFamilyString(spec.family)}`;
}
