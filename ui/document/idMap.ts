// An immutable map from ids to records that keeps insertion order and shares its structure
// between versions. Writing one entry copies one small chunk and one short spine instead of
// the whole map, so editing one node costs about the same in a document of fifty nodes or fifty
// thousand.
//
// Entries live in a sparse, chunked array in insertion order: an entry keeps its position for
// as long as its id stays in the map (updates keep the position, as with a plain object's keys),
// a deletion leaves a hole, and the map is rebuilt without holes when they outnumber the
// entries. The chunks are held in pages, so that a write copies one chunk and one page rather
// than a spine as long as the map. An id's position is found through a fixed number of hash
// buckets, each a short flat array of ids and positions that is copied only when an id enters or
// leaves it (a Map per bucket weighed about 300 bytes for its two or three ids: some 20 MB of the
// page's heap at 100,000 nodes). The buckets are held in two levels of groups, and there are
// enough of them that a bucket stays a few ids long at 200,000 entries: a write copies three
// short groups and one small bucket, whatever the size.

import type { Id } from './model';

const CHUNK_BITS = 6;
const CHUNK_SIZE = 1 << CHUNK_BITS;
const CHUNK_MASK = CHUNK_SIZE - 1;
const PAGE_BITS = 6;
const PAGE_SIZE = 1 << PAGE_BITS;
const PAGE_MASK = PAGE_SIZE - 1;
const GROUP_BITS = 6;
const GROUP_SIZE = 1 << GROUP_BITS;
const GROUP_MASK = GROUP_SIZE - 1;
const LEAF_BITS = 4;
const LEAF_SIZE = 1 << LEAF_BITS;
const LEAF_MASK = LEAF_SIZE - 1;
const BUCKET_COUNT = GROUP_SIZE * GROUP_SIZE * LEAF_SIZE;

type Entry<T> = readonly [Id, T];
type Chunk<T> = readonly (Entry<T> | undefined)[];
type Page<T> = readonly Chunk<T>[];
// Ids at even indices, each followed by its position.
type Bucket = readonly (Id | number)[];
type BucketLeaf = readonly Bucket[];
type BucketGroup = readonly BucketLeaf[];

// Which chunks a map's version differs in from one of its recent ancestors (by serial), so that
// `changesSince` an ancestor visits those chunks instead of the whole spine: a batch compares
// each command's map with the one before it, thousands of times in a large document.
interface Lineage {
  readonly serial: number;
  readonly chunks: readonly number[];
}
const LINEAGE_DEPTH = 8;
const LINEAGE_CHUNKS = 256;
let nextSerial = 0;

function bucketOf(id: Id): number {
  // FNV-1a over UTF-16 code units; only its low bits are used.
  let hash = 0x811c9dc5;
  for (let i = 0; i < id.length; i++) {
    hash ^= id.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193);
  }
  return (hash >>> 0) % BUCKET_COUNT;
}

const NO_CHANGES: ReadonlyMap<Id, never> = new Map<Id, never>();

// Every bucket starts as this one empty array; a write copies a bucket before changing it.
const EMPTY_BUCKET: Bucket = Object.freeze([]);
const EMPTY_LEAF: BucketLeaf = Object.freeze(Array.from({ length: LEAF_SIZE }, () => EMPTY_BUCKET));
const EMPTY_GROUP: BucketGroup = Object.freeze(Array.from({ length: GROUP_SIZE }, () => EMPTY_LEAF));
const EMPTY_BUCKETS: readonly BucketGroup[] = Object.freeze(Array.from({ length: GROUP_SIZE }, () => EMPTY_GROUP));

// A new array exactly `length` long holding `bucket`'s pairs but the one at `skip` (a push would
// leave room for sixteen more entries in each of tens of thousands of buckets).
function copyBucket(bucket: Bucket, length: number, skip: number): (Id | number)[] {
  const copy = new Array<Id | number>(length);
  let k = 0;
  for (let i = 0; i < bucket.length; i += 2) {
    if (i === skip) continue;
    copy[k++] = bucket[i];
    copy[k++] = bucket[i + 1];
  }
  return copy;
}

