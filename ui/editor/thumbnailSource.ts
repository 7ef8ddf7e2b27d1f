// A document's home-card thumbnail: the whole document as the serializer draws it, as an SVG data
// URL (never inline markup). Pictures go in reduced to the size they take in a picture of twice the
// card's size, so a document of many large pictures gives a small thumbnail that is cheap to keep,
// hand over and decode, and that looks at the card's size as the full pictures would.

import { assetDataUrl } from '../document/assetDataUrl';
import type { Asset, Document, ImageNode } from '../document/model';
import { documentToSvg } from '../render/documentToSvg';

/** The box a thumbnail's pictures are reduced for: twice the largest card picture. */
export const THUMBNAIL_BOX = { width: 640, height: 480 } as const;

/** Lets other work run between steps. */
export type Pause = () => Promise<void>;

const nextTask: Pause = () => new Promise((resolve) => setTimeout(resolve, 0));

function svgUrl(doc: Document): string {
  return 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(documentToSvg(doc, { background: true }));
}

/** The document's drawn size, read off the SVG of the document without its pictures' data. */
function drawnSize(doc: Document, assets: Record<string, Asset>): { width: number; height: number } | null {
  const empty: Record<string, Asset> = {};
  for (const [id, asset] of Object.entries(assets)) empty[id] = { ...asset, data: '' };
  const head = /^<svg [^>]*? width="([^"]+)" height="([^"]+)"/.exec(documentToSvg({ ...doc, assets: empty }, { background: true }));
  if (!head) return null;
  const width = Number(head[1]);
  const height = Number(head[2]);
  return width > 0 && height > 0 ? { width, height } : null;
}

/** The longest side, in pixels, each picture is drawn at in the thumbnail box. */
function neededSides(doc: Document, scale: number): Map<string, number> {
  const sides = new Map<string, number>();
  for (const node of doc.nodes.values()) {
    if (node.type !== 'image') continue;
    const image = node as ImageNode;
    const side = Math.ceil(Math.max(Math.abs(image.width), Math.abs(image.height)) * scale);
    sides.set(image.assetId, Math.max(sides.get(image.assetId) ?? 1, side));
  }
  return sides;
}

/** The picture drawn at most `side` pixels on its longest side; the asset itself when it is no larger or cannot be drawn here. */
async function reducedAsset(asset: Asset, side: number): Promise<Asset> {
  const longest = Math.max(asset.pixelWidth, asset.pixelHeight);
  if (!(longest > side) || typeof document === 'undefined' || typeof Image === 'undefined') return asset;
  const ratio = side / longest;
  const width = Math.max(1, Math.round(asset.pixelWidth * ratio));
  const height = Math.max(1, Math.round(asset.pixelHeight * ratio));
  try {
    const image = new Image();
    image.src = assetDataUrl(asset);
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    if (!context) return asset;
    context.imageSmoothingQuality = 'high';
    context.drawImage(image, 0, 0, width, height);
    const url = asset.mime === 'image/png' ? canvas.toDataURL('image/png') : canvas.toDataURL('image/jpeg', 0.9);
    const comma = url.indexOf(',');
    if (!url.startsWith(`data:${asset.mime};base64,`)) return asset;
    // The drawn size stays the picture's own: the SVG places it by the node's box anyway.
    return { ...asset, data: url.slice(comma + 1) };
  } catch {
    return asset;
  }
}

/**
 * The document's thumbnail as an SVG data URL, its pictures reduced; "" when it cannot be drawn.
 * Each picture is decoded and reduced in its own step, with `pause` between steps.
 */
export async function drawThumbnail(doc: Document, pause: Pause = nextTask): Promise<string> {
  try {
    const assets = doc.assets ?? {};
    if (Object.keys(assets).length === 0) return svgUrl(doc);
    const size = drawnSize(doc, assets);
    if (!size) return svgUrl(doc);
    const scale = Math.min(THUMBNAIL_BOX.width / size.width, THUMBNAIL_BOX.height / size.height);
    const sides = neededSides(doc, scale);
    const reduced: Record<string, Asset> = {};
    for (const [id, asset] of Object.entries(assets)) {
      // Pictures no node shows are left out of the drawing anyway.
      const side = sides.get(id);
      if (side === undefined) continue;
      await pause();
      reduced[id] = await reducedAsset(asset, side);
    }
    await pause();
    return svgUrl({ ...doc, assets: reduced });
  } catch {
    return '';
  }
}
