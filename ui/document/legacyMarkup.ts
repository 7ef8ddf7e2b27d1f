// The little the import reads from the previous version's SVG markup: the attributes of the
// first group tag and of every path tag, and its colours. Nesting, transforms and style
// attributes are not interpreted.

/** The attributes of one tag, by name; a later repeat of a name wins. */
export type LegacyAttributes = Map<string, string>;

/** The first group's attributes (null when there is no group) and every path's, in markup order. */
export interface LegacyMarkup {
  group: LegacyAttributes | null;
  paths: LegacyAttributes[];
}

const ENTITY = /&(?:(quot|amp|lt|gt|apos)|#(\d+)|#[xX]([0-9a-fA-F]+));/gi;
const NAMED_ENTITIES: Readonly<Record<string, string>> = { quot: '"', amp: '&', lt: '<', gt: '>', apos: "'" };

function codePointText(reference: string, codePoint: number): string {
  // A reference beyond Unicode is left as written rather than failing the whole import.
  return codePoint <= 0x10ffff ? String.fromCodePoint(codePoint) : reference;
}

/** `text` with the five XML entities (any case) and numeric references decoded. */
export function decodeEntities(text: string): string {
  return text.replace(ENTITY, (reference: string, name?: string, decimal?: string, hex?: string) => {
    if (name !== undefined) return NAMED_ENTITIES[name.toLowerCase()];
    if (decimal !== undefined) return codePointText(reference, Number(decimal));
    return codePointText(reference, parseInt(hex as string, 16));
  });
}

// The scanners below read in one pass. Written as regular expressions, a long run of name
// characters with no "=" after it (say "-:-:-:…") is retried from every position of the run.

const QUOTE = 34; // "
const GREATER = 62; // >

function isWordCode(code: number): boolean {
  return (code >= 48 && code <= 57) || (code >= 65 && code <= 90) || (code >= 97 && code <= 122) || code === 95;
}

function isNameCode(code: number): boolean {
  return isWordCode(code) || code === 58 || code === 45; // ":" and "-"
}

/**
 * The double-quoted attributes of a tag's text, values decoded: each `name="value"` whose
 * name is the longest run of letters, digits, "_", ":" and "-" before the "=".
 */
export function tagAttributes(tagText: string): LegacyAttributes {
  const attributes: LegacyAttributes = new Map();
  let from = 0;
  for (;;) {
    const equals = tagText.indexOf('="', from);
    if (equals < 0) break;
    let start = equals;
    while (start > from && isNameCode(tagText.charCodeAt(start - 1))) start--;
    if (start === equals) {
      from = equals + 1;
      continue;
    }
    const close = tagText.indexOf('"', equals + 2);
    // Without a closing quote no later "=\"" can have one either.
    if (close < 0) break;
    attributes.set(tagText.slice(start, equals), decodeEntities(tagText.slice(equals + 2, close)));
    from = close + 1;
  }
  return attributes;
}

// The text of every tag `<name …` from `from` on: up to the first ">" outside a double-quoted
// value, or up to a double quote that is never closed. `name` must not run on into a word.
function* tagTexts(markup: string, name: string, from = 0): Generator<string> {
  const opener = `<${name}`;
  const lastQuote = markup.lastIndexOf('"');
  for (;;) {
    const at = markup.indexOf(opener, from);
    if (at < 0) return;
    const start = at + opener.length;
    if (start < markup.length && isWordCode(markup.charCodeAt(start))) {
      from = at + 1;
      continue;
    }
    let i = start;
    while (i < markup.length) {
      const code = markup.charCodeAt(i);
      if (code === GREATER) break;
      if (code === QUOTE) {
        if (i === lastQuote) break;
        i = markup.indexOf('"', i + 1) + 1;
      } else {
        i++;
      }
    }
    yield markup.slice(start, i);
    from = i;
  }
}

/** The first group tag's attributes and every path tag's, in markup order. */
export function parseLegacyMarkup(markup: string): LegacyMarkup {
  const group = tagTexts(markup, 'g').next();
  const paths = Array.from(tagTexts(markup, 'path'), tagAttributes);
  return { group: group.done ? null : tagAttributes(group.value), paths };
}

/** How many path tags the markup holds. */
export function countLegacyPaths(markup: string): number {
  let count = 0;
  for (const _ of markup.matchAll(/<path\b/g)) count++;
  return count;
}

/** True when the markup has a `transform` attribute, whose positions the import cannot honour. */
export function hasTransformAttribute(markup: string): boolean {
  return /\btransform="/.test(markup);
}

const HEX_COLOUR = /^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/;
const RGB_COLOUR = /^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)/i;

function hexByte(value: number): string {
  return value.toString(16).toUpperCase().padStart(2, '0');
}

/** A colour of the old markup as "#RRGGBB", or null for no paint or a form it does not read. */
export function legacyColor(value: string | undefined): string | null {
  if (value === undefined || value === '' || value === 'none') return null;
  const hex = HEX_COLOUR.exec(value);
  if (hex) {
    const digits = hex[1].length === 3 ? Array.from(hex[1], (d) => d + d).join('') : hex[1];
    return `#${digits.toUpperCase()}`;
  }
  const rgb = RGB_COLOUR.exec(value);
  if (rgb) return `#${[rgb[1], rgb[2], rgb[3]].map((v) => hexByte(Math.min(255, Number(v)))).join('')}`;
  return null;
}
