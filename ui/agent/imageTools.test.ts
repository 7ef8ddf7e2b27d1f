import { describe, expect, it, vi } from 'vitest';
import type { ImageNode } from '../document/model';
import type { ImagePayload } from '../editor/imageApi';
import { callTool } from './dispatchTool';
import { fakeContext, resultValue, testDocument, testStore } from './testToolContext';
import type { TraceResult } from '../convert';
import type { McpToolContext } from './toolContext';

const PNG = 'iVBORw0KGgo=';
const payload: ImagePayload = { mime: 'image/png', data: PNG, pixelWidth: 400, pixelHeight: 200, fileName: 'photo.PNG' };
const ASSET = { type: 'addImageAsset', id: 'asset_a', mime: 'image/png', data: PNG, pixelWidth: 400, pixelHeight: 200 };
const IMAGE = { type: 'placeImage', parentId: 'layer_1', assetId: 'asset_a', id: 'img', x: 10, y: 20, width: 100, name: '写真' };

function run(name: string, args: unknown, store = testStore(), overrides: Partial<McpToolContext> = {}) {
  return callTool(name, args, fakeContext(store, overrides));
}

describe('place_image', () => {
  it.each([
    ['no size: fitted into half the artboard and centred', {}, { x: 50, y: 25, width: 100, height: 50 }],
    ['only a width: the aspect ratio kept', { width: 100 }, { x: 50, y: 25, width: 100, height: 50 }],
    ['only a height', { height: 10, x: 1, y: 2 }, { x: 1, y: 2, width: 20, height: 10 }],
    ['both sizes', { width: 30, height: 30 }, { x: 50, y: 25, width: 30, height: 30 }],
  ])('places an image with %s', async (_, extra, frame) => {
    const store = testStore();
    const readImage = vi.fn(async () => payload);
    const result = await run('place_image', { path: '/home/u/Pictures/photo.PNG', ...extra }, store, { readImage });
    expect(readImage).toHaveBeenCalledWith('/home/u/Pictures/photo.PNG');
    const value = resultValue(result) as { imageId: string; assetId: string };
    expect(value).toEqual({ ok: true, imageId: 'image_1', assetId: expect.stringMatching(/^asset_/), pixelSize: { width: 400, height: 200 }, ...frame });
    const state = store.getState();
    expect(state.selection).toEqual(['image_1']);
    expect(state.history.past).toHaveLength(1);
    expect(state.history.present.nodes.get('image_1')).toMatchObject({ name: 'photo', assetId: value.assetId });
  });

  it('names the image and puts it into the given group', async () => {
    const store = testStore(testDocument(200, 100, [{ type: 'createShape', parentId: 'layer_1', id: 'r', shape: { type: 'rect', x: 0, y: 0, width: 5, height: 5 } }, { type: 'group', ids: ['r'], id: 'g' }]));
    await run('place_image', { path: '/p.png', parentId: 'g', name: '地図' }, store, { readImage: async () => payload });
    expect(store.getState().history.present.nodes.get('image_1')).toMatchObject({ parentId: 'g', name: '地図' });
  });

  it.each([
    ['a parent that is a shape', { path: '/p.png', parentId: 'r' }, { error: '"r" はレイヤーかグループではありません', hint: 'get_document で置き先のレイヤーの id を確認してください' }],
    ['a missing parent', { path: '/p.png', parentId: 'nope' }, { error: '"nope" はレイヤーかグループではありません', hint: 'get_document で置き先のレイヤーの id を確認してください' }],
    [
      'a name of 1,001 characters',
      { path: '/p.png', name: `${'写'.repeat(999)}😀😀` },
      { error: 'name が長すぎます（1001 文字。1,000 文字まで）', hint: '名前と ID は 1,000 文字まで、文字と注記は 1 MiB までにしてください' },
    ],
  ])('refuses %s without reading the file', async (_, args, expected) => {
    const readImage = vi.fn(async () => payload);
    const store = testStore(testDocument(200, 100, [{ type: 'createShape', parentId: 'layer_1', id: 'r', shape: { type: 'rect', x: 0, y: 0, width: 5, height: 5 } }]));
    expect(resultValue(await run('place_image', args, store, { readImage }))).toEqual(expected);
    expect(readImage).not.toHaveBeenCalled();
  });

  it('answers the core refusal of the path after its prefix and refuses when no layer can take the image', async () => {
    const refused = await run('place_image', { path: '/etc/passwd' }, testStore(), {
      readImage: async () => {
        throw '読めるのは次のフォルダの中だけです: /home/u/Pictures';
      },
    });
    expect(resultValue(refused)).toEqual({ error: '画像を読めませんでした: 読めるのは次のフォルダの中だけです: /home/u/Pictures' });

    const locked = testStore(testDocument(200, 100, [{ type: 'updateNode', id: 'layer_1', props: { locked: true } }]));
    expect(resultValue(await run('place_image', { path: '/p.png' }, locked))).toEqual({ error: '画像を置けるレイヤーがありません', hint: 'parentId を指定してください' });
  });

  it('reports a refused batch with the note and changes nothing', async () => {
    const store = testStore(testDocument(200, 100, [{ type: 'createShape', parentId: 'layer_1', id: 'r', shape: { type: 'rect', x: 0, y: 0, width: 5, height: 5 } }, { type: 'group', ids: ['r'], id: 'g' }, { type: 'updateNode', id: 'g', props: { locked: true } }]));
    const before = store.getState().history;
    const result = await run('place_image', { path: '/p.png', parentId: 'g' }, store, { readImage: async () => payload });
    expect(resultValue(result)).toMatchObject({ ok: false, code: 'locked', commandIndex: 1, note: '何も変更されていません' });
    expect(store.getState().history).toBe(before);
  });
});

