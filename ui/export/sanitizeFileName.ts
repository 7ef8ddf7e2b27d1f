// File names for exports. The core refuses a name that is empty or longer than 200 UTF-8
// bytes, starts with ".", holds NUL, "/" or "\", or contains ".."; every name built from
// a sanitised base ("<base>.<ext>" or "<base>-<n>.<ext>") passes that check.

/** The base name used when nothing usable is left. */
export const UNTITLED_FILE_NAME = '無題';

const MAX_UNITS = 80;
// The core's limit less room for what the builders append: "-", up to 11 digits and ".ext".
const MAX_BASE_BYTES = 200 - 16;

const FORBIDDEN = /[/\\:*?"<>|\u0000-\u001f]/g;
// A surrogate without its partner cannot be written as UTF-8.
const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

function removeLeadingDots(text: string): string {
  let out = text;
  while (out.startsWith('.')) out = out.replace(/^\.+/, '').trim();
  return out;
}

function removeTrailingDots(text: string): string {
  let out = text;
  while (out.endsWith('.')) out = out.replace(/\.+$/, '').trimEnd();
  return out;
}

// At most `units` UTF-16 units, never ending inside a surrogate pair.
function cutUnits(text: string, units: number): string {
  if (text.length <= units) return text;
  const code = text.charCodeAt(units - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? units - 1 : units);
}

// At most `limit` UTF-8 bytes, cut between code points.
function cutBytes(text: string, limit: number): string {
  let bytes = 0;
  let end = 0;
  for (const ch of text) {
    const cp = ch.codePointAt(0) as number;
    bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (bytes > limit) break;
    end += ch.length;
  }
  return text.slice(0, end);
}

/**
 * A base file name from any text: forbidden characters and controls become "-", white space
 * is trimmed, leading dots go, at most 80 UTF-16 units stay (whole code points). Runs of dots
 * collapse, trailing dots go and the UTF-8 length is capped, so the core accepts the name with
 * any numbering and extension the builders add. Empty: "無題".
 */
export function sanitizeFileName(name: string): string {
  let text = name.replace(FORBIDDEN, '-').replace(LONE_SURROGATE, '\ufffd').trim();
  text = removeLeadingDots(text);
  text = cutUnits(text, MAX_UNITS);
  text = removeTrailingDots(text.replace(/\.{2,}/g, '.'));
  text = removeTrailingDots(cutBytes(text, MAX_BASE_BYTES));
  return text === '' ? UNTITLED_FILE_NAME : text;
}
