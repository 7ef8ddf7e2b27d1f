import { afterEach, describe, expect, it, vi } from 'vitest';
import { createDocumentWithArtboard } from '../document/applyCommands';
import '../document/commands/index';
import { serializeDocument } from '../document/serializeDocument';
import { storageApi } from '../document/storageApi';
import { setTransportForTests, type Transport } from '../shell/bridge';
import { drawMissingCards } from './homeCards';
import { startFirstCards, takeCards, type HomeCard } from './homeStart';

afterEach(() => {
  setTransportForTests(null);
  vi.useRealTimers();
});

function useCore(invoke: Transport['invoke']) {
  setTransportForTests({ invoke, ask: async () => false, startEvents() {} });
}

it('hands the list started at load to the first screen only; later screens list again', async () => {
  let listings = 0;
  let files = ['a.vdraw.json'];
  useCore(async (cmd) => {
    if (cmd === 'storage_list') {
      listings++;
      return files.map((fileName) => ({ fileName, modifiedMs: 1, summary: null, stamp: 's' }));
    }
    if (cmd === 'storage_thumbnails') return [];
    throw `unknown ${cmd}`;
  });
  startFirstCards();
  startFirstCards();
  files = ['b.vdraw.json'];
  const first = await takeCards();
  // Without a summary the card waits, under its file name, to be read.
  expect(first).toEqual([{ entry: { fileName: 'a.vdraw.json', modifiedMs: 1, summary: null, stamp: 's' }, name: 'a.vdraw.json', thumbnail: null }]);
  expect((await takeCards()).map((card) => card.entry.fileName)).toEqual(['b.vdraw.json']);
  expect(listings).toBe(2);
});

describe('drawing the missing cards', () => {
  const docText = (name: string) => serializeDocument(createDocumentWithArtboard('doc_' + name, name, 100, 80));
  const waiting = (fileName: string, stamp: string | null = 's-' + fileName): HomeCard => ({
    entry: { fileName, modifiedMs: 1, summary: null, stamp },
    name: fileName,
    thumbnail: null,
  });

  it('reads one document at a time, pausing between steps; a broken one gives the broken card; each card updates when done', async () => {
    const files: Record<string, string> = { 'a.vdraw.json': docText('A'), 'b.vdraw.json': '{"version": 1', 'c.vdraw.json': docText('C') };
    const log: string[] = [];
    let reading = 0;
    let mostAtOnce = 0;
    useCore(async (cmd, args) => {
      const fileName = String(args.fileName);
      if (cmd === 'storage_read_cut') {
        reading++;
        mostAtOnce = Math.max(mostAtOnce, reading);
        log.push('read ' + fileName);
        await new Promise((resolve) => setTimeout(resolve, 5));
        reading--;
        return files[fileName];
      }
      if (cmd === 'storage_put_thumbnail') {
        log.push(`keep ${fileName} ${String(args.stamp)}`);
        return true;
      }
      throw `unknown ${cmd}`;
    });
    const kept: HomeCard = { entry: { fileName: 'k.vdraw.json', modifiedMs: 1, stamp: 'k' }, name: 'K', thumbnail: 'data:image/png;base64,Sw==' };
    const updates: HomeCard[] = [];
    await drawMissingCards([waiting('a.vdraw.json'), waiting('b.vdraw.json'), kept, waiting('c.vdraw.json')], {
      update: (card) => {
        updates.push(card);
        log.push('card ' + card.entry.fileName);
      },
      live: () => true,
      pause: async () => {
        log.push('pause');
      },
    });
    expect(mostAtOnce).toBe(1);
    expect(log.filter((step) => step !== 'pause')).toEqual([
      'read a.vdraw.json',
      'card a.vdraw.json',
      'keep a.vdraw.json s-a.vdraw.json',
      'read b.vdraw.json',
      'card b.vdraw.json',
      'read c.vdraw.json',
      'card c.vdraw.json',
      'keep c.vdraw.json s-c.vdraw.json',
    ]);
    // Every read and every parse is followed by a pause before the next step.
    expect(log.filter((step, i) => step.startsWith('read') && log[i + 1] !== 'pause')).toEqual([]);
    expect(updates.map((card) => ('error' in card ? ['error', card.error.length > 0] : [card.name, card.thumbnail?.slice(0, 19)]))).toEqual([
      ['A', 'data:image/svg+xml;'],
      ['error', true],
      ['C', 'data:image/svg+xml;'],
    ]);
  });

  it('stops once the list is replaced', async () => {
    let live = true;
    const reads: string[] = [];
    useCore(async (cmd, args) => {
      reads.push(String(args.fileName));
      live = false;
      return docText('A');
    });
    const update = vi.fn();
    await drawMissingCards([waiting('a.vdraw.json'), waiting('b.vdraw.json')], { update, live: () => live });
    expect(reads).toEqual(['a.vdraw.json']);
    expect(update).not.toHaveBeenCalled();
  });

  it.each([
    ['its file is as this page last wrote it', 'w1', 'w1', []],
    ['its file changed since', 'w1', 'other', ['a.vdraw.json']],
  ])('draws the document held in memory without reading it when %s', async (_label, written, listed, expectedReads) => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    const reads: string[] = [];
    const keeps: string[] = [];
    useCore(async (cmd, args) => {
      if (cmd === 'storage_write') return written;
      if (cmd === 'storage_read_cut') {
        reads.push(String(args.fileName));
        return docText('読んだ');
      }
      if (cmd === 'storage_put_thumbnail') keeps.push(String(args.stamp));
      return true;
    });
    const held = createDocumentWithArtboard('doc_a', 'メモリ', 100, 80);
    expect(await storageApi.write('a.vdraw.json', serializeDocument(held))).toBe(written);
    const updates: HomeCard[] = [];
    await drawMissingCards([waiting('a.vdraw.json', listed)], {
      update: (card) => updates.push(card),
      live: () => true,
      held: { fileName: 'a.vdraw.json', doc: held, stamp: storageApi.writtenStamp('a.vdraw.json') },
      pause: async () => {},
    });
    expect(reads).toEqual(expectedReads);
    expect(updates.map((card) => 'name' in card && card.name)).toEqual([expectedReads.length ? '読んだ' : 'メモリ']);
    // A thumbnail of a file just written is handed over once the file has settled.
    await vi.runAllTimersAsync();
    expect(keeps).toEqual([listed]);
  });
});
