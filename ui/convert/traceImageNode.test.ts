import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Anchor, Document, GroupNode, ImageNode, Node, PathNode, Point } from '../document/model';
import { artboard, image, layer, makeDocument, rect, PNG_ASSET } from '../document/testFixtures';
import { createEditorStore, type EditorStore } from '../editor/editorStore';
import { setTransportForTests } from '../shell/bridge';
import { TraceError, traceErrorText } from './stepErrors';
import { roundTo3 } from './traceCommands';
import { traceImageNode } from './traceImageNode';
import { DEFAULT_FILTER_SPECKLE, TRACE_PRESETS, type TraceResult, type TracedShape } from './traceOptions';
import { gate, installStubBridge, type StubBridge } from './testBridge';

let bridge: StubBridge;

beforeEach(() => {
  bridge = installStubBridge();
});

afterEach(() => setTransportForTests(null));

const FEW = { ...TRACE_PRESETS.few.options, filterSpeckle: DEFAULT_FILTER_SPECKLE };

// Layer "l1" holds rect "r0", image "im1" (10, 20, 40 × 20) and rect "r9"; "im2" has no asset,
// nor has "im3", whose asset id is a property every object inherits.
function board(imageChanges: Partial<ImageNode> = {}, layerChanges: Partial<Node> = {}): Document {
  const nodes: Node[] = [
    { ...layer('l1', 'a1', ['r0', 'im1', 'r9', 'im2', 'im3']), ...layerChanges } as Node,
    rect('r0', 'l1'),
    { ...image('im1', 'l1', 'as1'), x: 10, y: 20, width: 40, height: 20, name: '写真', ...imageChanges },
    rect('r9', 'l1'),
    image('im2', 'l1', 'gone'),
    image('im3', 'l1', 'constructor'),
  ];
  return makeDocument([artboard('a1', ['l1'], { width: 200, height: 200 })], nodes, { assets: { as1: PNG_ASSET } });
}

function answerTrace(result: TraceResult | Promise<TraceResult>): void {
  bridge.answer = async (cmd) => {
    if (cmd !== 'trace_image') throw `unexpected ${cmd}`;
    return result;
  };
}

function shape(color: string, contours: Anchor[][] = [[{ x: 0, y: 0 }, { x: 1, y: 0 }, { x: 0, y: 1 }]]): TracedShape {
  return { color, contours };
}

function present(store: EditorStore): Document {
  return store.getState().history.present;
}

function node<T extends Node = Node>(store: EditorStore, id: string): T {
  return present(store).nodes.get(id) as T;
}

