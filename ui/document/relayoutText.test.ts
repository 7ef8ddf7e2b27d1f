import { expect, it } from 'vitest';
import { randomIdEnv } from './commandEnv';
import { relayoutAllText, relayoutChangedText } from './relayoutText';
import { fallbackMeasurer } from './textLayout';
import { artboard, layer, makeDocument, text } from './testFixtures';
import { putNodes } from './update';

const env = { ...randomIdEnv, text: fallbackMeasurer };

const doc = () =>
  makeDocument(
    [artboard('a1', ['l1'])],
    [
      layer('l1', 'a1', ['t1', 't2', 'f']),
      text('t1', 'l1', { x: 50, align: 'right', width: 99 }),
      text('t2', 'l1', { width: 16, height: 24 }),
      text('f', 'l1', { sizing: 'fixed', width: 3, height: 3 }),
    ],
  );

it('relayoutAllText sizes every text that is not fixed and shifts none', () => {
  const before = doc();
  const after = relayoutAllText(before, env);
  expect(after.nodes.get('t1')).toMatchObject({ x: 50, width: 16, height: 24 });
  expect(after.nodes.get('t2')).toBe(before.nodes.get('t2'));
  expect(after.nodes.get('f')).toBe(before.nodes.get('f'));
});

it('relayoutChangedText lays out only the texts whose record changed', () => {
  const before = doc();
  const after = putNodes(before, [{ ...(before.nodes.get('t2') as ReturnType<typeof text>), content: 'abcd' }]);
  const laidOut = relayoutChangedText(before, after, env);
  expect(laidOut.nodes.get('t1')).toBe(before.nodes.get('t1'));
  expect(laidOut.nodes.get('t2')).toMatchObject({ x: 0, width: 32 });
  expect(relayoutChangedText(before, before, randomIdEnv)).toBe(before);
});
