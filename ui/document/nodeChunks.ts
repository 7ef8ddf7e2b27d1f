// Runs of a document's node texts kept by the core between saves. A large document is megabytes
// of node text, and an edit changes a few nodes: sending the whole text across the bridge at
// every save would cost what the document weighs, not what the edit changed. The nodes' texts
// are cut into runs where an id's hash says so (so an edit moves no cut but its own); the core
// keeps each run under its SHA-256, and a save sends only the runs the last one did not name. A
// document just opened names the runs of its file, which the core reads and keeps itself.

import type { TextPiece } from './storageApi';

/** Node texts shorter than this in all are written as text: a small document is sent whole. */
export const NAMED_FROM = 1 << 16;

/** A run ends after about one id in this many. */
const CUT_EVERY = 64;

/** A run ends once it is this long, even between cuts (where the cuts are more than a few times apart). */
const RUN_MAX_TEXT = 1 << 16;

/**
 * The new runs of one save go to the core in messages of at most this many characters, or one run:
 * posting one holds the page about 20 ms a million characters, and a message of 262,144 held it
 * 20–130 ms on a busy machine.
 */
export const KEEP_BATCH_TEXT = 1 << 16;

/** Messages of runs on their way at once: the core keeps one while the next is posted. */
export const KEEP_IN_FLIGHT = 4;

/** `pieces` pauses after cutting this many texts into runs (a few milliseconds' work). */
export const CUT_PAUSE_TEXTS = 1 << 14;

/** Between two texts sent to be kept together: JSON text never holds a raw control character. */
export const TEXT_SEPARATOR = '\u001e';

/** Has the core keep each text of `joined` (cut at TEXT_SEPARATOR); answers their keys in order. */
export type KeepTexts = (joined: string) => Promise<string[]>;

/** A run of node texts of the document's file, which the core keeps: its first id, its node count, its key and its check. */
export type FileRun = [firstId: string, count: number, key: string, check: string];

/** Has the core keep the node runs of the document's file as it holds them now; answers them (none for a file laid out otherwise). */
export type FileRuns = () => Promise<FileRun[]>;

const hex8 = (hash: number) => (hash >>> 0).toString(16).padStart(8, '0');

/**
 * Two 32-bit hashes of the UTF-16 code units of `texts` joined by ",\n", in sixteen hex digits:
 * the core works out the same of each run of the file, so the page names a run of the file only
 * where its own text for those nodes is the same.
 */
export function runCheck(texts: readonly string[]): string {
  let a = 0x811c9dc5 | 0;
  let b = 0x9e3779b9 | 0;
  const mix = (unit: number) => {
    a = Math.imul(a ^ unit, 0x01000193);
    a = (a << 15) | (a >>> 17);
    b = Math.imul(b ^ unit, 0x85ebca77);
    b = (b << 13) | (b >>> 19);
  };
  // The separator is mixed in rather than joined: a run's text is tens of kilobytes.
  for (let t = 0; t < texts.length; t++) {
    if (t > 0) {
      mix(0x2c);
      mix(0x0a);
    }
    const text = texts[t];
    for (let i = 0; i < text.length; i++) mix(text.charCodeAt(i));
  }
  return hex8(a) + hex8(b);
}

// A run is known by its nodes, not its text: nodes are never changed in place, so the same ids
// holding the very same node values write the same text. Keeping the text instead held about
// half the page's heap on a large document.
interface Run {
  ids: readonly string[];
  nodes: readonly unknown[];
  key: string;
}

/** The node texts of one build, in file order. */
export interface NodeList {
  ids: readonly string[];
  nodes: readonly unknown[];
  /** About each node text's length (only the cuts and the batches go by it). */
  lengths: readonly number[];
  /** The texts this build wrote already; the others are written again where a run needs them. */
  written: readonly (string | undefined)[];
  /** Writes the texts of `nodes` under `ids`, as the file holds them. */
  write(ids: readonly string[], nodes: readonly unknown[]): string[];
  /** The longest stretch of writing texts between two pauses. */
  sliceMs?: number;
}

function cutAfter(id: string): boolean {
  // FNV-1a over UTF-16 code units, its bits mixed so that the low ones depend on every character.
  let hash = 0x811c9dc5;
  for (let i = 0; i < id.length; i++) hash = Math.imul(hash ^ id.charCodeAt(i), 0x01000193);
  hash = Math.imul(hash ^ (hash >>> 16), 0x85ebca6b);
  hash = Math.imul(hash ^ (hash >>> 13), 0xc2b2ae35);
  return ((hash ^ (hash >>> 16)) >>> 0) % CUT_EVERY === 0;
}

// Whether a run ends after this id, its text `length` long so far.
function endsRun(id: string, length: number): boolean {
  return cutAfter(id) || length >= RUN_MAX_TEXT;
}

function sameRun(run: Run, list: NodeList, from: number, to: number): boolean {
  if (run.ids.length !== to - from) return false;
  for (let i = from; i < to; i++) if (run.ids[i - from] !== list.ids[i] || run.nodes[i - from] !== list.nodes[i]) return false;
  return true;
}

