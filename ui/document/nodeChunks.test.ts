import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { CUT_PAUSE_TEXTS, KEEP_BATCH_TEXT, KEEP_IN_FLIGHT, NodeChunks, runCheck, TEXT_SEPARATOR, type FileRun, type NodeList } from './nodeChunks';

const sha256 = (value: string) => createHash('sha256').update(value, 'utf8').digest('hex');

// Node texts of many messages in all.
const ids = Array.from({ length: 3500 }, (_, i) => `rect_${i.toString(36)}`);
const texts = ids.map((id, i) => `    "${id}": {\n      "name": "${'長方形'.repeat(1 + (i % 7))}${'x'.repeat(1000)}"\n    }`);

// Texts standing for their own nodes (a string is the same node as an equal one), all written by the build.
function listOf(ids: readonly string[], texts: readonly string[]): NodeList {
  return { ids, nodes: texts, lengths: texts.map((text) => text.length), written: texts, write: (_, nodes) => nodes as string[] };
}

// What the pieces stand for, with the texts the core was given.
function joined(pieces: (string | { kept: string })[], kept: Map<string, string>): string {
  return pieces.map((piece) => (typeof piece === 'string' ? piece : kept.get(piece.kept)!)).join('');
}

describe('NodeChunks sending the runs of a large document', () => {
  it.each([
    ['keeps every batch', () => false],
    ['fails the second batch', (call: number) => call === 1],
  ])('sends bounded batches, a few at once, and writes the same text when the core %s', async (_, failing) => {
    const kept = new Map<string, string>();
    const sent: number[] = [];
    let inFlight = 0;
    let most = 0;
    const messages: string[] = [];
    const chunks = new NodeChunks(async (text) => {
      const call = sent.length;
      sent.push(text.length);
      messages.push(text);
      inFlight++;
      most = Math.max(most, inFlight);
      await new Promise((resolve) => setTimeout(resolve, 1));
      inFlight--;
      if (failing(call)) throw new Error('out of memory');
      return text.split(TEXT_SEPARATOR).map((value) => {
        kept.set(sha256(value), value);
        return sha256(value);
      });
    });

    const built = await chunks.pieces(listOf(ids, texts));
    expect(joined(built.pieces, kept)).toBe(texts.join(',\n'));
    expect(sent.length).toBeGreaterThanOrEqual(4);
    // A few messages on their way at once, never more.
    expect(most).toBeGreaterThan(1);
    expect(most).toBeLessThanOrEqual(KEEP_IN_FLIGHT);
    // A message over the bound holds one run only.
    for (const message of messages) if (message.length > KEEP_BATCH_TEXT) expect(message).not.toContain(TEXT_SEPARATOR);
    const named = built.pieces.filter((piece) => typeof piece !== 'string').length;
    expect(named).toBeGreaterThan(0);
    expect(chunks.written().length).toBe(0);

    // The same texts again: the runs kept are named without being sent; only the ones refused go again.
    const before = sent.length;
    const again = await chunks.pieces(listOf(ids, texts));
    expect(joined(again.pieces, kept)).toBe(texts.join(',\n'));
    expect(again.pieces.filter((piece) => typeof piece !== 'string').length).toBeGreaterThanOrEqual(named);
    expect(sent.length - before).toBe(failing(1) ? 1 : 0);
  });
});

describe('NodeChunks stopped between two messages', () => {
  it('throws the stop, and the next build sends only what the stopped one had not sent, naming what it had', async () => {
    const kept = new Map<string, string>();
    const messages: string[][] = [];
    const chunks = new NodeChunks(async (text) => {
      const values = text.split(TEXT_SEPARATOR);
      messages.push(values);
      return values.map((value) => {
        kept.set(sha256(value), value);
        return sha256(value);
      });
    });
    const stop = new Error('stopped');
    let pauses = 0;
    await expect(
      chunks.pieces(listOf(ids, texts), async () => {
        pauses++;
        if (pauses === 2) throw stop;
      }),
    ).rejects.toBe(stop);
    const sentBefore = messages.flat();
    expect(messages).toHaveLength(2);

    const built = await chunks.pieces(listOf(ids, texts));
    expect(joined(built.pieces, kept)).toBe(texts.join(',\n'));
    const sentAfter = messages.slice(2).flat();
    expect(sentAfter.length).toBeGreaterThan(0);
    expect(sentAfter.filter((value) => sentBefore.includes(value))).toEqual([]);
    const named = new Set(built.pieces.flatMap((piece) => (typeof piece === 'string' ? [] : [piece.kept])));
    for (const value of sentBefore) expect(named.has(sha256(value))).toBe(true);
    // Everything the core keeps is named by the build, so nothing is let go after its write.
    expect(chunks.written()).toEqual([]);
  });
});

