// The size of a value as JSON text, found without ever building a text much larger than the
// limit: a script's reply must be refused before a huge value is copied anywhere.

/** A value whose JSON text is larger than the limit it was measured against. */
export class TooLargeError extends Error {
  constructor(readonly limitBytes: number) {
    super(`larger than ${limitBytes} bytes as JSON`);
    this.name = 'TooLargeError';
  }
}

/** The number of bytes of `text` in UTF-8. */
export function utf8Length(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code < 0x80) bytes += 1;
    else if (code < 0x800) bytes += 2;
    else if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      bytes += 4;
      i++;
    } else bytes += 3;
  }
  return bytes;
}

/**
 * The JSON text of `value` (undefined for a value JSON leaves out) when it is at most
 * `limitBytes` long in UTF-8; throws `TooLargeError` otherwise, and JSON's own error for a value
 * it cannot describe (a cycle, a BigInt).
 */
export function jsonTextWithin(value: unknown, limitBytes: number): string | undefined {
  // Every key and value adds at least its own characters to the text, and a character is at
  // least one byte: once this lower bound passes the limit the text certainly does.
  let atLeast = 0;
  const text = JSON.stringify(value, function (this: unknown, key: string, item: unknown) {
    // A list's indexes are no part of the text, nor are values JSON leaves out.
    const shown = item !== undefined && typeof item !== 'function' && typeof item !== 'symbol';
    if (shown) atLeast += (Array.isArray(this) ? 0 : key.length) + 1 + (typeof item === 'string' ? item.length : 0);
    if (atLeast > limitBytes) throw new TooLargeError(limitBytes);
    return item;
  });
  if (text !== undefined && (text.length > limitBytes || utf8Length(text) > limitBytes)) throw new TooLargeError(limitBytes);
  return text;
}