// The texts of the nodes from..to: those the build wrote, the others written again in one go.
function textsOf(list: NodeList, from: number, to: number): string[] {
  const texts: string[] = new Array(to - from);
  const at: number[] = [];
  for (let i = from; i < to; i++) {
    const text = list.written[i];
    if (text === undefined) at.push(i);
    else texts[i - from] = text;
  }
  if (at.length > 0) {
    const written = list.write(at.map((i) => list.ids[i]), at.map((i) => list.nodes[i]));
    at.forEach((i, k) => (texts[i - from] = written[k]));
  }
  return texts;
}

// Made apart from the build, so that the text it writes later holds nothing of the build's texts.
function laterText(write: NodeList['write'], ids: readonly string[], nodes: readonly unknown[]): () => string {
  return () => write(ids, nodes).join(',\n');
}

/** What a save needs to know of its node runs. */
export interface NodeRunPieces {
  /** The pieces between the record's braces. */
  pieces: TextPiece[];
  /** The text behind each key named. */
  texts: Map<string, () => string>;
}

/** The node runs of one document, remembered from save to save. */
export class NodeChunks {
  // The runs of the last build, by their first id.
  #runs = new Map<string, Run>();
  // The keys of every text the core was given to keep and not yet told to let go, and the keys
  // the last build names.
  #held = new Set<string>();
  #built = new Set<string>();
  // The runs of the document's file the core keeps, by their first id; asked for once, by the
  // first build that has runs to send, and let go once a build is whole.
  #fromFile: Map<string, { count: number; key: string; check: string }> | null = null;
  // The runs of the file a build named as it wrote their texts, by their first id.
  #early = new Map<string, Run>();

  constructor(
    private readonly keep: KeepTexts,
    private readonly fileRuns?: FileRuns,
  ) {}

