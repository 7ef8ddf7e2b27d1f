import { describe, expect, it } from 'vitest';
import { applyCommands } from '../applyCommands';
import type { Document, ImageNode, Node, PathNode, RectNode, TextNode } from '../model';
import { artboard, group, image, layer, makeDocument, PNG_ASSET, rect, text } from '../testFixtures';
import { applied, refusal, twoBoards } from './commandTestKit';

const box = (doc: Document, id: string) => {
  const { x, y, width, height } = doc.nodes.get(id) as RectNode;
  return { x, y, width, height };
};

// Rects "a" (0, 0, 10 × 10), "b" (50, 20, 20 × 10) and "c" (100, 40, 10 × 30) on a 1000 × 1000 board at (0, 0),
// and rect "far" on a second board at (2000, 0).
const spread = () =>
  makeDocument(
    [artboard('a1', ['l1'], { width: 1000, height: 1000 }), artboard('a2', ['l2'], { x: 2000 })],
    [
      layer('l1', 'a1', ['a', 'b', 'c', 'e']),
      layer('l2', 'a2', ['far']),
      rect('a', 'l1'),
      rect('b', 'l1', { x: 50, y: 20, width: 20 }),
      rect('c', 'l1', { x: 100, y: 40, height: 30 }),
      group('e', 'l1'),
      rect('far', 'l2', { x: 10, y: 10 }),
    ],
  );

describe('translateNodes', () => {
  it('moves everything inside a group, its locked children too', () => {
    const doc = makeDocument(
      [artboard('a1', ['l1'])],
      [layer('l1', 'a1', ['g']), group('g', 'l1', ['r', 't']), rect('r', 'g', { locked: true }), text('t', 'g', { sizing: 'fixed', x: 3 })],
    );
    const next = applied(doc, [{ type: 'translateNodes', ids: ['g'], dx: 5, dy: -2 }]);
    expect(box(next, 'r')).toMatchObject({ x: 5, y: -2 });
    expect((next.nodes.get('t') as TextNode).x).toBe(8);
  });

  it('answers the very document for an empty group', () => {
    const doc = spread();
    const result = applyCommands(doc, [{ type: 'translateNodes', ids: ['e'], dx: 5, dy: 5 }]);
    expect(result.ok && result.doc).toBe(doc);
  });

  it('moves a distorted image’s box and corners together', () => {
    const corners = [{ x: 0, y: 0 }, { x: 4, y: 1 }, { x: 4, y: 4 }, { x: 0, y: 3 }];
    const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['im']), { ...image('im', 'l1', 'as'), corners }], { assets: { as: PNG_ASSET } });
    const moved = applied(doc, [{ type: 'translateNodes', ids: ['im'], dx: 10, dy: 0 }]).nodes.get('im') as ImageNode;
    expect(moved.x).toBe(10);
    expect(moved.corners).toEqual(corners.map((p) => ({ x: p.x + 10, y: p.y })));
  });

  it('refuses a listed node below a locked group', () => {
    const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['g']), group('g', 'l1', ['r'], { locked: true }), rect('r', 'g')]);
    expect(refusal(doc, { type: 'translateNodes', ids: ['r'], dx: 1, dy: 1 })).toMatchObject({ code: 'locked', message: '"r" はロックされています（ロック元: "g"）' });
  });
});

