// The stored schema of a document file: checks every record and field and
// rebuilds each record with only its known keys, in the reader's key order. A
// record or list that already is what it would be rebuilt as (its keys exactly
// the known ones in that order, every value read as itself) is kept as it is:
// a large document's file is written so, and its million small objects need
// not be made twice. Nothing given is ever changed.
// Written by hand rather than with the schema library because map keys are ids
// (an id such as "__proto__" must survive) and only the first violation counts.

import type {
  Anchor,
  Artboard,
  ArtboardPrint,
  Asset,
  Contour,
  Document,
  Gradient,
  GradientStop,
  Guide,
  Node,
  Paint,
  Point,
  Sequence,
  SequenceItem,
  Stroke,
} from './model';
import { setOwn } from './ownMap';
import { IdMap } from './idMap';

// Paths are linked from the leaf up and turned into a list only on failure, so that a large
// document does not allocate one array per field.
type Path = { up: Path; key: string | number } | null;

function at(path: Path, key: string | number): Path {
  return { up: path, key };
}

function pathList(path: Path): (string | number)[] {
  const keys: (string | number)[] = [];
  for (let p = path; p !== null; p = p.up) keys.push(p.key);
  return keys.reverse();
}

/** The first violation of the stored schema, with the path of keys and indexes to it. */
export class SchemaViolation extends Error {
  readonly path: (string | number)[];

  constructor(path: (string | number)[]) {
    super('Invalid input');
    this.name = 'SchemaViolation';
    this.path = path;
  }
}

// A field's reader gets the path of what holds the value and the value's key there: the path
// to the value itself is allocated only where the reader descends into it or fails.
type Read<T> = (value: unknown, up: Path, key: string | number) => T;
type Rec = Record<string, unknown>;

const STORED_COLOUR = /^#[0-9A-F]{6}$/;
// Searching for the first character outside the alphabet runs several times faster over a
// picture's megabytes than matching the whole string against one pattern.
const NOT_BASE64 = /[^A-Za-z0-9+/=]/;

function fail(path: Path): never {
  throw new SchemaViolation(pathList(path));
}

