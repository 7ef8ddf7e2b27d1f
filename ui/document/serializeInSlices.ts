// The file text of a document written a slice of nodes at a time, so that saving a large
// document does not hold the interface's only thread for the whole serialization (about half a
// second for 20 MB of JSON; see bench/autosave.bench.ts).

import { allFinite } from './allFinite';
import { randomId } from './commandEnv';
import type { Document } from './model';
import { dropUnusedAssets, serializeDocument } from './serializeDocument';

/** Gives the thread back for a moment between slices. */
export type Pause = () => Promise<void>;

/** The longest stretch one slice runs before pausing. */
export const SLICE_MS = 8;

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

// The nodes sit two levels deep in the file. Wrapped one level deep, a slice of them comes out
// of JSON.stringify already indented as the file needs, between a fixed head and tail.
const SLICE_HEAD = '{\n  "s": {\n';
const SLICE_TAIL = '\n  }\n}';

function sliceText(ids: readonly string[], record: Readonly<Record<string, unknown>>): string {
  const slice: Record<string, unknown> = {};
  for (const id of ids) Object.defineProperty(slice, id, { value: record[id], enumerable: true });
  const text = JSON.stringify({ s: slice }, null, 2);
  return text.slice(SLICE_HEAD.length, text.length - SLICE_TAIL.length);
}

/** Exactly `serializeDocument`'s text, pausing between slices of nodes; rejects as it throws. */
export async function serializeInSlices(doc: Document, pause: Pause = nextTurn, sliceMs = SLICE_MS): Promise<string> {
  const kept = dropUnusedAssets(doc);
  const record = kept.nodes.toJSON();
  let marker = '';
  let shellText = '';
  // A stand-in for the nodes that no other text of the document can match.
  do {
    marker = `\u0000${randomId('nodes')}`;
    const shell: Record<string, unknown> = {};
    for (const key of Object.keys(kept)) shell[key] = key === 'nodes' ? marker : kept[key as keyof Document];
    // A refused document is refused with serializeDocument's own error.
    if (!allFinite(shell)) return serializeDocument(doc);
    shellText = JSON.stringify(shell, null, 2);
  } while (shellText.indexOf(JSON.stringify(marker)) !== shellText.lastIndexOf(JSON.stringify(marker)));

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
  const quoted = JSON.stringify(marker);
  const at = shellText.indexOf(quoted);
  // One join: the text comes out flat, copied once.
  const pieces = [shellText.slice(0, at)];
  if (parts.length === 0) pieces.push('{}');
  else pieces.push('{\n', ...parts.flatMap((part, i) => (i === 0 ? [part] : [',\n', part])), '\n  }');
  pieces.push(shellText.slice(at + quoted.length), '\n');
  return pieces.join('');
}
