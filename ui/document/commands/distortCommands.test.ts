import { describe, expect, it } from 'vitest';
import { applyCommands } from '../applyCommands';
import type { Anchor, Document, ImageNode, Node, PathNode, Point } from '../model';
import { PNG_ASSET, artboard, group, image, layer, makeDocument } from '../testFixtures';
import './nodeCommands';
import './distortCommands';

const P = (x: number, y: number): Point => ({ x, y });
const SQUARE = [P(0, 0), P(10, 0), P(10, 10), P(0, 10)];

function square(id: string, parentId: string, anchors: PathNode['contours'][0]['anchors'], extra: Partial<PathNode> = {}): PathNode {
  return {
    id,
    name: `名前${id}`,
    parentId,
    visible: true,
    locked: false,
    type: 'path',
    fill: null,
    stroke: null,
    opacity: 1,
    contours: [{ closed: true, anchors }],
    ...extra,
  };
}

// Image "i" in layer "l1" of artboard "a1" (at 0, 0); path "p" in layer "l2" of artboard "a2" (at 100, 50).
function doc(pathAnchors: Anchor[] = SQUARE.map((p) => ({ ...p })), extra: Node[] = [], pathExtra: Partial<PathNode> = {}): Document {
  return makeDocument(
    [artboard('a1', ['l1']), artboard('a2', ['l2'], { x: 100, y: 50 })],
    [
      layer('l1', 'a1', ['i', 'g', ...extra.map((n) => n.id)]),
      { ...image('i', 'l1', 'asset1'), x: 0, y: 0, width: 40, height: 20 },
      group('g', 'l1', ['j']),
      image('j', 'g', 'asset1'),
      layer('l2', 'a2', ['p']),
      square('p', 'l2', pathAnchors, pathExtra),
      ...extra,
    ],
    { assets: { asset1: PNG_ASSET } },
  );
}

function imageOf(d: Document, id: string): ImageNode {
  return d.nodes.get(id) as ImageNode;
}

describe('distortImage', () => {
  it.each<[string, Point[]]>([
    ['clockwise', [P(1, 1), P(30, 2), P(28, 19), P(2, 18)]],
    ['anticlockwise (mirrored), stored as given', [P(30, 2), P(1, 1), P(2, 18), P(28, 19)]],
  ])('accepts convex corners given %s', (_name, corners) => {
    const result = applyCommands(doc(), [{ type: 'distortImage', id: 'i', corners }]);
    expect(result.ok && imageOf(result.doc, 'i').corners).toEqual(corners);
  });

  it.each<[string, Point[]]>([
    ['a bow-tie', [P(0, 0), P(10, 10), P(10, 0), P(0, 10)]],
    ['a concave quadrilateral', [P(0, 0), P(10, 0), P(3, 3), P(0, 10)]],
    ['three collinear corners', [P(0, 0), P(5, 0), P(10, 0), P(0, 10)]],
  ])('refuses %s', (_name, corners) => {
    const result = applyCommands(doc(), [{ type: 'distortImage', id: 'i', corners }]);
    expect(result).toMatchObject({
      ok: false,
      error: {
        code: 'constraint',
        message: '4 隅がねじれているか、へこんだ四角形になっています',
        hint: 'corners は左上・右上・右下・左下の順で、外側にふくらんだ四角形になるように指定してください',
      },
    });
  });

  it.each<[string, Document, string, string]>([
    ['a node that is not an image', doc(), 'g', '"g" は画像ではありません（group）'],
    ['an unknown id', doc(), 'zz', 'ノード "zz" が見つかりません'],
    ['an image in a locked group', { ...doc(), nodes: doc().nodes.set('g', { ...group('g', 'l1', ['j']), locked: true }) }, 'j', '"j" はロックされています（ロック元: "g"）'],
  ])('refuses %s', (_name, d, id, message) => {
    const result = applyCommands(d, [{ type: 'distortImage', id, corners: SQUARE }]);
    expect(!result.ok && result.error.message).toBe(message);
  });
});

describe('tiltImage', () => {
  it('with all defaults sets the corners of the box, ignoring earlier corners', () => {
    const result = applyCommands(doc(), [
      { type: 'distortImage', id: 'i', corners: [P(1, 1), P(30, 2), P(28, 19), P(2, 18)] },
      { type: 'tiltImage', id: 'i' },
    ]);
    const corners = result.ok ? (imageOf(result.doc, 'i').corners as Point[]) : [];
    [P(0, 0), P(40, 0), P(40, 20), P(0, 20)].forEach((p, i) => {
      expect(corners[i].x).toBeCloseTo(p.x, 9);
      expect(corners[i].y).toBeCloseTo(p.y, 9);
    });
  });

  it('refuses a tilt beyond 80 degrees', () => {
    const result = applyCommands(doc(), [{ type: 'tiltImage', id: 'i', rotateX: 81 }]);
    expect(!result.ok && result.error.code).toBe('invalid_input');
  });
});

