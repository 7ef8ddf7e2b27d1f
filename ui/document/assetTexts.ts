// The text each asset takes in a document file, kept between saves. Pictures are most of a large
// document's bytes and rarely change, so a save joins the kept texts instead of writing every
// picture's base64 again. A text is found by the asset's id and a hash of its data; the hash is
// worked out once per asset value (assets are never changed in place), and a hit is confirmed
// against the data itself, so a text is never reused for other data.

import type { Asset, Id } from './model';

// Nodes and assets sit two levels deep in the file. Wrapped one level deep, a record comes out
// of JSON.stringify already indented as the file needs, between a fixed head and tail.
const HEAD = '{\n  "s": {\n';
const TAIL = '\n  }\n}';

/** The lines `"id": { … }` of one node or asset as the file holds them, indented four spaces, no comma. */
export function entryText(id: Id, value: unknown): string {
  const wrapped: Record<string, unknown> = {};
  Object.defineProperty(wrapped, id, { value, enumerable: true });
  const text = JSON.stringify({ s: wrapped }, null, 2);
  return text.slice(HEAD.length, text.length - TAIL.length);
}

/** `entryText` of an asset. */
export function assetText(id: Id, asset: Asset): string {
  return entryText(id, asset);
}

const hashes = new WeakMap<Asset, string>();

/** A 64-bit hash of the asset's data with its length, worked out once per asset value. */
export function assetHash(asset: Asset): string {
  let hash = hashes.get(asset);
  if (hash !== undefined) return hash;
  const data = asset.data;
  let a = 0x811c9dc5;
  let b = 0x9e3779b9;
  for (let i = 0; i < data.length; i++) {
    const c = data.charCodeAt(i);
    a = Math.imul(a ^ c, 0x01000193);
    b = Math.imul(b ^ c, 0x5bd1e995);
    b ^= b >>> 15;
  }
  hash = `${data.length}:${(a >>> 0).toString(36)}:${(b >>> 0).toString(36)}`;
  hashes.set(asset, hash);
  return hash;
}

interface Entry {
  asset: Asset;
  text: string;
}

// Everything but the data must match too: the text holds the other fields and their order.
function sameRecord(a: Asset, b: Asset): boolean {
  if (a === b) return true;
  const keys = Object.keys(a);
  const otherKeys = Object.keys(b);
  if (keys.length !== otherKeys.length) return false;
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    if (key !== otherKeys[i]) return false;
    if (key === 'data') continue;
    if ((a as unknown as Record<string, unknown>)[key] !== (b as unknown as Record<string, unknown>)[key]) return false;
  }
  // Compared last: equal strings held apart are compared byte by byte.
  return a.data === b.data;
}

/** Asset texts of one document, kept from save to save. */
export class AssetTexts {
  private entries = new Map<Id, Entry>();

  /** True when `asset`'s text under `id` is kept already. */
  has(id: Id, asset: Asset): boolean {
    const entry = this.entries.get(id);
    if (entry === undefined) return false;
    if (entry.asset === asset) return true;
    // Hashes are worked out only here, when another value turns up under a kept id.
    return assetHash(entry.asset) === assetHash(asset) && sameRecord(entry.asset, asset);
  }

  /** `assetText(id, asset)`, from the kept texts when it is there. */
  text(id: Id, asset: Asset): string {
    if (this.has(id, asset)) {
      const entry = this.entries.get(id)!;
      // The newest value is kept, so the next save finds it without comparing data again.
      entry.asset = asset;
      return entry.text;
    }
    const text = assetText(id, asset);
    this.entries.set(id, { asset, text });
    return text;
  }

  /** Forgets every text whose id is not in `ids` (an asset no longer in the document). */
  keepOnly(ids: Iterable<Id>): void {
    const kept = new Set(ids);
    for (const id of [...this.entries.keys()]) if (!kept.has(id)) this.entries.delete(id);
  }

  /** How many texts are kept. */
  get size(): number {
    return this.entries.size;
  }
}