  async #askFileRuns(): Promise<void> {
    this.#fromFile = new Map();
    if (this.fileRuns === undefined) return;
    let runs: FileRun[] = [];
    try {
      runs = await this.fileRuns();
    } catch {
      return;
    }
    if (!Array.isArray(runs)) return;
    for (const [id, count, key, check] of runs) {
      this.#fromFile.set(id, { count, key, check });
      // Kept for this document now: let go with the others the saves do not name.
      this.#held.add(key);
    }
  }

  /**
   * For a build writing the texts of `list` in file order (`list` grows as it goes): the answer,
   * called with how many nodes have their lengths and texts so far, names the runs of the file
   * among them whose texts are the written ones, and lets go of those texts. A document just opened
   * is then not held whole as text until its build ends. None when the file has no run to name.
   */
  async namingFileRuns(list: { ids: readonly string[]; nodes: readonly unknown[]; lengths: readonly number[]; written: (string | undefined)[] }): Promise<((upTo: number) => void) | undefined> {
    if (this.#fromFile === null) await this.#askFileRuns();
    const fromFile = this.#fromFile!;
    if (fromFile.size === 0) return undefined;
    const { ids, nodes, lengths, written } = list;
    let from = 0;
    let length = 0;
    let i = 0;
    return (upTo) => {
      for (; i < upTo; i++) {
        length += lengths[i];
        if (!endsRun(ids[i], length)) continue;
        const to = i + 1;
        const inFile = fromFile.get(ids[from]);
        if (inFile !== undefined && inFile.count === to - from) {
          const texts = written.slice(from, to);
          if (texts.every((text) => text !== undefined) && inFile.check === runCheck(texts as string[])) {
            this.#early.set(ids[from], { ids: ids.slice(from, to), nodes: nodes.slice(from, to), key: inFile.key });
            written.fill(undefined, from, to);
          }
        }
        from = to;
        length = 0;
      }
    };
  }

  /**
   * The pieces of the node texts of `list` (in file order), written as `{\n` … `\n  }` hold
   * them. `pause` runs between two messages of new runs and between stretches of writing texts;
   * when it throws, the runs the core took so far are remembered for the next build, and the
   * error is thrown on.
   */
  async pieces(list: NodeList, pause?: () => Promise<void>): Promise<NodeRunPieces> {
    const out: NodeRunPieces = { pieces: [], texts: new Map() };
    const { ids, nodes, lengths } = list;
    let total = 0;
    for (const length of lengths) total += length;
    if (total < NAMED_FROM) {
      out.pieces.push(textsOf(list, 0, ids.length).join(',\n'));
      this.#runs = new Map();
      this.#built = new Set();
      return out;
    }
    // Each run by where it lies, and its key when the last build named the same nodes.
    const found: { from: number; to: number; key: string | null }[] = [];
    const fresh: number[] = [];
    let from = 0;
    let length = 0;
    // Cutting 200,000 nodes into runs takes tens of milliseconds: the thread is given back between
    // stretches of it. Nothing was sent yet, so a pause that throws leaves the last build's runs.
    for (let i = 0; i < ids.length; i++) {
      if (pause !== undefined && i > 0 && i % CUT_PAUSE_TEXTS === 0) await pause();
      length += lengths[i];
      if (i + 1 < ids.length && !endsRun(ids[i], length)) continue;
      const before = [this.#runs.get(ids[from]), this.#early.get(ids[from])].find((run) => run !== undefined && sameRun(run, list, from, i + 1));
      if (before !== undefined) found.push({ from, to: i + 1, key: before.key });
      else {
        fresh.push(found.length);
        found.push({ from, to: i + 1, key: null });
      }
      from = i + 1;
      length = 0;
    }
    // The new runs sent in batches of a part or less, a few on their way at once: joining and
    // posting the whole text of a large document at once held the page for seconds, while a batch
    // crosses the bridge as one message and the wait for its keys gives the thread back. Runs the
    // core did not take are written as text.
    // A document just opened has the runs its file holds kept by the core already: the first
    // build names those its own text matches instead of sending them.
    if (fresh.length > 0 && this.#fromFile === null) await this.#askFileRuns();
    const fromFile = this.#fromFile;
    const sliceMs = list.sliceMs ?? Infinity;
    let started = performance.now();
    let batch: number[] = [];
    let parts: string[] = [];
    let batchLength = 0;
    const onTheWay = new Set<Promise<void>>();
    const send = () => {
      const sent = batch;
      const joined = parts.join('');
      batch = [];
      parts = [];
      batchLength = 0;
      const answered: Promise<void> = this.keep(joined)
        .catch(() => null)
        .then((keys) => {
          if (Array.isArray(keys) && keys.length === sent.length) {
            sent.forEach((run, i) => (found[run].key = keys[i]));
            for (const key of keys) this.#held.add(key);
          }
        })
        .finally(() => onTheWay.delete(answered));
      onTheWay.add(answered);
    };
    const arrived = async (most: number) => {
      while (onTheWay.size > most) await Promise.race(onTheWay);
    };
    try {
      for (const run of fresh) {
        const { from, to } = found[run];
        const inFile = fromFile?.get(ids[from]);
        if (inFile !== undefined && inFile.count === to - from && inFile.check === runCheck(textsOf(list, from, to))) {
          found[run].key = inFile.key;
          if (pause !== undefined && performance.now() - started >= sliceMs) {
            await pause();
            started = performance.now();
          }
          continue;
        }
        let length = 0;
        for (let i = from; i < to; i++) length += lengths[i] + 2;
        if (batch.length > 0 && batchLength + length > KEEP_BATCH_TEXT) {
          send();
          await arrived(KEEP_IN_FLIGHT - 1);
          await pause?.();
          started = performance.now();
        } else if (pause !== undefined && performance.now() - started >= sliceMs) {
          await pause();
          started = performance.now();
        }
        if (batch.length > 0) parts.push(TEXT_SEPARATOR);
        textsOf(list, from, to).forEach((text, i) => (i === 0 ? parts.push(text) : parts.push(',\n', text)));
        batch.push(run);
        batchLength += length + 1;
      }
      if (batch.length > 0) send();
      await arrived(0);
    } catch (error) {
      // A build stopped half way (a save took over from its preparation) leaves what it sent,
      // once the core has answered for it.
      await arrived(0);
      this.#runs = this.#keptRuns(list, found);
      throw error;
    }
    // Placing the runs of 200,000 nodes took 53 ms in one task: the thread is given back between
    // stretches of it too. Every key is known by now, so a pause that throws keeps them all.
    const runs = new Map<string, Run>();
    started = performance.now();
    for (const [i, { from, to, key }] of found.entries()) {
      if (pause !== undefined && performance.now() - started >= sliceMs) {
        try {
          await pause();
        } catch (error) {
          this.#runs = this.#keptRuns(list, found);
          throw error;
        }
        started = performance.now();
      }
      if (i > 0) out.pieces.push(',\n');
      if (typeof key !== 'string') {
        out.pieces.push(textsOf(list, from, to).join(',\n'));
        continue;
      }
      const run: Run = { ids: ids.slice(from, to), nodes: nodes.slice(from, to), key };
      runs.set(ids[from], run);
      out.pieces.push({ kept: key });
      out.texts.set(key, laterText(list.write, run.ids, run.nodes));
    }
    this.#runs = runs;
    this.#built = new Set(out.texts.keys());
    this.#fromFile?.clear();
    this.#early.clear();
    return out;
  }

  // The runs the core took, by their first id.
  #keptRuns(list: NodeList, found: readonly { from: number; to: number; key: string | null }[]): Map<string, Run> {
    const runs = new Map<string, Run>();
    for (const { from, to, key } of found) {
      if (typeof key === 'string') runs.set(list.ids[from], { ids: list.ids.slice(from, to), nodes: list.nodes.slice(from, to), key });
    }
    return runs;
  }

  /**
   * Marks the last build as written; answers the keys of the texts kept for this document that
   * its write does not name (older runs, and runs of saves that failed), which the core can let go.
   */
  written(): string[] {
    const gone = [...this.#held].filter((key) => !this.#built.has(key));
    this.#held = new Set(this.#built);
    return gone;
  }

  /** Every key kept for this document, to let go when it is closed. */
  release(): string[] {
    const all = [...this.#held];
    this.#held = new Set();
    this.#built = new Set();
    this.#runs = new Map();
    this.#fromFile?.clear();
    this.#early.clear();
    return all;
  }
}