describe('NodeChunks cutting many small texts', () => {
  const many = Array.from({ length: 3 * CUT_PAUSE_TEXTS + 5 }, (_, i) => `n${i}`);
  const manyTexts = many.map((id) => `    "${id}": {}`);

  it('pauses between stretches of the cutting before sending, and a stop there sends nothing and keeps the last build', async () => {
    const kept = new Map<string, string>();
    const events: string[] = [];
    const chunks = new NodeChunks(async (text) => {
      const values = text.split(TEXT_SEPARATOR);
      events.push(`send ${values.length}`);
      return values.map((value) => {
        kept.set(sha256(value), value);
        return sha256(value);
      });
    });
    const first = await chunks.pieces(listOf(many, manyTexts), async () => void events.push('pause'));
    expect(joined(first.pieces, kept)).toBe(manyTexts.join(',\n'));
    expect(events.slice(0, 3)).toEqual(['pause', 'pause', 'pause']);
    expect(events[3]).toMatch(/^send /);

    // One text changed; the build stops during its cutting. The next sends that one run alone.
    const edited = manyTexts.map((text, i) => (i === 7 ? `    "${many[i]}": { "x": 1 }` : text));
    const stop = new Error('stopped');
    events.length = 0;
    await expect(chunks.pieces(listOf(many, edited), async () => Promise.reject(stop))).rejects.toBe(stop);
    expect(events).toEqual([]);
    const again = await chunks.pieces(listOf(many, edited));
    expect(joined(again.pieces, kept)).toBe(edited.join(',\n'));
    expect(events).toEqual(['send 1']);
  });

  it('pauses while placing the runs it sent, and a stop there keeps every run the core took', async () => {
    const kept = new Map<string, string>();
    const events: string[] = [];
    const chunks = () =>
      new NodeChunks(async (text) => {
        const values = text.split(TEXT_SEPARATOR);
        events.push(`send ${values.length}`);
        return values.map((value) => (kept.set(sha256(value), value), sha256(value)));
      });
    // No time to spare: every stretch ends at once, and the same build pauses at the same places.
    const list = { ...listOf(many, manyTexts), sliceMs: 0 };
    const stop = new Error('stopped');
    const build = (on: NodeChunks, stopAt: number) =>
      on.pieces(list, async () => {
        events.push('pause');
        if (events.filter((event) => event === 'pause').length === stopAt) throw stop;
      });
    await build(chunks(), -1);
    const lastSend = events.findLastIndex((event) => event.startsWith('send'));
    const placing = events.slice(lastSend).indexOf('pause');
    expect(placing).toBeGreaterThan(0);
    const firstPlacingPause = events.slice(0, lastSend + placing + 1).filter((event) => event === 'pause').length;

    events.length = 0;
    const stopped = chunks();
    await expect(build(stopped, firstPlacingPause)).rejects.toBe(stop);
    const taken = events.filter((event) => event.startsWith('send')).reduce((sum, event) => sum + Number(event.slice(5)), 0);
    events.length = 0;
    const again = await stopped.pieces(listOf(many, manyTexts));
    expect(joined(again.pieces, kept)).toBe(manyTexts.join(',\n'));
    expect(again.pieces.filter((piece) => typeof piece !== 'string')).toHaveLength(taken);
    expect(events).toEqual([]);
  });
});

