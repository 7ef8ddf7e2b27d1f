import { describe, expect, it } from 'vitest';
import { deterministicEnv } from '../document/commandEnv';
import { createEditorStore } from '../editor/editorStore';
import { deadlineStore, requestDeadline, TooLateError } from './changeDeadline';
import { testDocument } from './testToolContext';

describe('requestDeadline', () => {
  it.each([
    ['the core\'s deadline', { deadline: 5_000, sentAt: 1_000 }, 5_000],
    ['the send time plus 29 s', { sentAt: 1_000 }, 30_000],
    ['the receipt time plus the window', {}, 200 + 7_000],
    ['the receipt time for a deadline that is no number', { deadline: '5000', sentAt: null }, 200 + 7_000],
    ['the send time when the deadline is not finite', { deadline: Number.NaN, sentAt: 1_000 }, 30_000],
  ])('takes %s', (_, fields, expected) => {
    expect(requestDeadline({ id: 1, name: 'undo', arguments: {}, ...fields }, 200, 7_000)).toBe(expected);
  });
});

describe('deadlineStore', () => {
  const DEADLINE = 1_000;
  // Ids are drawn while the batch is worked out: the clock moves past the deadline right then.
  function slowStore(passAt: 'compute' | 'never') {
    let clock = 0;
    const base = deterministicEnv();
    const env = {
      ...base,
      newId: (prefix: string) => {
        if (passAt === 'compute') clock = DEADLINE + 1;
        return base.newId(prefix);
      },
    };
    const store = createEditorStore(testDocument(), env);
    return { store, guarded: deadlineStore(store, DEADLINE, () => clock) };
  }
  const CREATE = [{ type: 'createShape', parentId: 'layer_1', shape: { type: 'rect', x: 0, y: 0, width: 5, height: 5 } }];

  it('drops a batch whose working-out outlasts the deadline, leaving the state as it was', () => {
    const { store, guarded } = slowStore('compute');
    const before = store.getState();
    expect(() => guarded.execute(CREATE, { select: 'created' })).toThrow(TooLateError);
    expect(store.getState()).toBe(before);
  });

  it('commits a batch finished in time, keeping the caller\'s own options and commit hook', () => {
    const { store, guarded } = slowStore('never');
    const calls: string[] = [];
    const result = guarded.execute(CREATE, { select: 'created', beforeCommit: () => calls.push('caller') });
    expect(result.ok).toBe(true);
    expect(calls).toEqual(['caller']);
    expect(store.getState().selection).toEqual(result.ok ? result.createdIds : []);
  });

  it.each(['undo', 'redo'] as const)('refuses %s from the deadline on', (step) => {
    const store = createEditorStore(testDocument(), deterministicEnv());
    store.execute(CREATE);
    if (step === 'redo') store.undo();
    const before = store.getState();
    expect(() => deadlineStore(store, DEADLINE, () => DEADLINE)[step]()).toThrow(TooLateError);
    expect(store.getState()).toBe(before);
  });
});