describe('fitImageToPath', () => {
  it('orders an anticlockwise square from its bottom-right corner, moves it into the image artboard and deletes the path', () => {
    const anticlockwiseFromBottomRight = [P(10, 10), P(10, 0), P(0, 0), P(0, 10)];
    const result = applyCommands(doc(anticlockwiseFromBottomRight), [{ type: 'fitImageToPath', imageId: 'i', pathId: 'p' }]);
    if (!result.ok) throw new Error(result.error.message);
    expect(imageOf(result.doc, 'i').corners).toEqual([P(100, 50), P(110, 50), P(110, 60), P(100, 60)]);
    expect(result.doc.nodes.get('p')).toBeUndefined();
    expect(result.doc.artboards.a2.children).toEqual(['l2']);
    expect((result.doc.nodes.get('l2') as { children: string[] }).children).toEqual([]);
    expect(result.createdIds).toEqual([]);
  });

  const hint = '閉じた 4 点の直線のパス（ハンドル・角丸なし）を描いて、画像と一緒に指定してください';
  it.each<[string, Document, string, string | undefined]>([
    ['a path with a rounded corner', doc([{ x: 0, y: 0, cornerRadius: 2 }, P(10, 0), P(10, 10), P(0, 10)]), '"名前p" に曲線や角丸があります（曲線に合わせる変形はまだできません）', hint],
    ['a path with a handle', doc([{ x: 0, y: 0, out: P(1, 0) }, P(10, 0), P(10, 10), P(0, 10)]), '"名前p" に曲線や角丸があります（曲線に合わせる変形はまだできません）', hint],
    ['a three-point path', doc([P(0, 0), P(10, 0), P(10, 10)]), '"名前p" は閉じた 4 点のパスではありません', hint],
    ['a twisted path', doc([P(0, 0), P(10, 10), P(10, 0), P(0, 10)]), '4 隅がねじれているか、へこんだ四角形になっています', 'corners は左上・右上・右下・左下の順で、外側にふくらんだ四角形になるように指定してください'],
    ['a locked path (the deletion checks its lock)', doc(undefined, [], { locked: true }), '"p" はロックされています（ロック元: "p"）', 'updateNode で "p" の locked を false にしてから操作してください'],
  ])('refuses %s', (_name, d, message, expectedHint) => {
    const result = applyCommands(d, [{ type: 'fitImageToPath', imageId: 'i', pathId: 'p' }]);
    expect(!result.ok && [result.error.code === 'locked' || result.error.code === 'constraint', result.error.message, result.error.hint]).toEqual([true, message, expectedHint]);
  });

  it('refuses a path id that names something else', () => {
    const result = applyCommands(doc(), [{ type: 'fitImageToPath', imageId: 'i', pathId: 'j' }]);
    expect(!result.ok && [result.error.code, result.error.message]).toEqual(['wrong_type', '"j" はパスではありません（image）']);
  });

  it('refuses an open path', () => {
    const d = doc();
    const p = d.nodes.get('p') as PathNode;
    const open = { ...d, nodes: d.nodes.set('p', { ...p, contours: [{ ...p.contours[0], closed: false }] }) };
    const result = applyCommands(open, [{ type: 'fitImageToPath', imageId: 'i', pathId: 'p' }]);
    expect(!result.ok && result.error.message).toBe('"名前p" は閉じた 4 点のパスではありません');
  });
});

describe('resetDistort', () => {
  const distorted = (): Document => {
    const result = applyCommands(doc(), [
      { type: 'distortImage', id: 'i', corners: SQUARE },
      { type: 'distortImage', id: 'j', corners: SQUARE },
    ]);
    if (!result.ok) throw new Error(result.error.message);
    return result.doc;
  };

  it('clears every listed image in one step', () => {
    const result = applyCommands(distorted(), [{ type: 'resetDistort', ids: ['i', 'j'] }]);
    expect(result.ok && ['i', 'j'].map((id) => 'corners' in imageOf(result.doc, id))).toEqual([false, false]);
  });

  it('drops an image whose group is listed, then refuses the group', () => {
    const result = applyCommands(distorted(), [{ type: 'resetDistort', ids: ['j', 'g'] }]);
    expect(!result.ok && [result.error.code, result.error.message]).toEqual(['wrong_type', '"g" は画像ではありません（group）']);
  });
});