describe('NodeChunks naming the runs of the file a document was opened from', () => {
  // The core works out the same checks of the file's runs (its tests hold these values).
  it.each([
    [['a', 'b'], '9c6f6b68325c2275'],
    [[''], '811c9dc59e3779b9'],
    [['    "長方形": {"n": "😀"}'], '5d0bf561ef2e9957'],
  ])('checks %j as the core does', (runTexts, check) => {
    expect(runCheck(runTexts)).toBe(check);
  });

  // The runs a file of `texts` holds, as the core answers them: the runs of a first build, under keys of their own.
  async function fileOf(fileTexts: readonly string[]): Promise<{ runs: FileRun[]; kept: Map<string, string> }> {
    const kept = new Map<string, string>();
    const built = await new NodeChunks(async (text) => text.split(TEXT_SEPARATOR).map((value) => (kept.set(sha256(value), value), sha256(value)))).pieces(
      listOf(ids, fileTexts),
    );
    const runs: FileRun[] = [];
    const fileKept = new Map<string, string>();
    let from = 0;
    for (const piece of built.pieces) {
      if (typeof piece === 'string') continue;
      const count = kept.get(piece.kept)!.split(',\n    "').length;
      const key = `file_${from}`;
      fileKept.set(key, fileTexts.slice(from, from + count).join(',\n'));
      runs.push([ids[from], count, key, runCheck(fileTexts.slice(from, from + count))]);
      from += count;
    }
    expect(from).toBe(ids.length);
    return { runs, kept: fileKept };
  }

  it('names the runs whose text is the file\'s, sends the others, asks once and lets go of those not named', async () => {
    const file = await fileOf(texts);
    expect(file.runs.length).toBeGreaterThan(20);
    // The page's document differs from its file in one node, and one run of the file is counted otherwise.
    const changed = texts.map((text, i) => (i === 1000 ? text.replace('"name": "', '"name": "変更 ') : text));
    file.runs[3][1] += 1;
    const kept = new Map(file.kept);
    const sent: string[] = [];
    let asked = 0;
    const chunks = new NodeChunks(
      async (text) =>
        text.split(TEXT_SEPARATOR).map((value) => {
          sent.push(value);
          kept.set(sha256(value), value);
          return sha256(value);
        }),
      async () => (asked++, file.runs),
    );
    const built = await chunks.pieces(listOf(ids, changed));
    expect(joined(built.pieces, kept)).toBe(changed.join(',\n'));
    const changedRun = file.runs.findIndex(([id, count]) => ids.indexOf(id) <= 1000 && 1000 < ids.indexOf(id) + count);
    const changedFrom = ids.indexOf(file.runs[changedRun][0]);
    expect(new Set(sent)).toEqual(new Set([file.kept.get(file.runs[3][2]), changed.slice(changedFrom, changedFrom + file.runs[changedRun][1]).join(',\n')]));
    const named = built.pieces.filter((piece) => typeof piece !== 'string').map((piece) => (piece as { kept: string }).kept);
    expect(named.filter((key) => key.startsWith('file_')).length).toBe(file.runs.length - 2);
    // The file's runs no save names are let go after the write.
    expect(chunks.written().sort()).toEqual([file.runs[3][2], file.runs[changedRun][2]].sort());
    await chunks.pieces(listOf(ids, changed));
    expect(asked).toBe(1);
  });

  it('names the file\'s runs as a build writes their texts, letting those texts go, and the build then sends nothing of them', async () => {
    const file = await fileOf(texts);
    const changed = texts.map((text, i) => (i === 2000 ? text.replace('"name": "', '"name": "変更 ') : text));
    const sent: string[] = [];
    const kept = new Map(file.kept);
    const chunks = new NodeChunks(
      async (text) => text.split(TEXT_SEPARATOR).map((value) => (sent.push(value), kept.set(sha256(value), value), sha256(value))),
      async () => file.runs,
    );
    // Written a slice at a time, as a build writes them.
    const written: (string | undefined)[] = [];
    const list = { ids: [] as string[], nodes: [] as string[], lengths: [] as number[], written };
    const naming = (await chunks.namingFileRuns(list))!;
    for (let i = 0; i < ids.length; i++) {
      list.ids.push(ids[i]);
      list.nodes.push(changed[i]);
      list.lengths.push(changed[i].length);
      written.push(changed[i]);
      if (i % 100 === 99) naming(i + 1);
    }
    // Only the run holding the changed node, and the last ones not yet cut, keep their texts.
    const held = written.flatMap((text, i) => (text === undefined ? [] : [i]));
    expect(held).toContain(2000);
    expect(held.length).toBeLessThan(ids.length / 10);
    const built = await chunks.pieces({ ...list, write: (_, nodes) => nodes as string[] });
    expect(joined(built.pieces, kept)).toBe(changed.join(',\n'));
    expect(sent.length).toBe(1);
    expect(sent[0]).toContain(changed[2000]);
  });

  it('sends every run when the file\'s runs cannot be had', async () => {
    let sentLength = 0;
    const chunks = new NodeChunks(
      async (text) => ((sentLength += text.length), text.split(TEXT_SEPARATOR).map(sha256)),
      () => Promise.reject(new Error('gone')),
    );
    const built = await chunks.pieces(listOf(ids, texts));
    expect(built.pieces.filter((piece) => typeof piece !== 'string').length).toBeGreaterThan(20);
    expect(sentLength).toBeGreaterThanOrEqual(texts.reduce((sum, text) => sum + text.length, 0));
  });
});
