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

// A tag runs to the first ">" outside a double-quoted value.
const GROUP_TAG = /<g\b((?:[^>"]|"[^"]*")*)/;
const PATH_TAG = /<path\b((?:[^>"]|"[^"]*")*)/g;
const ATTRIBUTE = /([\w:-]+)="([^"]*)"/g;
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

/** The double-quoted attributes of a tag's text, values decoded. */
export function tagAttributes(tagText: string): LegacyAttributes {
  const attributes: LegacyAttributes = new Map();
  for (const match of tagText.matchAll(ATTRIBUTE)) attributes.set(match[1], decodeEntities(match[2]));
  return attributes;
}

/** The first group tag's attributes and every path tag's, in markup order. */
export function parseLegacyMarkup(markup: string): LegacyMarkup {
  const group = GROUP_TAG.exec(markup);
  const paths = Array.from(markup.matchAll(PATH_TAG), (match) => tagAttributes(match[1]));
  return { group: group ? tagAttributes(group[1]) : null, paths };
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
