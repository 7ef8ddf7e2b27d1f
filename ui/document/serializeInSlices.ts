// The file text of a document written a slice of nodes at a time, so that saving a large
// document does not hold the interface's only thread for the whole serialization (about half a
// second for 20 MB of JSON; see bench/autosave.bench.ts).

import { allFinite } from './allFinite';
import { randomId } from './commandEnv';
import type { Asset, Document } from './model';
import type { DocumentPieces } from './keptPieces';
import type { TextPiece } from './storageApi';
import { assetText, type AssetTexts } from './assetTexts';
import { dropUnusedAssets, serializeDocument } from './serializeDocument';

/** Gives the thread back for a moment between slices. */
export type Pause = () => Promise<void>;

/** The longest stretch one slice runs before pausing. */
export const SLICE_MS = 8;

/** Pictures at least this long (characters of base64) are each written in a slice of their own. */
export const LARGE_ASSET = 1 << 16;

// A message to itself: no timer clamp in the web view, and input waiting meanwhile runs first.
const nextTurn: Pause = () =>
  new Promise((resume) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resume();
    };
    channel.port2.postMessage(null);
  });

// The nodes sit two levels deep in the file, as the assets do. Wrapped one level deep, a slice of them comes out
// of JSON.stringify already indented as the file needs, between a fixed head and tail.
const SLICE_HEAD = '{\n  "s": {\n';
const SLICE_TAIL = '\n  }\n}';

function sliceText(ids: readonly string[], record: Readonly<Record<string, unknown>>): string {
  const slice: Record<string, unknown> = {};
  for (const id of ids) Object.defineProperty(slice, id, { value: record[id], enumerable: true });
  const text = JSON.stringify({ s: slice }, null, 2);
  return text.slice(SLICE_HEAD.length, text.length - SLICE_TAIL.length);
}

/**
 * Exactly `serializeDocument`'s text, pausing between slices of nodes; rejects as it throws.
 * With `assetTexts`, each asset's text is taken from it or added to it.
 */
export async function serializeInSlices(doc: Document, pause: Pause = nextTurn, sliceMs = SLICE_MS, assetTexts?: AssetTexts): Promise<string> {
  const built = await buildPieces(doc, pause, sliceMs, assetTexts, () => null);
  return typeof built === 'string' ? built : (built as string[]).join('');
}

/**
 * `serializeInSlices`'s text as pieces: the data of each asset `dataKeyOf` answers a key for is
 * named by that key (its text is in `texts`), everything else is text. Pieces of text next to
 * each other are joined, so a document with a few pictures is a few dozen pieces.
 */
export async function serializeAsPieces(
  doc: Document,
  dataKeyOf: (asset: Asset) => string | null | undefined,
  assetTexts?: AssetTexts,
  pause: Pause = nextTurn,
  sliceMs = SLICE_MS,
): Promise<DocumentPieces> {
  const texts = new Map<string, string>();
  const keyOf = (asset: Asset) => {
    const key = dataKeyOf(asset);
    if (typeof key !== 'string') return null;
    texts.set(key, asset.data);
    return key;
  };
  const built = await buildPieces(doc, pause, sliceMs, assetTexts, keyOf);
  if (typeof built === 'string') return { pieces: [built], texts: new Map() };
  const pieces: TextPiece[] = [];
  let run: string[] = [];
  for (const piece of built) {
    if (typeof piece === 'string') {
      run.push(piece);
      continue;
    }
    if (run.length > 0) pieces.push(run.join(''));
    run = [];
    pieces.push(piece);
  }
  if (run.length > 0) pieces.push(run.join(''));
  return { pieces, texts };
}

// An asset's text around its data, for data named by a key: the data sits between the two
// parts' quotes. Null when the record's other text could be mistaken for the stand-in.
function assetTextAround(id: string, asset: Asset): [string, string] | null {
  const standIn = `\u0000${randomId('data')}`;
  const text = assetText(id, { ...asset, data: standIn });
  const quoted = JSON.stringify(standIn);
  const at = text.indexOf(quoted);
  if (at < 0 || text.indexOf(quoted, at + 1) >= 0) return null;
  return [text.slice(0, at + 1), text.slice(at + quoted.length - 1)];
}

