// A map keyed by node id, held in several Maps. A Map that grows copies all its entries within
// the one call that adds past its room, which held the page for over 60 ms at 196,608 nodes. The
// Maps take unequal shares of the ids (the largest twice the smallest, in even steps), so each
// passes a given size at another total and one insert copies no more than the largest share.

const SHARDS = 16;
const SLOT_BITS = 10;
const SLOT_MASK = (1 << SLOT_BITS) - 1;

// Hash slot to shard: shard i holds a share proportional to 2^(i / SHARDS).
const SHARD_OF_SLOT = (() => {
  const weights = Array.from({ length: SHARDS }, (_, i) => 2 ** (i / SHARDS));
  const total = weights.reduce((a, b) => a + b, 0);
  const table = new Uint8Array(SLOT_MASK + 1);
  let shard = 0;
  let upTo = weights[0] / total;
  for (let slot = 0; slot <= SLOT_MASK; slot++) {
    while ((slot + 0.5) / (SLOT_MASK + 1) > upTo && shard < SHARDS - 1) upTo += weights[++shard] / total;
    table[slot] = shard;
  }
  return table;
})();

function shardOf(id: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < id.length; i++) h = Math.imul(h ^ id.charCodeAt(i), 0x01000193);
  h ^= h >>> 16;
  return SHARD_OF_SLOT[(Math.imul(h, 0x45d9f3b) >>> 16) & SLOT_MASK];
}

/** Shard index of an id, for tests. */
export const shardOfId = shardOf;

export const SHARD_COUNT = SHARDS;

/** A Map from string ids to values, iterated shard by shard (in insertion order within one). */
export class IdShardedMap<V> implements Iterable<[string, V]> {
  readonly #shards: Map<string, V>[] = Array.from({ length: SHARDS }, () => new Map<string, V>());

  get size(): number {
    let n = 0;
    for (const shard of this.#shards) n += shard.size;
    return n;
  }

  get(id: string): V | undefined {
    return this.#shards[shardOf(id)].get(id);
  }

  has(id: string): boolean {
    return this.#shards[shardOf(id)].has(id);
  }

  set(id: string, value: V): this {
    this.#shards[shardOf(id)].set(id, value);
    return this;
  }

  delete(id: string): boolean {
    return this.#shards[shardOf(id)].delete(id);
  }

  clear(): void {
    for (const shard of this.#shards) shard.clear();
  }

  *entries(): IterableIterator<[string, V]> {
    for (const shard of this.#shards) yield* shard;
  }

  *keys(): IterableIterator<string> {
    for (const shard of this.#shards) yield* shard.keys();
  }

  *values(): IterableIterator<V> {
    for (const shard of this.#shards) yield* shard.values();
  }

  [Symbol.iterator](): IterableIterator<[string, V]> {
    return this.entries();
  }
}
