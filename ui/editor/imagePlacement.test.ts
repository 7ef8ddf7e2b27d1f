import { describe, expect, it } from 'vitest';
import { applyCommands } from '../document/applyCommands';
import '../document/commands/index';
import type { Document, ImageNode } from '../document/model';
import { artboard, layer, makeDocument, rect } from '../document/testFixtures';
import { createEditorStore, type EditorStore } from './editorStore';
import type { ImagePayload } from './imageApi';
import { imagePlacementCommands, placeImageFromPicker } from './imagePlacement';

const PNG_DATA = 'iVBORw0KGgo=';

function payload(pixelWidth: number, pixelHeight: number, fileName = 'photo.png'): ImagePayload {
  return { mime: 'image/png', data: PNG_DATA, pixelWidth, pixelHeight, fileName };
}

// "A" (1920 × 1080, layers "a1" behind "a2") and "B" far to the right (800 × 600, layer "b1" holding "rb").
function twoArtboards(layerExtra: { a1?: object; a2?: object } = {}): Document {
  return makeDocument(
    [artboard('A', ['a1', 'a2'], { width: 1920, height: 1080 }), artboard('B', ['b1'], { x: 5000, width: 800, height: 600 })],
    [layer('a1', 'A', [], layerExtra.a1), layer('a2', 'A', [], layerExtra.a2), layer('b1', 'B', ['rb']), rect('rb', 'b1')],
  );
}

describe('imagePlacementCommands', () => {
  const onA = { artboardId: 'A', layerId: 'a2' };

  it.each([
    ['a wide image is fitted into half the artboard', 4000, 2000, 960, 480, 480, 300],
    ['a tall image is limited by half the height', 1000, 4000, 135, 540, 892.5, 270],
    ['a small image is never enlarged', 100, 100, 100, 100, 910, 490],
    ['an image of exactly half the artboard keeps its size', 960, 540, 960, 540, 480, 270],
  ])('%s', (_name, pixelWidth, pixelHeight, width, height, x, y) => {
    const doc = twoArtboards();
    const commands = imagePlacementCommands(doc, payload(pixelWidth, pixelHeight), onA, 'asset_x');
    expect(commands).toEqual([
      { type: 'addImageAsset', id: 'asset_x', mime: 'image/png', data: PNG_DATA, pixelWidth, pixelHeight },
      { type: 'placeImage', parentId: 'a2', assetId: 'asset_x', x, y, width, name: 'photo' },
    ]);
    // The height follows from the asset's proportions when the batch runs.
    const result = applyCommands(doc, commands);
    if (!result.ok) throw new Error(result.error.message);
    const node = result.doc.nodes.get(result.createdIds[1]) as ImageNode;
    expect(node).toMatchObject({ type: 'image', parentId: 'a2', x, y, width, height });
  });

  it('centres in the artboard’s own coordinates wherever the artboard lies', () => {
    const [, place] = imagePlacementCommands(twoArtboards(), payload(100, 50), { artboardId: 'B', layerId: 'b1' }, 'asset_x');
    expect(place).toMatchObject({ parentId: 'b1', x: 350, y: 275, width: 100 });
  });

  it.each([
    ['photo.JPEG', 'photo'],
    ['scan.Jpg', 'scan'],
    ['a.b.png', 'a.b'],
    ['twice.png.png', 'twice.png'],
    ['anim.gif', 'anim.gif'],
    ['no-extension', 'no-extension'],
    ['png', 'png'],
    ['.png', undefined],
    ['.JPEG', undefined],
    ['', undefined],
  ])('names the node after %j as %j', (fileName, name) => {
    const [, place] = imagePlacementCommands(twoArtboards(), payload(10, 10, fileName), onA, 'asset_x');
    if (name === undefined) expect(place).not.toHaveProperty('name');
    else expect(place.name).toBe(name);
  });

  it('draws a fresh asset id when none is given', () => {
    const doc = twoArtboards();
    const [asset, place] = imagePlacementCommands(doc, payload(10, 10), onA);
    expect(asset.id).toMatch(/^asset_[0-9a-z]+$/);
    expect(place.assetId).toBe(asset.id);
  });
});