function isRecord(value: unknown): value is Rec {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function record(value: unknown, up: Path, key: string | number): Rec {
  return isRecord(value) ? value : fail(at(up, key));
}

const num: Read<number> = (v, up, k) => (typeof v === 'number' && Number.isFinite(v) ? v : fail(at(up, k)));
const str: Read<string> = (v, up, k) => (typeof v === 'string' ? v : fail(at(up, k)));
const bool: Read<boolean> = (v, up, k) => (typeof v === 'boolean' ? v : fail(at(up, k)));
const id: Read<string> = (v, up, k) => (typeof v === 'string' && v.length > 0 ? v : fail(at(up, k)));
const colour: Read<string> = (v, up, k) => (typeof v === 'string' && STORED_COLOUR.test(v) ? v : fail(at(up, k)));
// Letters, digits, "+" and "/", then at most two "=" at the end.
function isBase64(text: string): boolean {
  if (text.length === 0 || NOT_BASE64.test(text)) return false;
  const pad = text.indexOf('=');
  if (pad < 0) return true;
  return pad > 0 && text.length - pad <= 2 && text.charCodeAt(text.length - 1) === 0x3d;
}
const base64: Read<string> = (v, up, k) => (typeof v === 'string' && isBase64(v) ? v : fail(at(up, k)));

function above(min: number): Read<number> {
  return (v, up, k) => (num(v, up, k) > min ? (v as number) : fail(at(up, k)));
}

function atLeast(min: number): Read<number> {
  return (v, up, k) => (num(v, up, k) >= min ? (v as number) : fail(at(up, k)));
}

function oneOf<T extends string>(...values: T[]): Read<T> {
  return (v, up, k) => (values.includes(v as T) ? (v as T) : fail(at(up, k)));
}

function array<T>(item: Read<T>, min = 0, max = Number.POSITIVE_INFINITY): Read<T[]> {
  return (v, up, k) => {
    if (!Array.isArray(v)) fail(at(up, k));
    const length = v.length;
    const path = at(up, k);
    let out: T[] | null = null;
    for (let i = 0; i < length; i++) {
      const read = item(v[i], path, i);
      if (out !== null) out[i] = read;
      else if (read !== v[i]) {
        out = v.slice(0, length) as T[];
        out[i] = read;
      }
    }
    return length < min || length > max ? fail(path) : (out ?? (v as T[]));
  };
}

function nullable<T>(read: Read<T>): Read<T | null> {
  return (v, up, k) => (v === null ? null : read(v, up, k));
}

// One field: `optional` fields may be absent; an absent optional stays absent.
type Field = [key: string, read: Read<unknown>, optional?: 'optional'];

function fields(source: Rec, path: Path, list: readonly Field[]): Rec {
  const keys = Object.keys(source);
  // The values read, kept only once the source cannot be kept; `present` counts the keys found.
  let out: Rec | null = null;
  let present = 0;
  for (let i = 0; i < list.length; i++) {
    const field = list[i];
    const key = field[0];
    if (!Object.hasOwn(source, key)) {
      if (field[2] !== undefined) continue;
      fail(at(path, key));
    }
    const value = source[key];
    const read = field[1](value, path, key);
    if (out === null && (read !== value || keys[present] !== key)) out = copyKnown(source, list, i);
    if (out !== null) out[key] = read;
    present++;
  }
  if (out === null && present !== keys.length) out = copyKnown(source, list, list.length);
  return out ?? source;
}

// A new record with the known keys before `end` that `source` holds, their values as they are
// (each was read as itself).
function copyKnown(source: Rec, list: readonly Field[], end: number): Rec {
  const out: Rec = {};
  for (let i = 0; i < end; i++) {
    const key = list[i][0];
    if (Object.hasOwn(source, key)) out[key] = source[key];
  }
  return out;
}

function object<T>(list: readonly Field[]): Read<T> {
  return (v, up, k) => fields(record(v, up, k), at(up, k), list) as T;
}

function map<T>(read: Read<T>): Read<Record<string, T>> {
  return (v, up, k) => {
    const source = record(v, up, k);
    const path = at(up, k);
    const out: Record<string, T> = {};
    for (const key of Object.keys(source)) setOwn(out, key, read(source[key], path, key));
    return out;
  };
}

// A map's entries in the file's order, for maps kept as an IdMap.
function entries<T>(read: Read<T>): Read<[string, T][]> {
  return (v, up, k) => {
    const source = record(v, up, k);
    const path = at(up, k);
    const keys = Object.keys(source);
    const out = new Array<[string, T]>(keys.length);
    for (let i = 0; i < keys.length; i++) out[i] = [keys[i], read(source[keys[i]], path, keys[i])];
    return out;
  };
}

const point = object<Point>([
  ['x', num],
  ['y', num],
]);

const stop = object<GradientStop>([
  ['offset', num],
  ['color', colour],
  ['opacity', num],
]);

const stops = array(stop, 2);

const LINEAR: readonly Field[] = [
  ['type', str],
  ['angle', num],
  ['stops', stops],
];

const RADIAL: readonly Field[] = [
  ['type', str],
  ['cx', num],
  ['cy', num],
  ['r', num],
  ['stops', stops],
];

const gradient: Read<Gradient> = (v, up, k) => {
  const source = record(v, up, k);
  const path = at(up, k);
  if (source.type === 'linear') return fields(source, path, LINEAR) as unknown as Gradient;
  if (source.type === 'radial') return fields(source, path, RADIAL) as unknown as Gradient;
  return fail(at(path, 'type'));
};

const paint: Read<Paint> = (v, up, k) => (typeof v === 'string' ? colour(v, up, k) : gradient(v, up, k));

const stroke = object<Stroke>([
  ['color', colour],
  ['width', num],
]);

const anchor = object<Anchor>([
  ['x', num],
  ['y', num],
  ['in', point, 'optional'],
  ['out', point, 'optional'],
  ['cornerRadius', num, 'optional'],
]);

const contour = object<Contour>([
  ['closed', bool],
  ['anchors', array(anchor)],
]);

const COMMON: readonly Field[] = [
  ['id', id],
  ['name', str],
  ['parentId', id],
  ['visible', bool],
  ['locked', bool],
];

const STYLE: readonly Field[] = [
  ['blur', atLeast(0), 'optional'],
  ['fill', nullable(paint)],
  ['stroke', nullable(stroke)],
  ['opacity', num],
];

const BOX: readonly Field[] = [
  ['x', num],
  ['y', num],
  ['width', num],
  ['height', num],
  ['rotation', num],
];

const TYPE: Field = ['type', str];

const NODE_FIELDS: Readonly<Record<Node['type'], readonly Field[]>> = {
  layer: [...COMMON, TYPE, ['children', array(id)]],
  group: [...COMMON, TYPE, ['children', array(id)], ['clipMaskId', id, 'optional']],
  rect: [...COMMON, ...STYLE, ...BOX, TYPE, ['cornerRadius', num]],
  ellipse: [...COMMON, ...STYLE, ...BOX, TYPE],
  path: [...COMMON, ...STYLE, TYPE, ['contours', array(contour)]],
  image: [...COMMON, ...BOX, TYPE, ['assetId', id], ['opacity', num], ['corners', array(point, 4, 4), 'optional']],
  text: [
    ...COMMON,
    ...BOX,
    TYPE,
    ['sizing', oneOf('autoWidth', 'autoHeight', 'fixed')],
    ['content', str],
    ['fontFamily', str],
    ['fontWeight', num],
    ['fontSize', num],
    ['lineHeight', num],
    ['letterSpacing', num],
    ['align', oneOf('left', 'center', 'right')],
    ['fill', colour],
    ['opacity', num],
  ],
};

// The type selects the record; an unknown type is reported at the path of its `type` key.
const node: Read<Node> = (v, up, k) => {
  const source = record(v, up, k);
  const path = at(up, k);
  const type = source.type;
  if (typeof type !== 'string' || !Object.hasOwn(NODE_FIELDS, type)) return fail(at(path, 'type'));
  return fields(source, path, NODE_FIELDS[type as Node['type']]) as unknown as Node;
};

const nodeEntries = entries(node);

const print = object<ArtboardPrint>([
  ['mmPerUnit', above(0)],
  ['bleedMm', atLeast(0)],
  ['safeMm', atLeast(0)],
]);

const artboard = object<Artboard>([
  ['id', id],
  ['name', str],
  ['note', str, 'optional'],
  ['status', oneOf('adopted', 'candidate', 'rejected'), 'optional'],
  ['kind', oneOf('reference'), 'optional'],
  ['print', print, 'optional'],
  ['x', num],
  ['y', num],
  ['width', num],
  ['height', num],
  ['children', array(id)],
]);

const guide = object<Guide>([
  ['id', id],
  ['kind', oneOf('thirds', 'golden', 'silver', 'spiral', 'silverSpiral', 'dynamic')],
  ['x', num],
  ['y', num],
  ['width', above(0)],
  ['height', above(0)],
  ['corner', oneOf('topLeft', 'topRight', 'bottomRight', 'bottomLeft')],
  ['visible', bool],
  ['locked', bool],
]);

const sequenceItem = object<SequenceItem>([['artboardIds', array(id, 1, 2)]]);

const sequence = object<Sequence>([
  ['id', id],
  ['name', str],
  ['items', array(sequenceItem)],
]);

const asset = object<Asset>([
  ['mime', oneOf('image/png', 'image/jpeg')],
  ['data', base64],
  ['pixelWidth', num],
  ['pixelHeight', num],
]);

const DOCUMENT: readonly Field[] = [
  ['version', (v, up, k) => (v === 1 ? 1 : fail(at(up, k)))],
  ['id', id],
  ['name', str],
  ['note', str, 'optional'],
  ['artboardOrder', array(id)],
  ['artboards', map(artboard)],
  ['nodes', (v, up, k) => IdMap.from(nodeEntries(v, up, k))],
  ['assets', map(asset), 'optional'],
  ['guides', array(guide), 'optional'],
  ['sequences', array(sequence), 'optional'],
];

function readDocument(value: unknown): Document {
  if (!isRecord(value)) fail(null);
  return fields(value, null, DOCUMENT) as unknown as Document;
}

/** The outcome of checking a value against the stored schema. */
export type DocumentSchemaResult = { success: true; data: Document } | { success: false; path: (string | number)[] };

/** The stored schema of a document file. */
export const documentSchema = {
  /** The checked document, or the path of the first violation. */
  safeParse(value: unknown): DocumentSchemaResult {
    try {
      return { success: true, data: readDocument(value) };
    } catch (error) {
      if (error instanceof SchemaViolation) return { success: false, path: error.path };
      throw error;
    }
  },
};
