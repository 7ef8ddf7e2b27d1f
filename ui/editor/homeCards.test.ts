import { afterEach, expect, it } from 'vitest';
import { setTransportForTests, type Transport } from '../shell/bridge';
import { startFirstCards, takeCards } from './homeCards';

afterEach(() => setTransportForTests(null));

it('hands the list started at load to the first screen only; later screens list again', async () => {
  let listings = 0;
  let files = ['a.vdraw.json'];
  const transport: Transport = {
    invoke: async (cmd, args) => {
      if (cmd === 'storage_list') {
        listings++;
        return files.map((fileName) => ({ fileName, modifiedMs: 1 }));
      }
      if (cmd === 'storage_read') throw `${String(args.fileName)} がありません`;
      throw `unknown ${cmd}`;
    },
    ask: async () => false,
    startEvents() {},
  };
  setTransportForTests(transport);
  startFirstCards();
  startFirstCards();
  files = ['b.vdraw.json'];
  const first = await takeCards();
  expect(first.map((card) => [card.entry.fileName, 'error' in card && card.error])).toEqual([['a.vdraw.json', 'a.vdraw.json がありません']]);
  expect((await takeCards()).map((card) => card.entry.fileName)).toEqual(['b.vdraw.json']);
  expect(listings).toBe(2);
});