describe('trace_image', () => {
  const doc = testDocument(200, 100, [ASSET, IMAGE]);
  const traced: TraceResult = {
    width: 10,
    height: 5,
    shapes: [
      { color: '#FF0000', contours: [[{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 5 }]] },
      { color: '#00FF00', contours: [[{ x: 1, y: 1 }, { x: 2, y: 1 }, { x: 2, y: 2 }]] },
      { color: '#FF0000', contours: [[{ x: 3, y: 3 }, { x: 4, y: 3 }, { x: 4, y: 4 }]] },
    ],
  };

  it.each([
    [{}, { mode: 'color', colorPrecision: 4, layerDifference: 48 }],
    [{ preset: 'bw', colorPrecision: 2 }, { mode: 'bw', colorPrecision: 2 }],
    [{ preset: 'many', filterSpeckle: 0, cornerThreshold: 90, layerDifference: 3 }, { mode: 'color', colorPrecision: 6, layerDifference: 3, filterSpeckle: 0, cornerThreshold: 90 }],
  ])('sends the preset overlaid by the fine settings: %j', async (extra, options) => {
    const traceImage = vi.fn(async () => traced);
    await run('trace_image', { imageId: 'img', ...extra }, testStore(doc), { traceImage });
    expect(traceImage).toHaveBeenCalledWith(PNG, options);
  });

  it('groups the paths above the hidden image, selects the group and undoes as one step', async () => {
    const store = testStore(doc);
    const result = resultValue(await run('trace_image', { imageId: 'img' }, store, { traceImage: async () => traced })) as { groupId: string };
    expect(result).toEqual({ ok: true, groupId: expect.stringMatching(/^trace_.*_group$/), pathCount: 3, colors: ['#FF0000', '#00FF00'], hiddenImageId: 'img' });
    const after = store.getState();
    expect(after.selection).toEqual([result.groupId]);
    expect(after.history.present.nodes.get('img')).toMatchObject({ visible: false });
    expect(after.history.present.nodes.get('layer_1')).toMatchObject({ children: ['img', result.groupId] });
    store.undo();
    expect(store.getState().history.present).toBe(doc);
  });

  it.each([
    ['a node that is no image', { imageId: 'layer_1' }, async () => traced, { error: '"layer_1" は画像ではありません', hint: 'get_document で画像の id を確認してください' }],
    ['an empty trace', { imageId: 'img' }, async () => ({ width: 1, height: 1, shapes: [] }), { error: 'トレースできる形が見つかりませんでした', hint: '白黒なら明暗の差がある画像か、カラーにして試してください' }],
    [
      'more than 3000 paths',
      { imageId: 'img' },
      async () => ({ width: 1, height: 1, shapes: Array.from({ length: 3001 }, () => traced.shapes[0]) }),
      { error: 'パスが 3001 個になり、多すぎます（3000 個まで）', hint: '色を少なく（少ない色・白黒）するか、ノイズ除去を大きくしてください' },
    ],
    ['a core failure', { imageId: 'img' }, async () => Promise.reject('画像のデータが正しくありません: bad'), { error: 'トレースできませんでした: 画像のデータが正しくありません: bad' }],
  ])('refuses %s and changes nothing', async (_, args, traceImage, expected) => {
    const store = testStore(doc);
    const result = await run('trace_image', args, store, { traceImage: traceImage as McpToolContext['traceImage'] });
    expect(resultValue(result)).toEqual(expected);
    expect(store.getState().history.present).toBe(doc);
  });
});

describe('remove_background', () => {
  const distorted = testDocument(200, 100, [ASSET, IMAGE, { type: 'distortImage', id: 'img', corners: [{ x: 10, y: 20 }, { x: 110, y: 25 }, { x: 105, y: 70 }, { x: 12, y: 68 }] }]);

  it('places the cleared copy over the hidden source, distorted the same, and warns on a tiny subject', async () => {
    const store = testStore(distorted);
    const result = await run('remove_background', { imageId: 'img' }, store, {
      removeBackground: async () => ({ data: PNG, width: 400, height: 200, coverage: 0.01234 }),
    });
    const value = resultValue(result) as { imageId: string };
    expect(value).toEqual({
      ok: true,
      imageId: expect.stringMatching(/^image_/),
      coverage: 0.012,
      warning: '主役がほとんど残りませんでした。元に戻して別の画像で試してください',
      hiddenImageId: 'img',
    });
    const doc = store.getState().history.present;
    expect(doc.nodes.get(value.imageId)).toMatchObject({ name: '写真（背景なし）', corners: (distorted.nodes.get('img') as ImageNode).corners });
    expect(doc.nodes.get('img')).toMatchObject({ visible: false });
    expect(store.getState().selection).toEqual([value.imageId]);
  });

  it('answers the platform refusal after its prefix', async () => {
    const result = await run('remove_background', { imageId: 'img' }, testStore(distorted), {
      removeBackground: async () => Promise.reject('背景の除去は macOS でだけ使えます'),
    });
    expect(resultValue(result)).toEqual({ error: '背景を消せませんでした: 背景の除去は macOS でだけ使えます' });
  });
});
