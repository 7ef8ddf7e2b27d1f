import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Document, GroupNode, ImageNode, Node } from '../document/model';
import { artboard, image, layer, makeDocument, rect, PNG_ASSET } from '../document/testFixtures';
import { createEditorStore, type EditorStore } from '../editor/editorStore';
import { setTransportForTests } from '../shell/bridge';
import { removeImageBackground, type BackgroundRemovalResult } from './removeImageBackground';
import { BackgroundError, backgroundErrorText } from './stepErrors';
import { gate, installStubBridge, type StubBridge } from './testBridge';

let bridge: StubBridge;

beforeEach(() => {
  bridge = installStubBridge();
});

afterEach(() => setTransportForTests(null));

const CUT_OUT = 'iVBORw0KGgoAAAANSUhEUg==';
const LOW = '主役がほとんど残りませんでした。元に戻して別の画像で試してください';
const HIGH = '背景がほとんど消えていません（画像全体が主役と判断された可能性があります）';

// Layer "l1" holds rect "r0", image "im1" and rect "r9"; "im2" has no asset.
function board(imageChanges: Partial<ImageNode> = {}): Document {
  const nodes: Node[] = [
    layer('l1', 'a1', ['r0', 'im1', 'r9', 'im2']),
    rect('r0', 'l1'),
    { ...image('im1', 'l1', 'as1'), x: 10, y: 20, width: 40, height: 20, rotation: 30, opacity: 0.5, name: '写真', ...imageChanges },
    rect('r9', 'l1'),
    image('im2', 'l1', 'gone'),
  ];
  return makeDocument([artboard('a1', ['l1'], { width: 200, height: 200 })], nodes, { assets: { as1: PNG_ASSET } });
}

function answerRemoval(result: BackgroundRemovalResult | Promise<BackgroundRemovalResult>): void {
  bridge.answer = async (cmd) => {
    if (cmd !== 'remove_background') throw `unexpected ${cmd}`;
    return result;
  };
}

function present(store: EditorStore): Document {
  return store.getState().history.present;
}

function node<T extends Node = Node>(store: EditorStore, id: string): T {
  return present(store).nodes.get(id) as T;
}

describe('removeImageBackground', () => {
  it('places the cut-out above the image with its frame, hides the image, in one undo step', async () => {
    const before = board();
    const store = createEditorStore(before);
    answerRemoval({ data: CUT_OUT, width: 8, height: 4, coverage: 0.5 });
    const outcome = await removeImageBackground(store, 'im1');

    expect(bridge.calls).toEqual([{ cmd: 'remove_background', args: { data: PNG_ASSET.data } }]);
    expect(outcome).toEqual({ imageId: expect.stringMatching(/^image_[0-9a-z]{1,8}$/), coverage: 0.5 });
    expect((node(store, 'l1') as GroupNode).children).toEqual(['r0', 'im1', outcome.imageId, 'r9', 'im2']);
    const cutOut = node<ImageNode>(store, outcome.imageId);
    expect(cutOut).toMatchObject({ type: 'image', name: '写真（背景なし）', x: 10, y: 20, width: 40, height: 20, rotation: 30, opacity: 0.5, visible: true });
    expect(present(store).assets?.[cutOut.assetId]).toEqual({ mime: 'image/png', data: CUT_OUT, pixelWidth: 8, pixelHeight: 4 });
    expect(cutOut.assetId).toMatch(/^asset_/);
    expect(node(store, 'im1')).toMatchObject({ type: 'image', visible: false });
    expect(store.getState().selection).toEqual([outcome.imageId]);

    expect(store.getState().history.past).toEqual([before]);
    store.undo();
    expect(present(store)).toBe(before);
  });

  it.each([
    [0.019, 0.019, LOW],
    [0.02, 0.02, undefined],
    [0.12345, 0.123, undefined],
    [0.98, 0.98, undefined],
    [0.981, 0.981, HIGH],
  ])('keeps the cut-out at coverage %d and reports %d with the warning %s', async (coverage, reported, warning) => {
    const store = createEditorStore(board());
    answerRemoval({ data: CUT_OUT, width: 8, height: 4, coverage });
    const outcome = await removeImageBackground(store, 'im1');
    expect(outcome.coverage).toBe(reported);
    expect(outcome.warning).toBe(warning);
    expect('warning' in outcome).toBe(warning !== undefined);
    expect(node(store, outcome.imageId)).toBeDefined();
  });

  it('gives the cut-out the distorted image’s corners', async () => {
    const corners = [{ x: 0, y: 0 }, { x: 100, y: 10 }, { x: 90, y: 80 }, { x: -10, y: 60 }];
    const store = createEditorStore(board({ corners }));
    answerRemoval({ data: CUT_OUT, width: 8, height: 4, coverage: 0.5 });
    const { imageId } = await removeImageBackground(store, 'im1');
    expect(node<ImageNode>(store, imageId).corners).toEqual(corners);
    expect(store.getState().history.past).toHaveLength(1);
  });

  it('keeps an edit made while the core worked', async () => {
    const held = gate();
    const store = createEditorStore(board());
    answerRemoval(held.wait.then(() => ({ data: CUT_OUT, width: 8, height: 4, coverage: 0.5 })));
    const pending = removeImageBackground(store, 'im1');
    store.execute([{ type: 'updateNode', id: 'r9', props: { name: '途中の編集' } }, { type: 'reorderNodes', ids: ['r0'], to: 'front' }]);
    held.release();
    const { imageId } = await pending;

    expect(node(store, 'r9').name).toBe('途中の編集');
    expect((node(store, 'l1') as GroupNode).children).toEqual(['im1', imageId, 'r9', 'im2', 'r0']);
    expect(store.getState().history.past).toHaveLength(2);
  });

  it('passes on the core’s refusal on this platform and changes nothing', async () => {
    const before = board();
    const store = createEditorStore(before);
    bridge.answer = async () => {
      throw '背景の除去は macOS でだけ使えます';
    };
    const error = await removeImageBackground(store, 'im1').catch((e: unknown) => e);
    expect(error).toBe('背景の除去は macOS でだけ使えます');
    expect(backgroundErrorText(error)).toBe('背景を消せませんでした: 背景の除去は macOS でだけ使えます');
    expect(present(store)).toBe(before);
  });

  it.each([
    ['a rectangle', 'r0', new BackgroundError('"r0" は画像ではありません', 'get_document で画像の id を確認してください')],
    ['an image without its data', 'im2', new BackgroundError('画像 "im2" のデータがありません')],
  ])('refuses %s before asking the core', async (_label, id, expected) => {
    const store = createEditorStore(board());
    const error = await removeImageBackground(store, id).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(BackgroundError);
    expect(backgroundErrorText(error)).toBe(expected.hint === undefined ? expected.message : `${expected.message} — ${expected.hint}`);
    expect(bridge.calls).toEqual([]);
  });
});
