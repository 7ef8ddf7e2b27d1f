// Text that goes into SVG markup. The writer never emits a character XML
// forbids, so a stray control character in a name cannot make the file unreadable.

// C0 controls other than tab, LF and CR, the two non-characters U+FFFE and U+FFFF,
// and (with the u flag, which matches pairs as one code point) lone surrogates.
const XML_FORBIDDEN = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDFFF]/gu;

/** The text without the characters XML 1.0 forbids. */
export function dropXmlForbidden(text: string): string {
  return text.replace(XML_FORBIDDEN, '');
}

/** The text with "&", "<", ">" and the double quote escaped, forbidden characters dropped. */
export function escapeXml(text: string): string {
  return dropXmlForbidden(text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');
}

const ID_SAFE = /^[A-Za-z0-9._-]*$/;

/**
 * An element id safe in both `id="…"` and `url(#…)`: every code point outside
 * [A-Za-z0-9._-] becomes ":" + its upper-case hex + ":". ":" is itself escaped,
 * so distinct ids stay distinct; ids made only of safe characters are unchanged.
 */
export function svgId(id: string): string {
  if (ID_SAFE.test(id)) return id;
  let out = '';
  for (const ch of id) {
    out += /[A-Za-z0-9._-]/.test(ch) ? ch : `:${(ch.codePointAt(0) as number).toString(16).toUpperCase()}:`;
  }
  return out;
}