describe('alignNodes', () => {
  const align = (ids: string[], mode: string, relativeTo?: string) => ({ type: 'alignNodes', ids, mode, ...(relativeTo ? { relativeTo } : {}) });

  it.each<[string, string[], string, string | undefined, Record<string, { x: number; y: number }>]>([
    ['one shape to its artboard’s left edge', ['b'], 'left', undefined, { b: { x: 0, y: 20 } }],
    ['one shape to the right edge of its own artboard', ['far'], 'right', undefined, { far: { x: 90, y: 10 } }],
    ['shapes on the leftmost', ['b', 'c'], 'left', undefined, { b: { x: 50, y: 20 }, c: { x: 50, y: 40 } }],
    ['shapes on the common centre', ['a', 'c'], 'centerV', undefined, { a: { x: 0, y: 30 }, c: { x: 100, y: 20 } }],
    ['shapes on the bottom of the selection', ['a', 'b'], 'bottom', undefined, { a: { x: 0, y: 20 }, b: { x: 50, y: 20 } }],
    ['each shape on its artboard', ['a', 'b'], 'centerH', 'artboard', { a: { x: 495, y: 0 }, b: { x: 490, y: 20 } }],
    ['three shapes with equal gaps', ['c', 'a', 'b'], 'distH', undefined, { a: { x: 0, y: 0 }, b: { x: 45, y: 20 }, c: { x: 100, y: 40 } }],
    ['two shapes over the first one’s artboard', ['a', 'b'], 'distV', 'artboard', { a: { x: 0, y: 0 }, b: { x: 50, y: 990 } }],
  ])('aligns %s', (_label, ids, mode, relativeTo, expected) => {
    const next = applied(spread(), [align(ids, mode, relativeTo)]);
    for (const [id, place] of Object.entries(expected)) expect(box(next, id)).toMatchObject(place);
  });

  it('aligns across artboards in world coordinates', () => {
    const next = applied(spread(), [align(['a', 'far'], 'right')]);
    expect(box(next, 'a').x).toBe(2010);
  });

  it('ignores empty groups and keeps the records of entries that do not move', () => {
    const doc = spread();
    const next = applied(doc, [align(['a', 'e', 'c'], 'top')]);
    expect(next.nodes.get('a')).toBe(doc.nodes.get('a'));
    expect(box(next, 'c').y).toBe(0);
  });

  it.each<[string, unknown, object]>([
    ['only empty groups', align(['e'], 'left'), { code: 'constraint', message: '整列できる図形がありません（空のグループ・レイヤーのみ）' }],
    [
      'distributing two with the default reference',
      align(['a', 'b'], 'distH'),
      { code: 'constraint', message: '選択範囲基準の distH には 3 つ以上の図形が必要です', hint: 'アートボードに対して揃えるなら relativeTo: "artboard" を指定してください' },
    ],
    ['aligning one to the selection', align(['a', 'e'], 'top', 'selection'), { code: 'constraint', message: '選択範囲基準の top には 2 つ以上の図形が必要です', hint: 'アートボードに対して揃えるなら relativeTo: "artboard" を指定してください' }],
    ['distributing one', align(['a'], 'distV'), { code: 'constraint', message: '分布には 2 つ以上の図形が必要です' }],
  ])('refuses %s', (_label, command, error) => {
    expect(refusal(spread(), command)).toEqual(error);
  });
});

describe('rotateNodes', () => {
  const pair = () =>
    makeDocument(
      [artboard('a1', ['l1'])],
      [
        layer('l1', 'a1', ['a', 'b', 'p']),
        rect('a', 'l1'),
        rect('b', 'l1', { x: 30 }),
        { id: 'p', name: 'p', parentId: 'l1', visible: true, locked: false, fill: null, stroke: null, opacity: 1, type: 'path', contours: [{ closed: false, anchors: [{ x: 0, y: 0, out: { x: 10, y: 0 } }, { x: 0, y: 10 }] }] } as Node,
      ],
    );

  it('turns about the centre of the common box by default, and about each centre with "each"', () => {
    // The common box of "a" and "b" is (0, 0)–(40, 10); "a"'s centre (5, 5) turns about (20, 5) to (20, -10).
    const common = box(applied(pair(), [{ type: 'rotateNodes', ids: ['a', 'b'], angle: 90 }]), 'a');
    expect(common.x).toBeCloseTo(15, 9);
    expect(common.y).toBeCloseTo(-15, 9);
    const each = applied(pair(), [{ type: 'rotateNodes', ids: ['a', 'b'], angle: 90, pivot: 'each' }]);
    expect(box(each, 'a')).toEqual({ x: 0, y: 0, width: 10, height: 10 });
    expect((each.nodes.get('a') as RectNode).rotation).toBe(90);
  });

  it('turns a path’s anchors and handles and gives it no rotation', () => {
    const path = applied(pair(), [{ type: 'rotateNodes', ids: ['p'], angle: 90 }]).nodes.get('p') as PathNode;
    expect(Object.hasOwn(path, 'rotation')).toBe(false);
    expect(path.contours[0].anchors[0].out?.x).toBeCloseTo(0, 9);
    expect(path.contours[0].anchors[0].out?.y).toBeCloseTo(10, 9);
  });

  it('normalises the rotation and turns shapes on other artboards about the same world point', () => {
    const doc = spread();
    const next = applied(doc, [{ type: 'rotateNodes', ids: ['a', 'far'], angle: -90 }]);
    expect((next.nodes.get('a') as RectNode).rotation).toBe(270);
    // Both centres turn about the same world point, so their world distance stays.
    const worldCentre = (d: Document, id: string, originX: number) => ({ x: box(d, id).x + 5 + originX, y: box(d, id).y + 5 });
    const before = [worldCentre(doc, 'a', 0), worldCentre(doc, 'far', 2000)];
    const after = [worldCentre(next, 'a', 0), worldCentre(next, 'far', 2000)];
    expect(Math.hypot(after[1].x - after[0].x, after[1].y - after[0].y)).toBeCloseTo(Math.hypot(before[1].x - before[0].x, before[1].y - before[0].y), 9);
  });

  it('answers the very document when nothing has bounds', () => {
    const doc = spread();
    const result = applyCommands(doc, [{ type: 'rotateNodes', ids: ['e'], angle: 30 }]);
    expect(result.ok && result.doc).toBe(doc);
  });
});