// The position of `id` in `bucket`, or undefined.
function positionIn(bucket: Bucket, id: Id): number | undefined {
  for (let i = 0; i < bucket.length; i += 2) if (bucket[i] === id) return bucket[i + 1] as number;
  return undefined;
}

function bucketIn(buckets: readonly BucketGroup[], index: number): Bucket {
  return buckets[index >> (GROUP_BITS + LEAF_BITS)][(index >> LEAF_BITS) & GROUP_MASK][index & LEAF_MASK];
}

// The chunk `index` (counted over all pages), or undefined past the end.
function chunkIn<T>(pages: readonly Page<T>[], index: number): Chunk<T> | undefined {
  return pages[index >> PAGE_BITS]?.[index & PAGE_MASK];
}

function entryAt<T>(pages: readonly Page<T>[], position: number): Entry<T> {
  return pages[position >> (CHUNK_BITS + PAGE_BITS)][(position >> CHUNK_BITS) & PAGE_MASK][position & CHUNK_MASK]!;
}

function chunkCount(pages: readonly Page<unknown>[]): number {
  return pages.length === 0 ? 0 : (pages.length - 1) * PAGE_SIZE + pages[pages.length - 1].length;
}

export class IdMap<T> implements ReadonlyMap<Id, T> {
  readonly #buckets: readonly BucketGroup[];
  readonly #chunks: readonly Page<T>[];
  readonly #size: number;
  readonly #end: number;
  readonly #serial = nextSerial++;
  readonly #lineage: readonly Lineage[];
  // The last `changesSince` answered, by the serial of the map it compared with: after a batch
  // the panel, the indexes and the canvas each ask for the same change, and scanning it again
  // costs each of them tens of milliseconds on a large document. Keyed by serial so that no
  // older version is held through it.
  #since: { readonly serial: number; readonly changes: ReadonlyMap<Id, T | undefined> } | null = null;

  private constructor(buckets: readonly BucketGroup[], chunks: readonly Page<T>[], size: number, end: number, lineage: readonly Lineage[] = []) {
    this.#buckets = buckets;
    this.#chunks = chunks;
    this.#size = size;
    this.#end = end;
    this.#lineage = lineage;
  }

  static #empty = new IdMap<never>(EMPTY_BUCKETS, [], 0, 0);

  /** The map with no entries. */
  static empty<T>(): IdMap<T> {
    return IdMap.#empty as IdMap<T>;
  }

  /** A map of the pairs in order; a repeated id keeps its first position and its last value. */
  static from<T>(entries: Iterable<readonly [Id, T]>): IdMap<T> {
    return IdMap.empty<T>().setEntries(entries);
  }

  /** A map of a record's own enumerable properties, in their order. */
  static fromRecord<T>(record: Readonly<Record<Id, T>>): IdMap<T> {
    return IdMap.from(Object.entries(record));
  }

  get size(): number {
    return this.#size;
  }

  get [Symbol.toStringTag](): string {
    return 'IdMap';
  }