describe('traceImageNode', () => {
  it('sends the image data, puts grouped paths directly above the image and hides it, in one undo step', async () => {
    const before = board();
    const store = createEditorStore(before);
    answerTrace({
      width: 4,
      height: 2,
      shapes: [
        shape('#FF0000', [[{ x: 0, y: 0, out: { x: 1, y: 0 } }, { x: 4, y: 0 }, { x: 4, y: 2, in: { x: 0, y: -1 } }]]),
        shape('#00FF00'),
        shape('#FF0000'),
      ],
    });
    const outcome = await traceImageNode(store, 'im1', FEW);

    expect(bridge.calls).toEqual([{ cmd: 'trace_image', args: { data: PNG_ASSET.data, options: { mode: 'color', colorPrecision: 4, layerDifference: 48, filterSpeckle: 4 } } }]);
    expect(outcome).toEqual({ groupId: expect.stringMatching(/^trace_[0-9a-z]{1,6}_group$/), pathCount: 3, colors: ['#FF0000', '#00FF00'] });
    const base = outcome.groupId.replace(/_group$/, '');
    const layerChildren = (node(store, 'l1') as GroupNode).children;
    expect(layerChildren).toEqual(['r0', 'im1', outcome.groupId, 'r9', 'im2', 'im3']);
    const group = node<GroupNode>(store, outcome.groupId);
    expect(group.name).toBe('写真 のトレース');
    expect(group.children).toEqual([`${base}_p0`, `${base}_p1`, `${base}_p2`]);
    expect(node<PathNode>(store, `${base}_p0`)).toMatchObject({
      type: 'path',
      name: 'トレース #FF0000',
      fill: '#FF0000',
      stroke: null,
      contours: [{ closed: true, anchors: [{ x: 10, y: 20, out: { x: 10, y: 0 } }, { x: 50, y: 20 }, { x: 50, y: 40, in: { x: 0, y: -10 } }] }],
    });
    expect(node(store, 'im1')).toMatchObject({ type: 'image', visible: false });
    expect(store.getState().selection).toEqual([outcome.groupId]);

    expect(store.getState().history.past).toEqual([before]);
    store.undo();
    expect(present(store)).toBe(before);
  });

  it('offers the three presets in order with their options', () => {
    expect(Object.entries(TRACE_PRESETS).map(([key, preset]) => [key, preset.label, preset.options])).toEqual([
      ['bw', '白黒', { mode: 'bw' }],
      ['few', '少ない色', { mode: 'color', colorPrecision: 4, layerDifference: 48 }],
      ['many', '多い色', { mode: 'color', colorPrecision: 6, layerDifference: 16 }],
    ]);
  });

  it.each([
    [3000, 'are all inserted', null],
    [3001, 'are refused with the count', new TraceError('パスが 3001 個になり、多すぎます（3000 個まで）', '色を少なく（少ない色・白黒）するか、ノイズ除去を大きくしてください')],
    [0, 'are refused as nothing found', new TraceError('トレースできる形が見つかりませんでした', '白黒なら明暗の差がある画像か、カラーにして試してください')],
  ])('%i traced shapes %s', async (count, _outcome, refusal) => {
    const before = board();
    const store = createEditorStore(before);
    answerTrace({ width: 10, height: 10, shapes: Array.from({ length: count }, () => shape('#000000')) });
    const outcome = await traceImageNode(store, 'im1', FEW).catch((e: unknown) => e);
    if (refusal === null) {
      expect(outcome).toMatchObject({ pathCount: count });
      expect(node<GroupNode>(store, (outcome as { groupId: string }).groupId).children).toHaveLength(count);
    } else {
      expect(outcome).toBeInstanceOf(TraceError);
      expect(outcome).toMatchObject({ message: refusal.message, hint: refusal.hint });
      expect(traceErrorText(outcome)).toBe(`${refusal.message} — ${refusal.hint}`);
      expect(present(store)).toBe(before);
    }
  });

  it('turns the paths with an image rotated by 90 degrees about its centre, handles included', async () => {
    const store = createEditorStore(board({ rotation: 90 }));
    answerTrace({ width: 4, height: 2, shapes: [shape('#000000', [[{ x: 0, y: 0, out: { x: 1, y: 0 } }, { x: 4, y: 0 }, { x: 4, y: 2, in: { x: 0, y: -1 } }]])] });
    const { groupId } = await traceImageNode(store, 'im1', FEW);
    const [pathId] = node<GroupNode>(store, groupId).children;
    // The image's box (10, 20)–(50, 40) turns clockwise about (30, 30).
    expect(node<PathNode>(store, pathId).contours[0].anchors).toEqual([
      { x: 40, y: 10, out: { x: 0, y: 10 } },
      { x: 40, y: 50 },
      { x: 20, y: 50, in: { x: 10, y: 0 } },
    ]);
  });

  it('maps a distorted image through its perspective, handles included', async () => {
    const corners = [{ x: 0, y: 0 }, { x: 100, y: 10 }, { x: 90, y: 80 }, { x: -10, y: 60 }];
    const store = createEditorStore(board({ corners }));
    answerTrace({
      width: 4,
      height: 2,
      shapes: [shape('#000000', [[{ x: 0, y: 0 }, { x: 4, y: 0 }, { x: 2, y: 1, in: { x: -2, y: -1 }, out: { x: 2, y: 1 } }, { x: 4, y: 2 }, { x: 0, y: 2 }]])],
    });
    const { groupId } = await traceImageNode(store, 'im1', FEW);
    const [pathId] = node<GroupNode>(store, groupId).children;
    const [tl, tr, centre, br, bl] = node<PathNode>(store, pathId).contours[0].anchors;
    // The raster's corners land on the image's corners.
    expect([tl, tr, br, bl]).toEqual(corners);
    // A perspective keeps incidence: the raster's centre lands where the quad's diagonals cross,
    // and the handles towards two corners end on those corners.
    const crossing = diagonalsCrossing(corners);
    expect(centre.x).toBeCloseTo(crossing.x, 3);
    expect(centre.y).toBeCloseTo(crossing.y, 3);
    expect(centre.in).toEqual({ x: roundTo3(0 - crossing.x), y: roundTo3(0 - crossing.y) });
    expect(centre.out).toEqual({ x: roundTo3(90 - crossing.x), y: roundTo3(80 - crossing.y) });
  });

  it('keeps an edit made while the core worked and builds on it', async () => {
    const held = gate();
    const store = createEditorStore(board());
    answerTrace(held.wait.then(() => ({ width: 4, height: 2, shapes: [shape('#000000')] })));
    const pending = traceImageNode(store, 'im1', FEW);
    store.execute([{ type: 'createShape', parentId: 'l1', id: 'r5', index: 0, shape: { type: 'rect', x: 0, y: 0, width: 5, height: 5 } }]);
    held.release();
    const { groupId } = await pending;

    expect((node(store, 'l1') as GroupNode).children).toEqual(['r5', 'r0', 'im1', groupId, 'r9', 'im2', 'im3']);
    expect(store.getState().history.past).toHaveLength(2);
  });

  it.each([
    ['a rectangle', 'r0', board(), new TraceError('"r0" は画像ではありません', 'get_document で画像の id を確認してください')],
    ['a missing node', 'nope', board(), new TraceError('"nope" は画像ではありません', 'get_document で画像の id を確認してください')],
    ['an image without its data', 'im2', board(), new TraceError('画像 "im2" のデータがありません')],
    ['an image whose asset id is an inherited property', 'im3', board(), new TraceError('画像 "im3" のデータがありません')],
    ['an image in a locked layer', 'im1', board({}, { locked: true }), new TraceError('"l1" はロックされています（ロック元: "l1"）', 'updateNode で "l1" の locked を false にしてから操作してください')],
  ])('refuses %s and changes nothing', async (_label, id, doc, expected) => {
    const store = createEditorStore(doc);
    answerTrace({ width: 4, height: 2, shapes: [shape('#000000')] });
    const error = await traceImageNode(store, id, FEW).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(TraceError);
    expect({ message: (error as TraceError).message, hint: (error as TraceError).hint }).toEqual({ message: expected.message, hint: expected.hint });
    expect(present(store)).toBe(doc);
  });

  it('refuses an image deleted while the core worked, without a hint', async () => {
    const held = gate();
    const store = createEditorStore(board());
    answerTrace(held.wait.then(() => ({ width: 4, height: 2, shapes: [shape('#000000')] })));
    const pending = traceImageNode(store, 'im1', FEW).catch((e: unknown) => e);
    store.execute([{ type: 'deleteNodes', ids: ['im1'] }]);
    held.release();
    const error = await pending;
    expect(error).toBeInstanceOf(TraceError);
    expect(traceErrorText(error)).toBe('"im1" は画像ではありません');
  });

  it('passes the core’s refusal on, shown after the action’s prefix', async () => {
    const before = board();
    const store = createEditorStore(before);
    bridge.answer = async () => {
      throw 'unable to find unused color in image to use as key';
    };
    const error = await traceImageNode(store, 'im1', FEW).catch((e: unknown) => e);
    expect(error).toBe('unable to find unused color in image to use as key');
    expect(traceErrorText(error)).toBe('トレースできませんでした: unable to find unused color in image to use as key');
    expect(present(store)).toBe(before);
  });
});

describe('roundTo3', () => {
  it.each([
    [1.23449, 1.234],
    [0.0025, 0.003],
    [-0.0025, -0.002],
    [-0.0004, 0],
  ])('rounds %d to %d', (value, expected) => {
    expect(Object.is(roundTo3(value), expected)).toBe(true);
  });
});

// Where the segments TL–BR and TR–BL of a quadrilateral cross.
function diagonalsCrossing([tl, tr, br, bl]: Point[]): Point {
  const d1 = { x: br.x - tl.x, y: br.y - tl.y };
  const d2 = { x: bl.x - tr.x, y: bl.y - tr.y };
  const den = d1.x * d2.y - d1.y * d2.x;
  const s = ((tr.x - tl.x) * d2.y - (tr.y - tl.y) * d2.x) / den;
  return { x: tl.x + s * d1.x, y: tl.y + s * d1.y };
}