describe('resizeNodes', () => {
  const resize = (extra: Record<string, unknown>) => ({ type: 'resizeNodes', ids: ['a', 'b'], ...extra });
  // "a" and "b" span (0, 0)–(70, 30): 70 wide, 30 high.

  it.each<[string, Record<string, unknown>, { x: number; y: number; width: number; height: number }]>([
    ['width about the left edge', { width: 140 }, { x: 100, y: 20, width: 40, height: 10 }],
    ['width keeping the aspect', { width: 140, keepAspect: true }, { x: 100, y: 40, width: 40, height: 20 }],
    ['height keeping the aspect', { height: 60, keepAspect: true }, { x: 100, y: 40, width: 40, height: 20 }],
    ['both sizes about the bottom right', { width: 35, height: 60, origin: 'bottomRight' }, { x: 60, y: 10, width: 10, height: 20 }],
  ])('scales by %s', (_label, extra, expected) => {
    expect(box(applied(spread(), [resize(extra)]), 'b')).toEqual(expected);
  });

  it('turns an autoWidth text into autoHeight and keeps its font size', () => {
    const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['t']), text('t', 'l1', { width: 16, height: 24 })]);
    const next = applied(doc, [{ type: 'resizeNodes', ids: ['t'], width: 40 }]).nodes.get('t') as TextNode;
    expect(next).toMatchObject({ sizing: 'autoHeight', width: 40, fontSize: 16 });
  });

  it.each<[string, Document, Record<string, unknown>, object]>([
    ['nothing with bounds', spread(), { ids: ['e'], width: 5 }, { code: 'constraint', message: '拡大縮小できる図形がありません' }],
    ['no size', spread(), { ids: ['a'] }, { code: 'invalid_input', message: 'width か height の少なくとも一方を指定してください' }],
    ['both sizes with keepAspect', spread(), { ids: ['a'], width: 5, height: 5, keepAspect: true }, { code: 'invalid_input', message: 'keepAspect: true のときは width か height の片方だけを指定してください' }],
    [
      'a horizontal line in height',
      makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['p']), { id: 'p', name: 'p', parentId: 'l1', visible: true, locked: false, fill: null, stroke: null, opacity: 1, type: 'path', contours: [{ closed: false, anchors: [{ x: 0, y: 5 }, { x: 10, y: 5 }] }] } as Node]),
      { ids: ['p'], height: 10 },
      { code: 'constraint', message: '高さ が 0 の図形（直線など）はその方向に拡大できません' },
    ],
  ])('refuses %s', (_label, doc, fields, error) => {
    expect(refusal(doc, { type: 'resizeNodes', ...fields })).toEqual(error);
  });
});
