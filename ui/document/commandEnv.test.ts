import { expect, it } from 'vitest';
import { deterministicEnv, randomIdEnv } from './commandEnv';
import { fallbackMeasurer } from './textLayout';

it('draws random ids of a prefix, "_" and 8 characters of [a-z0-9]', () => {
  const ids = Array.from({ length: 200 }, () => randomIdEnv.newId('rect'));
  for (const id of ids) expect(id).toMatch(/^rect_[a-z0-9]{8}$/);
  expect(new Set(ids).size).toBe(ids.length);
  expect(randomIdEnv.text).toBeUndefined();
});

it('numbers ids per prefix from 1 in each new deterministic environment', () => {
  const env = deterministicEnv();
  expect([env.newId('rect'), env.newId('rect'), env.newId('layer')]).toEqual(['rect_1', 'rect_2', 'layer_1']);
  expect(deterministicEnv().newId('rect')).toBe('rect_1');
  expect(env.text).toBe(fallbackMeasurer);
});
