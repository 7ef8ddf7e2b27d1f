import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { IdMap } from './idMap';

type Op = { kind: 'set'; id: string; value: number } | { kind: 'delete'; id: string } | { kind: 'setMany'; ids: string[]; value: number };

// Few distinct ids, so that sets overwrite, deletes hit and ids come back after deletion; the
// long runs fill several chunks and leave enough holes to force rebuilds.
const ids = fc.constantFrom(...Array.from({ length: 150 }, (_, i) => `n${i}`), '__proto__', 'constructor', 'toString');
const op: fc.Arbitrary<Op> = fc.oneof(
  fc.record({ kind: fc.constant('set' as const), id: ids, value: fc.integer({ min: 0, max: 3 }) }),
  fc.record({ kind: fc.constant('delete' as const), id: ids }),
  fc.record({ kind: fc.constant('setMany' as const), ids: fc.array(ids, { maxLength: 80 }), value: fc.integer({ min: 0, max: 3 }) }),
);

// A plain object gives the order the map must keep: updates stay in place, new keys go last.
function applyToReference(reference: Map<string, number>, step: Op): void {
  if (step.kind === 'set') reference.set(step.id, step.value);
  else if (step.kind === 'delete') reference.delete(step.id);
  else for (const id of step.ids) reference.set(id, step.value);
}

function applyToMap(map: IdMap<number>, step: Op): IdMap<number> {
  if (step.kind === 'set') return map.set(step.id, step.value);
  if (step.kind === 'delete') return map.delete(step.id);
  return map.setEntries(step.ids.map((id) => [id, step.value] as const));
}

