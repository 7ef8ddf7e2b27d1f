// The file text of a document written a slice of nodes at a time, so that saving a large
// document does not hold the interface's only thread for the whole serialization (about half a
// second for 20 MB of JSON; see bench/autosave.bench.ts).

import { allFinite } from './allFinite';
import { randomId } from './commandEnv';
import type { Asset, Document } from './model';
import type { DocumentPieces } from './keptPieces';
import { NAMED_FROM, type NodeChunks, type NodeList } from './nodeChunks';
import type { TextPiece } from './storageApi';
import { assetText, entryText, type AssetTexts } from './assetTexts';
import { dropUnusedAssets, serializeDocument } from './serializeDocument';

/** Gives the thread back for a moment between slices. */
export type Pause = () => Promise<void>;

/** The longest stretch one slice runs before pausing. */
export const SLICE_MS = 8;

/**
 * The most nodes written in one slice, whatever the last slice's time says: a slice of small
 * nodes, or one timed at under a clock tick, would let the next grow to many thousands.
 */
const MAX_SLICE_NODES = 1024;

/** Pictures at least this long (characters of base64) are each written in a slice of their own. */
export const LARGE_ASSET = 1 << 16;

/** A message to itself: no timer clamp in the web view, and input waiting meanwhile runs first. */
export const nextTurn: Pause = () =>
  new Promise((resume) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resume();
    };
    channel.port2.postMessage(null);
  });

// Per node value, the length of its text less its id's, or null for a node holding a number JSON
// cannot write: nodes are never changed in place, so a save cuts a large document into runs
// without writing the nodes it wrote before. Their texts are not kept: on a large document they
// were about half the page's heap.
const nodeLengths = new WeakMap<object, number | null>();

// A JSON object lists the keys that are array indices first, in ascending order, then the
// others in insertion order.
function isArrayIndex(id: string): boolean {
  // Most ids start with a letter: the pattern is tried only on those that start with a digit
  // (a large document's order is worked out id by id).
  const first = id.charCodeAt(0);
  if (!(first >= 48 && first <= 57)) return false;
  return (id === '0' || /^[1-9][0-9]{0,9}$/.test(id)) && Number(id) < 4294967295;
}

/**
 * Entries given in insertion order, in the order JSON writes their ids as the keys of one object,
 * pausing between slices: listing 200,000 nodes in one go held the page for a third of a second.
 * The entries must not change meanwhile (a document's nodes never do).
 */
async function inFileOrderInSlices<T>(entries: Iterable<readonly [string, T]>, pause: Pause, sliceMs: number): Promise<(readonly [string, T])[]> {
  const indices: (readonly [string, T])[] = [];
  const others: (readonly [string, T])[] = [];
  let started = performance.now();
  let count = 0;
  for (const entry of entries) {
    (isArrayIndex(entry[0]) ? indices : others).push(entry);
    if ((++count & 1023) === 0 && performance.now() - started >= sliceMs) {
      await pause();
      started = performance.now();
    }
  }
  if (indices.length === 0) return others;
  indices.sort((a, b) => Number(a[0]) - Number(b[0]));
  return indices.concat(others);
}

// The node's text length under `id`, undefined when not known. The id's length stands in for
// its written one (which differs only for an id JSON escapes): the length only places cuts.
function knownLength(id: string, node: unknown): number | null | undefined {
  if (typeof node !== 'object' || node === null) return undefined;
  const known = nodeLengths.get(node);
  return typeof known === 'number' ? known + id.length : known;
}

function keepLength(id: string, node: unknown, text: string | null): void {
  if (typeof node === 'object' && node !== null) nodeLengths.set(node, text === null ? null : text.length - id.length);
}

