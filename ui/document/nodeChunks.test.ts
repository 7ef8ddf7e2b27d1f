import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { CUT_PAUSE_TEXTS, KEEP_BATCH_TEXT, KEEP_IN_FLIGHT, NodeChunks, TEXT_SEPARATOR, type NodeList } from './nodeChunks';

const sha256 = (value: string) => createHash('sha256').update(value, 'utf8').digest('hex');

// Node texts of about 3.5 batches in all.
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
    const chunks = new NodeChunks(async (text) => {
      const call = sent.length;
      sent.push(text.length);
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
    for (const length of sent) expect(length).toBeLessThanOrEqual(KEEP_BATCH_TEXT);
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
});