describe('IdMap', () => {
  it('behaves like an insertion-ordered map, never changes an earlier version, and reports exactly what changed since any earlier one', () => {
    fc.assert(
      fc.property(fc.array(op, { maxLength: 400 }), (steps) => {
        const reference = new Map<string, number>();
        let map = IdMap.empty<number>();
        const versions: [IdMap<number>, [string, number][]][] = [];
        for (const step of steps) {
          const before = map;
          const referenceBefore = new Map(reference);
          applyToReference(reference, step);
          map = applyToMap(map, step);
          expect([...map]).toEqual([...reference]);
          expect(map.size).toBe(reference.size);
          for (const id of ['n0', 'n7', '__proto__', 'toString', 'missing']) {
            expect(map.get(id)).toBe(reference.get(id));
            expect(map.has(id)).toBe(reference.has(id));
          }
          const changed = [...new Set([...reference.keys(), ...referenceBefore.keys()])].filter((id) => reference.get(id) !== referenceBefore.get(id));
          if (changed.length === 0) expect(map).toBe(before);
          expect(new Map([...map.changesSince(before)].sort())).toEqual(new Map(changed.sort().map((id) => [id, referenceBefore.get(id)])));
          // Against an older version too, a few steps back (what a batch's indexes ask).
          const back = versions[versions.length - 1 - (versions.length % 11)];
          if (back) {
            const older = new Map(back[1]);
            const since = [...new Set([...reference.keys(), ...older.keys()])].filter((id) => reference.get(id) !== older.get(id));
            expect(new Map([...map.changesSince(back[0])].sort())).toEqual(new Map(since.sort().map((id) => [id, older.get(id)])));
          }
          versions.push([map, [...reference]]);
        }
        for (const [version, entries] of versions) expect([...version]).toEqual(entries);
      }),
      { seed: 20261213, numRuns: 150 },
    );
  });

  it('reports the changes since each of many earlier versions, one write at a time across chunks', () => {
    const versions = [IdMap.from(Array.from({ length: 400 }, (_, i) => [`n${i}`, i] as const))];
    const writes = ['n1', 'n150', 'n399', 'n2', 'n300', 'n64', 'n1', 'n200', 'n100', 'n350', 'n0', 'n260'];
    for (const [k, id] of writes.entries()) {
      const last = versions[versions.length - 1];
      versions.push(k % 4 === 3 ? last.delete(id).set(`new${k}`, k) : last.set(id, -k - 1));
    }
    const map = versions[versions.length - 1];
    for (const [k, version] of versions.entries()) {
      const expected = [...new Set([...map.keys(), ...version.keys()])].filter((id) => map.get(id) !== version.get(id)).sort();
      expect([k, [...map.changesSince(version).keys()].sort()]).toEqual([k, expected]);
    }
  });

  // Large enough to span several pages of chunks (a page holds 4,096 positions) and to fill the
  // buckets: writes land in every page, appends cross a page's end, and deletions force a rebuild.
  it('keeps order, lookups and changes across pages of a large map', () => {
    let seed = 7;
    const random = (n: number) => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 8) % n;
    const reference = new Map<string, number>(Array.from({ length: 12_000 }, (_, i) => [`n${i}`, i] as const));
    let map = IdMap.from(reference);
    const versions: [IdMap<number>, Map<string, number>][] = [[map, new Map(reference)]];
    for (let step = 0; step < 60; step++) {
      const writes: [string, number][] = [];
      for (let k = 0; k < 1 + random(40); k++) writes.push([random(3) === 0 ? `x${step}_${k}` : `n${random(12_000)}`, -step - 1]);
      const deletions = step % 10 === 9 ? Array.from({ length: 4_000 }, () => `n${random(12_000)}`) : [`n${random(12_000)}`];
      map = map.setEntries(writes).deleteAll(deletions);
      for (const [id, value] of writes) reference.set(id, value);
      for (const id of deletions) reference.delete(id);
      versions.push([map, new Map(reference)]);
    }
    expect([...map]).toEqual([...reference]);
    expect(map.size).toBe(reference.size);
    for (const id of ['n0', 'n4095', 'n4096', 'n8191', 'n11999', 'x59_0', 'missing']) expect([id, map.get(id)]).toEqual([id, reference.get(id)]);
    // Every id of every version, found through its bucket (12,000 ids share some), and the deleted ones not found.
    for (const [k, [version, entries]] of versions.entries()) {
      const wrong = [...entries].filter(([id, value]) => version.get(id) !== value || !version.has(id));
      const found = Array.from({ length: 12_000 }, (_, i) => `n${i}`).filter((id) => !entries.has(id) && (version.has(id) || version.get(id) !== undefined));
      expect([k, wrong, found]).toEqual([k, [], []]);
    }
    for (const [k, [version, entries]] of versions.entries()) {
      const expected = [...new Set([...reference.keys(), ...entries.keys()])].filter((id) => reference.get(id) !== entries.get(id)).sort();
      expect([k, [...map.changesSince(version).keys()].sort()]).toEqual([k, expected]);
    }
  });

  it('compares maps built by different routes, whatever their layout', () => {
    const grown = IdMap.from(Array.from({ length: 200 }, (_, i) => [`n${i}`, i] as const)).deleteAll(Array.from({ length: 150 }, (_, i) => `n${i}`));
    const fresh = IdMap.from(Array.from({ length: 50 }, (_, i) => [`n${i + 150}`, i + 150] as const));
    expect(grown).toEqual(fresh);
    expect(grown.changesSince(fresh).size).toBe(0);
    const edited = fresh.set('n160', -1).delete('n199').set('extra', 7);
    expect(new Map(edited.changesSince(grown))).toEqual(new Map([['n160', 160], ['n199', 199], ['extra', undefined]]));
  });

  it('answers one comparison asked again with the same changes, also after another was asked between', () => {
    const start = IdMap.from(Array.from({ length: 300 }, (_, i) => [`n${i}`, i] as const));
    const middle = start.set('n5', -5).delete('n9');
    const end = middle.setEntries([['n200', -200], ['extra', 1]]);
    const sinceStart = new Map<string, number | undefined>([['n5', 5], ['n9', 9], ['n200', 200], ['extra', undefined]]);
    const first = end.changesSince(start);
    expect(new Map(first)).toEqual(sinceStart);
    expect(end.changesSince(start)).toBe(first);
    expect(new Map(end.changesSince(middle))).toEqual(new Map([['n200', 200], ['extra', undefined]]));
    expect(new Map(end.changesSince(start))).toEqual(sinceStart);
    expect(new Map(middle.changesSince(end))).toEqual(new Map([['n200', -200], ['extra', 1]]));
    expect(end.changesSince(end).size).toBe(0);
  });

  it('writes ids that name object properties as data, in JSON as well', () => {
    const map = IdMap.from([['__proto__', 1], ['constructor', 2], ['a', 3]]);
    const record = map.toRecord();
    expect(Object.getPrototypeOf(record)).toBe(Object.prototype);
    expect(Object.keys(record)).toEqual(['__proto__', 'constructor', 'a']);
    expect(JSON.stringify({ nodes: map })).toBe('{"nodes":{"__proto__":1,"constructor":2,"a":3}}');
    expect(IdMap.fromRecord(JSON.parse(JSON.stringify(map)))).toEqual(map);
  });
});