// Wrapped one level deep, nodes come out of JSON.stringify indented as the file holds them.
const SLICE_HEAD = '{\n  "s": {\n';
const SLICE_TAIL = '\n  }\n}';
// Between two nodes of a slice: a line indented four spaces opens only a node's id, as a node's
// own lines are indented further and no string holds a raw line break.
const BETWEEN_NODES = /,\n(?= {4}")/;

/** The texts of `nodes` under `ids` (all of them finite), written in one JSON.stringify. */
function nodeTexts(ids: readonly string[], nodes: readonly unknown[]): string[] {
  const slice: Record<string, unknown> = {};
  ids.forEach((id, k) => Object.defineProperty(slice, id, { value: nodes[k], enumerable: true }));
  const text = JSON.stringify({ s: slice }, null, 2);
  const texts = text.slice(SLICE_HEAD.length, text.length - SLICE_TAIL.length).split(BETWEEN_NODES);
  // Cut wrongly, each node is written on its own.
  return texts.length === ids.length ? texts : ids.map((id, k) => entryText(id, nodes[k]));
}

/**
 * Writes the texts of `entries[at]` for each index of `at` into `parts`, noting each one's
 * length; false when one holds a number JSON cannot write.
 */
function writeNodes(entries: readonly (readonly [string, unknown])[], at: readonly number[], parts: (string | undefined)[], lengths: number[]): boolean {
  const ids: string[] = [];
  const nodes: unknown[] = [];
  for (const i of at) {
    const [id, node] = entries[i];
    if (!allFinite(node)) {
      keepLength(id, node, null);
      return false;
    }
    ids.push(id);
    nodes.push(node);
  }
  const texts = nodeTexts(ids, nodes);
  at.forEach((i, k) => {
    parts[i] = texts[k];
    lengths[i] = texts[k].length;
    keepLength(ids[k], nodes[k], texts[k]);
  });
  return true;
}

/**
 * Exactly `serializeDocument`'s text, pausing between slices of nodes; rejects as it throws.
 * With `assetTexts`, each asset's text is taken from it or added to it.
 */
export async function serializeInSlices(doc: Document, pause: Pause = nextTurn, sliceMs = SLICE_MS, assetTexts?: AssetTexts): Promise<string> {
  const built = await buildPieces(doc, pause, sliceMs, assetTexts, () => null, undefined);
  return typeof built === 'string' ? built : (built as string[]).join('');
}

/**
 * `serializeInSlices`'s text as pieces: the data of each asset `dataKeyOf` answers a key for is
 * named by that key (its text is in `texts`), and so are the long runs of node text when
 * `nodeChunks` is given; everything else is text. Pieces of text next to each other are joined,
 * so a document with a few pictures is a few dozen pieces.
 */
export async function serializeAsPieces(
  doc: Document,
  dataKeyOf: (asset: Asset) => string | null | undefined,
  assetTexts?: AssetTexts,
  pause: Pause = nextTurn,
  sliceMs = SLICE_MS,
  nodeChunks?: NodeChunks,
): Promise<DocumentPieces> {
  const texts = new Map<string, string | (() => string)>();
  const keyOf = (asset: Asset) => {
    const key = dataKeyOf(asset);
    if (typeof key !== 'string') return null;
    texts.set(key, asset.data);
    return key;
  };
  const nodePieces =
    nodeChunks === undefined
      ? undefined
      : async (list: NodeList) => {
          const runs = await nodeChunks.pieces(list, pause);
          for (const [key, text] of runs.texts) texts.set(key, text);
          return runs.pieces;
        };
  const built = await buildPieces(doc, pause, sliceMs, assetTexts, keyOf, nodePieces, nodeChunks);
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
  nodePieces: ((list: NodeList) => Promise<TextPiece[]>) | undefined,
  fileRuns?: Pick<NodeChunks, 'namingFileRuns'>,
): Promise<TextPiece[] | string> {
  const kept = dropUnusedAssets(doc);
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

  const entries = await inFileOrderInSlices(kept.nodes.entries(), pause, sliceMs);
  // The texts this build writes live as long as it does. Without runs every node is written; with
  // them, only the nodes whose length is not known yet (the runs write what else they need).
  const whole = nodePieces === undefined;
  const nodeParts: (string | undefined)[] = new Array(entries.length);
  const lengths: number[] = new Array(entries.length);
  // The runs' ids and nodes, gathered in the slices below rather than in one go after them.
  const ids: string[] = [];
  const nodes: unknown[] = [];
  // Nodes to write are written in slices that grow or shrink to take about `sliceMs` each.
  let waiting: number[] = [];
  let size = 16;
  let started = performance.now();
  // Once the texts make a large document, the runs of its file are named as they are written.
  let writtenLength = 0;
  let naming: ((upTo: number) => void) | undefined | null = whole || fileRuns === undefined ? null : undefined;
  for (let i = 0; i < entries.length; i++) {
    const found = knownLength(entries[i][0], entries[i][1]);
    if (!whole) {
      ids.push(entries[i][0]);
      nodes.push(entries[i][1]);
    }
    if (found === null) return serializeDocument(doc);
    if (found !== undefined && !whole) lengths[i] = found;
    else waiting.push(i);
    const last = i + 1 === entries.length;
    if (waiting.length >= size || (last && waiting.length > 0)) {
      const sliceStarted = performance.now();
      if (!writeNodes(entries, waiting, nodeParts, lengths)) return serializeDocument(doc);
      const took = performance.now() - sliceStarted;
      size = Math.max(1, Math.min(size * 4, MAX_SLICE_NODES, Math.round((waiting.length * sliceMs) / Math.max(took, 0.01))));
      if (naming === undefined) {
        for (const at of waiting) writtenLength += lengths[at];
        if (writtenLength >= NAMED_FROM) naming = (await fileRuns!.namingFileRuns({ ids, nodes, lengths, written: nodeParts })) ?? null;
      }
      naming?.(i + 1);
      waiting = [];
    } else if (found === undefined || whole || (i & 1023) !== 1023) continue;
    if (!last && performance.now() - started >= sliceMs) {
      await pause();
      started = performance.now();
    }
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

  // The node texts between the record's braces.
  let nodesInside: TextPiece[];
  if (nodePieces !== undefined) {
    const list: NodeList = { ids, nodes, lengths, written: nodeParts, write: nodeTexts, sliceMs };
    nodesInside = await nodePieces(list);
  } else {
    nodesInside = [];
    for (let i = 0; i < nodeParts.length; i++) {
      if (i > 0) nodesInside.push(',\n');
      nodesInside.push(nodeParts[i]!);
    }
  }

  // One join: the text comes out flat, copied once.
  const pieces: TextPiece[] = [];
  const pushRecord = (into: TextPiece[], items: TextPiece[][]) => {
    if (items.length === 0) into.push('{}');
    else into.push('{\n', ...items.flatMap((part, i) => (i === 0 ? part : [',\n', ...part])), '\n  }');
  };
  const pushNodes = (into: TextPiece[]) => {
    if (nodeParts.length === 0) into.push('{}');
    else {
      // Pushed one by one: a long document has more pieces than a call takes arguments.
      into.push('{\n');
      for (const piece of nodesInside) into.push(piece);
      into.push('\n  }');
    }
  };
  const quoted = JSON.stringify(marker);
  const at = shellText.indexOf(quoted);
  const assetsQuoted = JSON.stringify(assetsMarker);
  const assetsAt = assets === undefined ? -1 : shellText.indexOf(assetsQuoted);
  // The assets are written last, after the nodes.
  pieces.push(shellText.slice(0, at));
  pushNodes(pieces);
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
