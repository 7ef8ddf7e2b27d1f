// The large document the benchmarks share: fifty pictures made by make_jpeg, placed on one artboard.

import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { applyCommands, createDocumentWithArtboard } from '../../ui/document/applyCommands';
import { deterministicEnv } from '../../ui/document/commandEnv';
import '../../ui/document/commands/index';
import type { Asset, Document } from '../../ui/document/model';

/** The document made of every `.jpg` in `pictures`, in name order. */
export function largeDocument(pictures: string): Document {
  const base = createDocumentWithArtboard('doc_large', '写真集', 1920, 1080, deterministicEnv());
  const layerId = base.artboards[base.artboardOrder[0]].children[0];
  const assets: Record<string, Asset> = {};
  const files = readdirSync(pictures).filter((f) => f.endsWith('.jpg')).sort();
  for (const [i, file] of files.entries()) {
    assets[`asset_${i}`] = { mime: 'image/jpeg', data: readFileSync(join(pictures, file)).toString('base64'), pixelWidth: 1400, pixelHeight: 1000 };
  }
  const placed = applyCommands(
    { ...base, assets },
    files.map((_, i) => ({ type: 'placeImage', parentId: layerId, assetId: `asset_${i}`, x: (i % 10) * 190, y: Math.floor(i / 10) * 210, width: 180 })),
  );
  if (!placed.ok) throw new Error(placed.error.message);
  return placed.doc;
}
