// The file text of a document written a slice of nodes at a time, so that saving a large
// document does not hold the interface's only thread for the whole serialization (about half a
// second for 20 MB of JSON; see bench/autosave.bench.ts).

import { allFinite } from './allFinite';
import { randomId } from './commandEnv';
import type { Document } from './model';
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
  const parts: string[] = [];
  let size = 16;
  for (let from = 0; from < ids.length; ) {
    const sliceIds = ids.slice(from, from + size);
    const started = performance.now();
    if (!sliceIds.every((id) => allFinite(record[id]))) return serializeDocument(doc);
    parts.push(sliceText(sliceIds, record));
    from += sliceIds.length;
    const took = performance.now() - started;
    size = Math.max(1, Math.min(size * 4, Math.round((size * sliceMs) / Math.max(took, 0.01))));
    if (from < ids.length) await pause();
  }

  // Each asset on its own: a kept text is joined as it is; a picture written anew gives the
  // thread back after it.
  const assetParts: string[] = [];
  if (assets !== undefined) {
    const assetIds = Object.keys(assets);
    for (const id of assetIds) {
      const asset = assets[id];
      // A kept text was made from an equal record, whose numbers were checked then.
      const fresh = assetTexts === undefined || !assetTexts.has(id, asset);
      if (fresh && !allFinite(asset)) return serializeDocument(doc);
      assetParts.push(assetTexts === undefined ? assetText(id, asset) : assetTexts.text(id, asset));
      if (fresh && asset.data.length >= LARGE_ASSET) await pause();
    }
    assetTexts?.keepOnly(assetIds);
  }

  // One join: the text comes out flat, copied once.
  const pieces: string[] = [];
  const pushRecord = (into: string[], items: string[]) => {
    if (items.length === 0) into.push('{}');
    else into.push('{\n', ...items.flatMap((part, i) => (i === 0 ? [part] : [',\n', part])), '\n  }');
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
  return pieces.join('');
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
