import { describe, expect, it } from 'vitest';
import { IdShardedMap, SHARD_COUNT, shardOfId } from './idShards';

const numbered = (prefix: string, count: number) => Array.from({ length: count }, (_, i) => `${prefix}${i}`);
// Ids like the editor's random ones, from a fixed seed.
function random(count: number): string[] {
  let seed = 0x2545f491;
  const next = () => {
    seed = Math.imul(seed ^ (seed >>> 15), 0x2c1b3c6d) + 0x6d2b79f5;
    return (seed >>> 0).toString(36);
  };
  return Array.from({ length: count }, () => `rect_${next()}${next()}`.slice(0, 13));
}

describe('IdShardedMap', () => {
  it('answers as a Map does through sets, overwrites, deletes and a clear', () => {
    const map = new IdShardedMap<number>();
    const reference = new Map<string, number>();
    const ids = [...numbered('s', 300), ...random(300), '', 'a', 'layer_1'];
    const both = (op: (m: { set(k: string, v: number): unknown; delete(k: string): boolean }) => unknown) => {
      expect(op(map) === map ? reference : op(map)).toEqual(op(reference) === reference ? reference : op(reference));
    };
    ids.forEach((id, i) => both((m) => m.set(id, i)));
    ids.filter((_, i) => i % 3 === 0).forEach((id, i) => both((m) => m.set(id, -i)));
    ids.filter((_, i) => i % 4 === 1).forEach((id) => expect(map.delete(id)).toBe(reference.delete(id)));
    expect(map.delete('missing')).toBe(false);
    expect(map.size).toBe(reference.size);
    for (const id of [...ids, 'missing']) {
      expect(map.get(id)).toBe(reference.get(id));
      expect(map.has(id)).toBe(reference.has(id));
    }
    const sorted = <T>(entries: Iterable<T>) => [...entries].sort();
    expect(sorted(map)).toEqual(sorted(reference));
    expect(new Map(map)).toEqual(reference);
    expect(sorted(map.keys())).toEqual(sorted(reference.keys()));
    expect(sorted(map.values())).toEqual(sorted(reference.values()));
    map.clear();
    expect([map.size, [...map], map.get(ids[0])]).toEqual([0, [], undefined]);
  });

  // A Map copies all its entries when it outgrows its room: the shards must be small and pass each
  // size at well-spread totals, so that no run of inserts makes several of them grow at once.
  it.each([
    ['numbered ids', numbered('s', 200_000)],
    ['random ids', random(200_000)],
  ])('keeps every shard small and makes them grow at spread-out totals (%s)', (_name, ids) => {
    const sizes = new Array<number>(SHARD_COUNT).fill(0);
    const reached = new Array<number>(SHARD_COUNT).fill(0);
    ids.forEach((id, i) => {
      const shard = shardOfId(id);
      if (++sizes[shard] === 8192) reached[shard] = i + 1;
    });
    expect(Math.max(...sizes)).toBeLessThan(ids.length / 8);
    const totals = reached.sort((a, b) => a - b);
    expect(totals[0]).toBeGreaterThan(0);
    // Over most of a doubling, and never more than two within 1% of the inserts.
    expect(totals[SHARD_COUNT - 1] - totals[0]).toBeGreaterThan(totals[SHARD_COUNT - 1] * 0.4);
    for (let i = 2; i < totals.length; i++) expect(totals[i] - totals[i - 2]).toBeGreaterThan(totals[i] * 0.01);
  });
});
