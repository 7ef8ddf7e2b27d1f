// paper.js caches an item's bounds under keys such as "110", and lists the items a parent's
// bounds depend on in an object keyed by item id. Engines store numeric keys as indexed
// elements: an object holding the key "110" gets room for 111 of them (about 1 KB that every full
// garbage collection scans) for each item whose bounds were asked, and the id lists become
// sparse maps. With 200,000 items that is hundreds of MB and collections of seconds on a busy
// machine. The keys get a letter, and the id lists become sets.

import paper from 'paper';

interface BoundsOptions {
  stroke?: boolean;
  handle?: boolean;
}

interface CacheOwner {
  _boundsCache?: { ids: Set<number>; list: CacheOwner[] };
  _id: number;
}

interface ItemInternals {
  prototype: { _getBoundsCacheKey(this: unknown, options: BoundsOptions, internal: boolean): string };
  _updateBoundsCache(parent: CacheOwner | null | undefined, item: CacheOwner | null | undefined): void;
}

const item = paper.Item as unknown as ItemInternals;

item.prototype._getBoundsCacheKey = function boundsCacheKey(options: BoundsOptions, internal: boolean): string {
  return `b${options.stroke ? 1 : 0}${options.handle ? 1 : 0}${internal ? 1 : 0}`;
};

item._updateBoundsCache = function updateBoundsCache(parent, child) {
  if (!parent || !child) return;
  const ref = (parent._boundsCache ??= { ids: new Set(), list: [] });
  if (!ref.ids.has(child._id)) {
    ref.list.push(child);
    ref.ids.add(child._id);
  }
};