describe('placeImageFromPicker', () => {
  it('places the picked image as one undo step and selects it', async () => {
    const store = createEditorStore(twoArtboards());
    const before = store.getState().history;
    expect(await placeImageFromPicker(store, async () => payload(4000, 2000))).toBeNull();

    const state = store.getState();
    expect(state.history.past).toEqual([...before.past, before.present]);
    const doc = state.history.present;
    const [imageId] = state.selection;
    expect(state.selection).toHaveLength(1);
    const node = doc.nodes.get(imageId) as ImageNode;
    expect(node).toMatchObject({ type: 'image', parentId: 'a2', name: 'photo', x: 480, y: 300, width: 960, height: 480 });
    expect(doc.assets?.[node.assetId]).toEqual({ mime: 'image/png', data: PNG_DATA, pixelWidth: 4000, pixelHeight: 2000 });

    expect(store.undo()).toBe(true);
    expect(store.getState().history.present).toBe(before.present);
  });

  it.each([
    ['a core refusal (plain text)', 'PNG か JPEG の画像だけ配置できます', '画像を読み込めませんでした: PNG か JPEG の画像だけ配置できます'],
    ['an error object', new Error('Command image_pick not found'), '画像を読み込めませんでした: Command image_pick not found'],
  ])('answers %s of the pick and changes nothing', async (_name, rejection, text) => {
    const store = createEditorStore(twoArtboards());
    const state = store.getState();
    expect(await placeImageFromPicker(store, () => Promise.reject(rejection))).toBe(text);
    expect(store.getState()).toBe(state);
  });

  it('does nothing when the pick is cancelled', async () => {
    const store = createEditorStore(twoArtboards());
    const state = store.getState();
    expect(await placeImageFromPicker(store, async () => null)).toBeNull();
    expect(store.getState()).toBe(state);
  });

  it('reads the selection after the pick: a node selected on B meanwhile sends the image to B', async () => {
    const store = createEditorStore(twoArtboards());
    store.setActiveLayer('a1');
    const pick = async () => {
      store.setSelection(['rb']);
      store.setActiveLayer('a1');
      return payload(100, 100);
    };
    expect(await placeImageFromPicker(store, pick)).toBeNull();
    const doc = store.getState().history.present;
    const node = doc.nodes.get(store.getState().selection[0]) as ImageNode;
    expect(node).toMatchObject({ parentId: 'b1', x: 350, y: 250 });
  });

  it('answers the no-layer text when every layer of the target artboard is locked or hidden, even with usable layers elsewhere', async () => {
    const store = createEditorStore(twoArtboards({ a1: { locked: true }, a2: { visible: false } }));
    store.selectArtboard('A');
    const state = store.getState();
    expect(await placeImageFromPicker(store, async () => payload(10, 10))).toBe(
      '画像を置けるレイヤーがありません（アートボードのレイヤーがすべてロック中か非表示です）',
    );
    expect(store.getState().history).toBe(state.history);
  });

  it('answers a refused batch with its message and keeps the document', async () => {
    const store = createEditorStore(twoArtboards());
    const history = store.getState().history;
    const refused = { ...payload(10, 10), data: 'data:image/png;base64,AAAA' };
    expect(await placeImageFromPicker(store, async () => refused)).toBe(
      'コマンドの形式が正しくありません: data: data は base64 で指定してください（data: の接頭辞は不要）',
    );
    expect(store.getState().history).toBe(history);
  });

  it('joins a refusal’s message and hint with a dash', async () => {
    const store = createEditorStore(twoArtboards());
    const refusing: EditorStore = {
      ...store,
      execute: () => ({ ok: false, history: store.getState().history, error: { code: 'locked', message: 'M', hint: 'H', commandIndex: 1 } }),
    };
    expect(await placeImageFromPicker(refusing, async () => payload(10, 10))).toBe('M — H');
  });
});
