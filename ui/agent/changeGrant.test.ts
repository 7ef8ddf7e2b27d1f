import { describe, expect, it } from 'vitest';
import { deterministicEnv } from '../document/commandEnv';
import { createEditorStore } from '../editor/editorStore';
import { ClosingError, grantedStore, requestGrant, TooLateError } from './changeGrant';
import { testDocument } from './testToolContext';

const CREATE = [{ type: 'createShape', parentId: 'layer_1', shape: { type: 'rect', x: 0, y: 0, width: 5, height: 5 } }];
const RENAME = [{ type: 'renameDocument', name: 'ユーザーの名前' }];

// A grant the test answers by hand, so that it can act while the page waits for it.
function manualGrant() {
  const asked: Array<(granted: boolean) => void> = [];
  const grant = () =>
    new Promise<void>((resolve, reject) => asked.push((granted) => (granted ? resolve() : reject(new TooLateError()))));
  return { grant, answer: (granted: boolean) => asked.shift()!(granted), asked: () => asked.length };
}

describe('grantedStore', () => {
  it('works a batch out before asking, commits it when granted and leaves the state as it was when refused', async () => {
    for (const granted of [true, false]) {
      const store = createEditorStore(testDocument(), deterministicEnv());
      const manual = manualGrant();
      const before = store.getState();
      const pending = grantedStore(store, manual.grant).execute(CREATE, { select: 'created' });
      // Worked out, asked for, not committed yet.
      expect(manual.asked()).toBe(1);
      expect(store.getState()).toBe(before);
      manual.answer(granted);
      if (granted) {
        const result = await pending;
        expect(result.ok).toBe(true);
        expect(store.getState().selection).toEqual(result.ok ? result.createdIds : []);
        expect(store.getState().history.past).toHaveLength(1);
      } else {
        await expect(pending).rejects.toBeInstanceOf(TooLateError);
        expect(store.getState()).toBe(before);
      }
    }
  });

  it('asks nothing for a batch that fails, nor for an undo or redo with no step', async () => {
    const store = createEditorStore(testDocument(), deterministicEnv());
    const manual = manualGrant();
    const guarded = grantedStore(store, manual.grant);
    const failed = await guarded.execute([{ type: 'deleteNodes', ids: ['nope'] }]);
    expect(failed.ok).toBe(false);
    expect(await guarded.undo()).toBe(false);
    expect(await guarded.redo()).toBe(false);
    expect(manual.asked()).toBe(0);
  });

  it('keeps an edit the user made while the grant was on its way, and applies the batch on top of it', async () => {
    const store = createEditorStore(testDocument(), deterministicEnv());
    const manual = manualGrant();
    const pending = grantedStore(store, manual.grant).execute(CREATE);
    store.execute(RENAME);
    manual.answer(true);
    expect((await pending).ok).toBe(true);
    expect(store.getState().history.present.name).toBe('ユーザーの名前');
    expect(store.getState().history.past).toHaveLength(2);
  });

  it.each(['undo', 'redo'] as const)('%s waits for its grant and changes nothing when refused', async (step) => {
    const store = createEditorStore(testDocument(), deterministicEnv());
    store.execute(CREATE);
    if (step === 'redo') store.undo();
    const before = store.getState();
    const manual = manualGrant();
    const pending = grantedStore(store, manual.grant)[step]();
    expect(store.getState()).toBe(before);
    manual.answer(false);
    await expect(pending).rejects.toBeInstanceOf(TooLateError);
    expect(store.getState()).toBe(before);
  });
});

describe('requestGrant', () => {
  it.each([
    ['resolves when the core grants', true, false, null],
    ['throws TooLateError when the core refuses', false, false, TooLateError],
    ['throws ClosingError while the window closes, without asking', true, true, ClosingError],
  ] as const)('%s', async (_, answer, closing, error) => {
    const asked: unknown[] = [];
    const grant = requestGrant(
      async (cmd, args) => {
        asked.push({ cmd, args });
        return answer;
      },
      9,
      () => closing,
    );
    if (error === null) await expect(grant()).resolves.toBeUndefined();
    else await expect(grant()).rejects.toBeInstanceOf(error);
    expect(asked).toEqual(closing ? [] : [{ cmd: 'mcp_grant', args: { id: 9 } }]);
  });
});