// The pieces of the document's text, or the whole text when serializeDocument must write it (a
// number JSON cannot hold is refused with its error).
async function buildPieces(
  doc: Document,
  pause: Pause,
  sliceMs: number,
  assetTexts: AssetTexts | undefined,
  keyOf: (asset: Asset) => string | null,
): Promise<TextPiece[] | string> {
  const kept = dropUnusedAssets(doc);
  const record = kept.nodes.toJSON();
  const assets = kept.assets;
  let marker = '';
  let assetsMarker = '';
  let shellText = '';
  // Stand-ins for the nodes and the assets that no other text of the document can match.
  const once = (text: string, quoted: string) => text.indexOf(quoted) === text.lastIndexOf(quoted);
  do {
    marker = `\u0000${randomId('nodes')}`;
    assetsMarker = `\u0000${randomId('assets')}`;
    const shell: Record<string, unknown> = {};
    for (const key of Object.keys(kept)) {
      if (key === 'nodes') shell[key] = marker;
      else if (key === 'assets' && assets !== undefined) shell[key] = assetsMarker;
      else shell[key] = kept[key as keyof Document];
    }
    // A refused document is refused with serializeDocument's own error.
    if (!allFinite(shell)) return serializeDocument(doc);
    shellText = JSON.stringify(shell, null, 2);
  } while (!once(shellText, JSON.stringify(marker)) || (assets !== undefined && !once(shellText, JSON.stringify(assetsMarker))));

  // Slices grow or shrink so that each takes about `sliceMs`; the record lists integer-like
  // ids first, so every run of it keeps JSON's own order of keys.
  const ids = Object.keys(record);
  const parts: TextPiece[][] = [];
  let size = 16;
  for (let from = 0; from < ids.length; ) {
    const sliceIds = ids.slice(from, from + size);
    const started = performance.now();
    if (!sliceIds.every((id) => allFinite(record[id]))) return serializeDocument(doc);
    parts.push([sliceText(sliceIds, record)]);
    from += sliceIds.length;
    const took = performance.now() - started;
    size = Math.max(1, Math.min(size * 4, Math.round((size * sliceMs) / Math.max(took, 0.01))));
    if (from < ids.length) await pause();
  }

  // Each asset on its own: a kept text is joined as it is; a picture written anew gives the
  // thread back after it; data named by a key stays out of the text.
  const assetParts: TextPiece[][] = [];
  if (assets !== undefined) {
    const assetIds = Object.keys(assets);
    for (const id of assetIds) {
      const asset = assets[id];
      const key = keyOf(asset);
      const around = key === null ? null : assetTextAround(id, asset);
      // A kept text was made from an equal record, whose numbers were checked then.
      const fresh = around !== null || assetTexts === undefined || !assetTexts.has(id, asset);
      if (fresh && !allFinite(asset)) return serializeDocument(doc);
      if (around !== null) {
        assetParts.push([around[0], { kept: key! }, around[1]]);
        continue;
      }
      assetParts.push([assetTexts === undefined ? assetText(id, asset) : assetTexts.text(id, asset)]);
      if (fresh && asset.data.length >= LARGE_ASSET) await pause();
    }
    assetTexts?.keepOnly(assetIds);
  }

  // One join: the text comes out flat, copied once.
  const pieces: TextPiece[] = [];
  const pushRecord = (into: TextPiece[], items: TextPiece[][]) => {
    if (items.length === 0) into.push('{}');
    else into.push('{\n', ...items.flatMap((part, i) => (i === 0 ? part : [',\n', ...part])), '\n  }');
  };
  const quoted = JSON.stringify(marker);
  const at = shellText.indexOf(quoted);
  const assetsQuoted = JSON.stringify(assetsMarker);
  const assetsAt = assets === undefined ? -1 : shellText.indexOf(assetsQuoted);
  // The assets are written last, after the nodes.
  pieces.push(shellText.slice(0, at));
  pushRecord(pieces, parts);
  if (assetsAt < 0) {
    pieces.push(shellText.slice(at + quoted.length));
  } else {
    pieces.push(shellText.slice(at + quoted.length, assetsAt));
    pushRecord(pieces, assetParts);
    pieces.push(shellText.slice(assetsAt + assetsQuoted.length));
  }
  pieces.push('\n');
  return pieces;
}

/**
 * Adds to `assetTexts` the text of every asset `doc` would write, one picture at a time, so that
 * a save coming soon finds them ready. Stops early once `stop` answers true.
 */
export async function prepareAssetTexts(doc: Document, assetTexts: AssetTexts, stop: () => boolean = () => false, pause: Pause = nextTurn): Promise<void> {
  const assets = dropUnusedAssets(doc).assets;
  if (assets === undefined) return;
  for (const id of Object.keys(assets)) {
    if (stop()) return;
    const asset = assets[id];
    if (assetTexts.has(id, asset)) continue;
    assetTexts.text(id, asset);
    await pause();
  }
}
