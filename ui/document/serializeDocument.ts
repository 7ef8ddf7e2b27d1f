// Writing a document file.

import { allFinite } from './allFinite';
import type { Asset, Document, Id } from './model';
import { setOwn } from './ownMap';

/** The document with `assets` last and holding only the assets some image names; none drops the key. */
export function dropUnusedAssets(doc: Document): Document {
  if (doc.assets === undefined) return doc;
  const named = new Set<Id>();
  for (const node of doc.nodes.values()) if (node.type === 'image') named.add(node.assetId);
  const kept: Record<Id, Asset> = {};
  let any = false;
  for (const [assetId, asset] of Object.entries(doc.assets)) {
    if (!named.has(assetId)) continue;
    setOwn(kept, assetId, asset);
    any = true;
  }
  const { assets: _assets, ...rest } = doc;
  return any ? { ...rest, assets: kept } : rest;
}

/** The file text of `doc`: two-space JSON and a final line break. Refuses a non-finite number. */
export function serializeDocument(doc: Document): string {
  // JSON would write NaN and Infinity as null, and the file could then not be read again.
  if (!allFinite(doc)) throw new Error('文書に有限でない数値が含まれているため保存できません');
  return `${JSON.stringify(dropUnusedAssets(doc), null, 2)}\n`;
}
