import { describe, expect, it } from 'vitest';
import { storeOf, twoArtboards } from './actionTestKit';
import { outlineSelection, removeBackgroundOfSelection, traceSelection } from './convertActions';
import { addGuideFromMenu, booleanSelection, runMenuCommand } from './menuCommands';

describe('menu commands on the store', () => {
  it('unites two shapes and selects the result', () => {
    const store = storeOf(twoArtboards());
    store.isolate('g1', ['r2', 'p1']);
    expect(booleanSelection(store, 'unite')).toBeNull();
    const state = store.getState();
    expect(state.selection).toHaveLength(1);
    expect(state.history.present.nodes.get(state.selection[0])?.type).toBe('path');
    expect(state.history.present.nodes.has('r2')).toBe(false);
  });

  it('reports a refused boolean operation and changes nothing', () => {
    const store = storeOf(twoArtboards());
    store.setSelection(['r1']);
    const before = store.getState().history;
    expect(booleanSelection(store, 'subtract')).toEqual(expect.any(String));
    expect(store.getState().history).toBe(before);
  });

  it.each([
    ['the selected artboard', (s: ReturnType<typeof storeOf>) => s.selectArtboard('B'), null, 'B'],
    ['the first selected node’s artboard', (s: ReturnType<typeof storeOf>) => s.setSelection(['rB', 'r1']), null, 'B'],
    ['the artboard nearest the view centre', () => undefined, { x: 260, y: 500 }, 'B'],
    ['the first artboard without a view', () => undefined, null, 'A'],
  ])('adds a guide on %s, shows the guides and selects it', (_name, prepare, center, artboardId) => {
    const store = storeOf(twoArtboards());
    store.setGuidesShown(false);
    prepare(store);
    expect(addGuideFromMenu(store, 'golden', center)).toBeNull();
    const state = store.getState();
    const [added] = state.history.present.guides ?? [];
    expect(added).toMatchObject({ kind: 'golden', x: artboardId === 'B' ? 200 : 0 });
    expect(state).toMatchObject({ guidesShown: true, selectedGuide: added.id });
  });

  it('refuses a guide without artboards', () => {
    const store = storeOf({ ...twoArtboards(), artboardOrder: [], artboards: {} });
    expect(addGuideFromMenu(store, 'thirds', null)).toBe('構図ガイドを置くアートボードがありません');
  });

  it('enters a single selected group, converts shapes to paths and starts or resets a distortion', () => {
    const corners = [{ x: 0, y: 0 }, { x: 4, y: 0 }, { x: 4, y: 4 }, { x: 0, y: 5 }];
    const store = storeOf(twoArtboards({ im1: { corners } }));
    store.setSelection(['g1']);
    expect(runMenuCommand(store, { kind: 'enterGroup' })).toEqual({ handled: true, error: null });
    expect(store.getState().isolated).toBe('g1');

    store.setSelection(['r2']);
    runMenuCommand(store, { kind: 'convertToPath' });
    expect(store.getState().history.present.nodes.get('r2')?.type).toBe('path');

    store.isolate(null, ['im1']);
    runMenuCommand(store, { kind: 'distort' });
    expect(store.getState().distorting).toBe('im1');
    runMenuCommand(store, { kind: 'resetDistort' });
    expect(store.getState().history.present.nodes.get('im1')).not.toHaveProperty('corners');
  });

  it('leaves the screen’s commands to the screen', () => {
    const store = storeOf(twoArtboards());
    for (const command of [{ kind: 'export' }, { kind: 'back' }, { kind: 'quit' }, { kind: 'previewSequence' }] as const) {
      expect(runMenuCommand(store, command)).toEqual({ handled: false, error: null });
    }
  });
});

describe('converting actions', () => {
  it('traces the single selected image with the preset and the editor’s noise removal', async () => {
    const store = storeOf(twoArtboards());
    store.setSelection(['im1']);
    const sent: unknown[] = [];
    const text = await traceSelection(store, 'many', async (_data, options) => {
      sent.push(options);
      return { width: 2, height: 2, shapes: [{ color: '#FF0000', contours: [[{ x: 0, y: 0 }, { x: 2, y: 0 }, { x: 2, y: 2 }]] }] };
    });
    expect(text).toBeNull();
    expect(sent).toEqual([{ mode: 'color', colorPrecision: 6, layerDifference: 16, filterSpeckle: 4 }]);
    expect(store.getState().history.present.nodes.get('im1')?.visible).toBe(false);
  });

  it.each([
    ['a trace step error as message and hint', async () => ({ width: 2, height: 2, shapes: [] }), 'トレースできる形が見つかりませんでした — 白黒なら明暗の差がある画像か、カラーにして試してください'],
    [
      'a core rejection after the prefix',
      async () => {
        throw '画像のデータが正しくありません: x';
      },
      'トレースできませんでした: 画像のデータが正しくありません: x',
    ],
  ])('reports %s', async (_name, tracer, expected) => {
    const store = storeOf(twoArtboards());
    store.setSelection(['im1']);
    expect(await traceSelection(store, 'bw', tracer)).toBe(expected);
  });

  it('does nothing without exactly one selected image', async () => {
    const store = storeOf(twoArtboards());
    store.setSelection(['im1', 'r1']);
    let called = false;
    const tracer = async () => {
      called = true;
      return { width: 1, height: 1, shapes: [] };
    };
    expect(await traceSelection(store, 'bw', tracer)).toBeNull();
    expect(await removeBackgroundOfSelection(store, async () => Promise.reject('x'))).toBeNull();
    expect(called).toBe(false);
  });

  it('shows the core’s refusal of background removal after the prefix', async () => {
    const store = storeOf(twoArtboards());
    store.setSelection(['im1']);
    const text = await removeBackgroundOfSelection(store, async () => Promise.reject('背景の除去は macOS でだけ使えます'));
    expect(text).toBe('背景を消せませんでした: 背景の除去は macOS でだけ使えます');
  });

  it('outlines nothing without a selection and reports a selection without text', async () => {
    const store = storeOf(twoArtboards());
    const never = async () => Promise.reject(new Error('not called'));
    expect(await outlineSelection(store, never)).toBeNull();
    store.setSelection(['r1']);
    expect(await outlineSelection(store, never)).toBe('アウトライン化する文字がありません — 文字（またはそれを含むグループ）を選んでください');
    store.setSelection(['t1']);
    expect(await outlineSelection(store, async () => Promise.reject('字形がありません'))).toBe('アウトライン化できませんでした: 字形がありません');
  });
});