  has(id: Id): boolean {
    return positionIn(bucketIn(this.#buckets, bucketOf(id)), id) !== undefined;
  }

  get(id: Id): T | undefined {
    const position = positionIn(bucketIn(this.#buckets, bucketOf(id)), id);
    return position === undefined ? undefined : entryAt(this.#chunks, position)[1];
  }

  /** The map with `value` under `id`; the very same map when it already holds that value. */
  set(id: Id, value: T): IdMap<T> {
    return this.setEntries([[id, value]]);
  }

  /** The map with each pair written in order (new ids appended); the same map when nothing changes. */
  setEntries(entries: Iterable<readonly [Id, T]>): IdMap<T> {
    const writer = new Writer(this.#buckets, this.#chunks, this.#size, this.#end);
    for (const [id, value] of entries) writer.set(id, value);
    return this.#finish(writer);
  }

  /** The map without the ids (absent ones are skipped); the same map when none was present. */
  deleteAll(ids: Iterable<Id>): IdMap<T> {
    const writer = new Writer(this.#buckets, this.#chunks, this.#size, this.#end);
    for (const id of ids) writer.delete(id);
    return this.#finish(writer);
  }

  /** The map without `id`. */
  delete(id: Id): IdMap<T> {
    return this.deleteAll([id]);
  }

  #finish(writer: Writer<T>): IdMap<T> {
    if (!writer.changed) return this;
    const holes = writer.end - writer.size;
    if (holes > CHUNK_SIZE && holes > writer.size) return IdMap.empty<T>().setEntries(writer.entries());
    const own = [...writer.ownChunks];
    const lineage: Lineage[] = [{ serial: this.#serial, chunks: own }];
    for (const older of this.#lineage) {
      if (lineage.length >= LINEAGE_DEPTH) break;
      const chunks = [...new Set([...older.chunks, ...own])];
      if (chunks.length > LINEAGE_CHUNKS) break;
      lineage.push({ serial: older.serial, chunks });
    }
    return new IdMap(writer.buckets, writer.chunks, writer.size, writer.end, lineage);
  }

  *entries(): MapIterator<[Id, T]> {
    for (const page of this.#chunks) {
      for (const chunk of page) for (const entry of chunk) if (entry) yield [entry[0], entry[1]];
    }
  }

  *keys(): MapIterator<Id> {
    for (const page of this.#chunks) {
      for (const chunk of page) for (const entry of chunk) if (entry) yield entry[0];
    }
  }

  *values(): MapIterator<T> {
    for (const page of this.#chunks) {
      for (const chunk of page) for (const entry of chunk) if (entry) yield entry[1];
    }
  }

  [Symbol.iterator](): MapIterator<[Id, T]> {
    return this.entries();
  }

  forEach(callback: (value: T, id: Id, map: ReadonlyMap<Id, T>) => void, thisArg?: unknown): void {
    for (const [id, value] of this.entries()) callback.call(thisArg, value, id, this);
  }

  /**
   * The ids whose value differs between `before` and this map (added, changed or removed), each
   * with its value in `before`. Chunks the two maps share are skipped, so comparing two versions
   * of one map costs about the size of the change. The answer may be shared with other callers.
   */
  changesSince(before: IdMap<T>): ReadonlyMap<Id, T | undefined> {
    if (before === this) return NO_CHANGES;
    if (this.#since !== null && this.#since.serial === before.#serial) return this.#since.changes;
    const changes = new Map<Id, T | undefined>();
    const other = before.#chunks;
    // Chunks outside an ancestor's list are the very ones it holds, which the scan would skip.
    const known = this.#lineage.find((entry) => entry.serial === before.#serial);
    const compare = (mine: Chunk<T> | undefined, theirs: Chunk<T> | undefined) => {
      if (mine === theirs) return;
      for (const entry of mine ?? []) {
        if (!entry) continue;
        const was = before.get(entry[0]);
        if (was !== entry[1]) changes.set(entry[0], was);
      }
      for (const entry of theirs ?? []) {
        if (entry && !this.has(entry[0])) changes.set(entry[0], entry[1]);
      }
    };
    if (known) {
      for (const i of known.chunks) compare(chunkIn(this.#chunks, i), chunkIn(other, i));
    } else {
      const pages = Math.max(this.#chunks.length, other.length);
      for (let p = 0; p < pages; p++) {
        const mine = this.#chunks[p];
        const theirs = other[p];
        if (mine === theirs) continue;
        const count = Math.max(mine?.length ?? 0, theirs?.length ?? 0);
        for (let c = 0; c < count; c++) compare(mine?.[c], theirs?.[c]);
      }
    }
    // Kept only once whole.
    this.#since = { serial: before.#serial, changes };
    return changes;
  }

  /** The entries as a plain record (ids as own properties, whatever their spelling). */
  toRecord(): Record<Id, T> {
    const record: Record<Id, T> = {};
    for (const [id, value] of this.entries()) {
      Object.defineProperty(record, id, { value, writable: true, enumerable: true, configurable: true });
    }
    return record;
  }

  /** Written as a JSON object in insertion order. */
  toJSON(): Record<Id, T> {
    return this.toRecord();
  }
}

// Copy-on-write over one map's parts for a run of writes: each bucket, bucket group, chunk and
// the two spines are copied at most once per run.
class Writer<T> {
  changed = false;
  #ownGroups = new Set<number>();
  #ownChunks = new Set<number>();
  /** The chunks this run copied or added: where the result differs from the map it started from. */
  get ownChunks(): ReadonlySet<number> {
    return this.#ownChunks;
  }
  #bucketsCopied = false;
  #chunksCopied = false;
  #ownLeaves = new Set<number>();
  #ownPages = new Set<number>();
  buckets: BucketGroup[];
  chunks: Page<T>[];

  constructor(
    buckets: readonly BucketGroup[],
    chunks: readonly Page<T>[],
    public size: number,
    public end: number,
  ) {
    this.buckets = buckets as BucketGroup[];
    this.chunks = chunks as Page<T>[];
  }

  set(id: Id, value: T): void {
    const b = bucketOf(id);
    const position = positionIn(bucketIn(this.buckets, b), id);
    if (position !== undefined) {
      const chunk = position >> CHUNK_BITS;
      const slot = position & CHUNK_MASK;
      if (entryAt(this.chunks, position)[1] === value) return;
      this.#chunk(chunk)[slot] = [id, value];
    } else {
      const at = this.end++;
      const bucket = bucketIn(this.buckets, b);
      const grown = copyBucket(bucket, bucket.length + 2, -1);
      grown[bucket.length] = id;
      grown[bucket.length + 1] = at;
      this.#putBucket(b, grown);
      const chunk = at >> CHUNK_BITS;
      if (chunk === chunkCount(this.chunks)) {
        if ((chunk & PAGE_MASK) === 0) {
          this.#spine().push([]);
          this.#ownPages.add(chunk >> PAGE_BITS);
        }
        this.#page(chunk >> PAGE_BITS).push([]);
        this.#ownChunks.add(chunk);
      }
      this.#chunk(chunk)[at & CHUNK_MASK] = [id, value];
      this.size++;
    }
    this.changed = true;
  }

  delete(id: Id): void {
    const b = bucketOf(id);
    const position = positionIn(bucketIn(this.buckets, b), id);
    if (position === undefined) return;
    const bucket = bucketIn(this.buckets, b);
    this.#putBucket(b, copyBucket(bucket, bucket.length - 2, bucket.indexOf(id)));
    this.#chunk(position >> CHUNK_BITS)[position & CHUNK_MASK] = undefined;
    this.size--;
    this.changed = true;
  }

  *entries(): Generator<Entry<T>> {
    for (const page of this.chunks) {
      for (const chunk of page) for (const entry of chunk) if (entry) yield entry;
    }
  }

  #putBucket(index: number, bucket: Bucket): void {
    if (!this.#bucketsCopied) {
      this.buckets = [...this.buckets];
      this.#bucketsCopied = true;
    }
    const g = index >> (GROUP_BITS + LEAF_BITS);
    if (!this.#ownGroups.has(g)) {
      this.buckets[g] = [...this.buckets[g]];
      this.#ownGroups.add(g);
    }
    const group = this.buckets[g] as BucketLeaf[];
    const l = index >> LEAF_BITS;
    if (!this.#ownLeaves.has(l)) {
      group[l & GROUP_MASK] = [...group[l & GROUP_MASK]];
      this.#ownLeaves.add(l);
    }
    (group[l & GROUP_MASK] as Bucket[])[index & LEAF_MASK] = bucket;
  }

  #spine(): Page<T>[] {
    if (!this.#chunksCopied) {
      this.chunks = [...this.chunks];
      this.#chunksCopied = true;
    }
    return this.chunks;
  }

  #page(index: number): Chunk<T>[] {
    const spine = this.#spine();
    if (!this.#ownPages.has(index)) {
      spine[index] = [...spine[index]];
      this.#ownPages.add(index);
    }
    return spine[index] as Chunk<T>[];
  }

  #chunk(index: number): (Entry<T> | undefined)[] {
    const page = this.#page(index >> PAGE_BITS);
    if (!this.#ownChunks.has(index)) {
      page[index & PAGE_MASK] = [...page[index & PAGE_MASK]];
      this.#ownChunks.add(index);
    }
    return page[index & PAGE_MASK] as (Entry<T> | undefined)[];
  }
}
