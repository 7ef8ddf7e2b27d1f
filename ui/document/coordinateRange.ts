import type { Artboard, Guide, Node } from './model';

/** The largest magnitude a position, size, offset, radius, font size or blur may have. */
export const COORDINATE_LIMIT = 10_000_000;

// The keys whose numbers are positions, sizes, offsets, radii, font sizes or blurs, wherever
// they sit in a record (an anchor's `in` and `out` offsets, a stroke's width, image corners).
const RANGED_KEYS = new Set(['x', 'y', 'width', 'height', 'cornerRadius', 'fontSize', 'blur', 'cx', 'cy', 'r', 'offset']);

/** One number beyond the limit: where it sits in its record, and the value. */
export interface OutOfRange {
  path: (string | number)[];
  value: number;
}

/** Every ranged number of the record beyond ±COORDINATE_LIMIT, in reading order. */
export function outOfRangeFields(record: Node | Artboard | Guide): OutOfRange[] {
  const found: OutOfRange[] = [];
  const visit = (value: unknown, path: (string | number)[]) => {
    if (Array.isArray(value)) {
      value.forEach((item, i) => visit(item, [...path, i]));
    } else if (typeof value === 'object' && value !== null) {
      for (const [key, item] of Object.entries(value)) {
        if (typeof item === 'number') {
          if (RANGED_KEYS.has(key) && Math.abs(item) > COORDINATE_LIMIT) found.push({ path: [...path, key], value: item });
        } else if (key !== 'children' && typeof item === 'object') {
          visit(item, [...path, key]);
        }
      }
    }
  };
  visit(record, []);
  return found;
}

/** A field's path as written in a message: `contours[0].anchors[2].x`. */
export function fieldName(path: readonly (string | number)[]): string {
  return path.map((part, i) => (typeof part === 'number' ? `[${part}]` : i === 0 ? part : `.${part}`)).join('');
}

function valueAt(record: unknown, path: readonly (string | number)[]): unknown {
  let value = record;
  for (const part of path) {
    if (typeof value !== 'object' || value === null) return undefined;
    value = (value as Record<string | number, unknown>)[part];
  }
  return value;
}

/**
 * The first ranged number of `record` beyond the limit that the change put there, or null.
 * A number the record already held before (a stored file may hold any finite value) does not count.
 */
export function newOutOfRangeField(record: Node | Artboard | Guide, before: unknown): OutOfRange | null {
  // A text's box follows its font size, so the size is named first: it is what was given.
  const found = outOfRangeFields(record).sort((a, b) => Number(b.path.at(-1) === 'fontSize') - Number(a.path.at(-1) === 'fontSize'));
  for (const entry of found) {
    if (valueAt(before, entry.path) !== entry.value) return entry;
  }
  return null;
}

/**
 * True when no ranged number of the record lies beyond the limit: what the canvas and the
 * exports can draw. A stored file may hold anything finite; the rest is skipped.
 */
export function withinRange(record: Node | Artboard | Guide): boolean {
  return valuesInRange(record);
}

// Walks the value without building entry lists: the canvas checks every node it builds.
function valuesInRange(value: object): boolean {
  if (Array.isArray(value)) {
    for (const item of value) if (typeof item === 'object' && item !== null && !valuesInRange(item)) return false;
    return true;
  }
  for (const key in value) {
    if (!Object.hasOwn(value, key)) continue;
    const item = (value as Record<string, unknown>)[key];
    if (typeof item === 'number') {
      if (RANGED_KEYS.has(key) && !(Math.abs(item) <= COORDINATE_LIMIT)) return false;
    } else if (key !== 'children' && typeof item === 'object' && item !== null && !valuesInRange(item)) {
      return false;
    }
  }
  return true;
}

/** True when every edge of the box lies within the range. */
export function boxInRange(box: { x: number; y: number; width: number; height: number }): boolean {
  return positionInRange(box.x, box.y) && positionInRange(box.x + box.width, box.y + box.height);
}

/** True when the point lies within the range on both axes. */
export function positionInRange(x: number, y: number): boolean {
  return Math.abs(x) <= COORDINATE_LIMIT && Math.abs(y) <= COORDINATE_LIMIT;
}

/**
 * The part of a rectangle inside the range, for fitting a view to it; a rectangle wholly
 * outside shrinks to the nearest edge point (no size).
 */
export function clampToRange(rect: { x: number; y: number; width: number; height: number }): { x: number; y: number; width: number; height: number } {
  const clamp = (v: number) => Math.min(COORDINATE_LIMIT, Math.max(-COORDINATE_LIMIT, Number.isNaN(v) ? 0 : v));
  const x0 = clamp(rect.x);
  const y0 = clamp(rect.y);
  const x1 = clamp(rect.x + rect.width);
  const y1 = clamp(rect.y + rect.height);
  return { x: x0, y: y0, width: Math.max(0, x1 - x0), height: Math.max(0, y1 - y0) };
}
