import paper from 'paper';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Anchor, Contour, Document, Node, PathNode, TextNode } from '../document/model';
import { artboard, group, layer, makeDocument, rect, text } from '../document/testFixtures';
import { createEditorStore, type EditorStore } from '../editor/editorStore';
import { setTransportForTests, type Transport } from '../shell/bridge';
import { textNodeSvg } from './documentToSvg';
import { OutlineError, newOutlineBaseId, outlineErrorText, outlineSelectedTexts, type OutlinedGlyph } from './outlineTexts';

const NO_GLYPH = '文字の形を取り出せませんでした（空白だけか、フォントが見つかりません）';

function square(x: number, y: number, size: number): Anchor[] {
  return [{ x, y }, { x: x + size, y }, { x: x + size, y: y + size }, { x, y: y + size }];
}

// The core's answer, imitated: one square glyph per visible character of the SVG's text.
function glyphsOf(svg: string): OutlinedGlyph[] {
  const content = [...svg.matchAll(/<tspan[^>]*>([^<]*)<\/tspan>/g)].map((m) => m[1]).join('');
  return Array.from(content.replace(/\s/g, '')).map((ch, i) => ({ text: ch, contours: [square(i * 10, 0, 8)] }));
}

interface StubCall {
  cmd: string;
  args: Record<string, unknown>;
}

let calls: StubCall[];
let answer: (svg: string) => Promise<OutlinedGlyph[]>;

beforeEach(() => {
  calls = [];
  answer = async (svg) => {
    const glyphs = glyphsOf(svg);
    if (glyphs.length === 0) throw NO_GLYPH;
    return glyphs;
  };
  const transport: Transport = {
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      if (cmd !== 'outline_text') throw `unexpected command ${cmd}`;
      return answer(args.svg as string);
    },
    async ask() {
      return false;
    },
    startEvents() {},
  };
  setTransportForTests(transport);
});

afterEach(() => setTransportForTests(null));

// Artboard "a1" (300 × 200) with layer "l1": rect "r0", text "t1", group "g1" (text "t2", rect "r2"), rect "r9".
function board(changes: Record<string, Partial<Node>> = {}): Document {
  const nodes: Node[] = [
    layer('l1', 'a1', ['r0', 't1', 'g1', 'r9']),
    rect('r0', 'l1'),
    text('t1', 'l1', { content: 'Hello', fill: '#FF0000', opacity: 0.5 }),
    group('g1', 'l1', ['t2', 'r2']),
    text('t2', 'g1', { content: 'x' }),
    rect('r2', 'g1'),
    rect('r9', 'l1'),
  ];
  return makeDocument([artboard('a1', ['l1'], { width: 300, height: 200 })], nodes.map((n) => ({ ...n, ...changes[n.id] }) as Node));
}

function present(store: EditorStore): Document {
  return store.getState().history.present;
}

function node<T extends Node = Node>(store: EditorStore, id: string): T {
  return present(store).nodes.get(id) as T;
}

function children(store: EditorStore, id: string): string[] {
  return (node(store, id) as { children: string[] }).children;
}

describe('outlineSelectedTexts', () => {
  it('outlines the texts below a group once each, leaves other shapes, and selects the roots', async () => {
    const store = createEditorStore(board());
    const roots = await outlineSelectedTexts(store, ['g1', 't2', 'r0', 'missing']);

    expect(calls.map((c) => c.cmd)).toEqual(['outline_text']);
    expect(calls[0].args).toEqual({ svg: textNodeSvg(node<TextNode>(createEditorStore(board()), 't2'), 300, 200) });
    expect(roots).toHaveLength(1);
    expect(roots[0]).toMatch(/^outline_[0-9a-z]{1,6}_g0$/);
    expect(children(store, 'g1')).toEqual([roots[0], 'r2']);
    expect(node(store, 't2')).toBeUndefined();
    expect(node(store, 'r0')).toBeDefined();
    expect(store.getState().selection).toEqual(roots);
  });

  it.each([
    ['a single letter', 'A', 'A', []],
    ['blanks and a line break between words', 'ab \n\t\u3000 cd', 'ab cd', ['a', 'b', 'c', 'd']],
    ['30 characters', 'abcdefghijklmnopqrstuvwxyz0123', 'abcdefghijklmnopqrst', Array.from('abcdefghijklmnopqrstuvwxyz0123')],
    ['a surrogate pair cut at 20 units', `${'x'.repeat(19)}😀`, 'x'.repeat(19), [...'x'.repeat(19), '😀']],
  ])('names the outline of %s after its text', async (_label, content, rootName, glyphNames) => {
    const store = createEditorStore(board({ t1: { content } }));
    const [root] = await outlineSelectedTexts(store, ['t1']);
    const outline = node(store, root);
    expect(outline.name).toBe(rootName);
    if (glyphNames.length === 0) {
      expect(outline.type).toBe('path');
    } else {
      expect(outline.type).toBe('group');
      expect(children(store, root).map((id) => node(store, id).name)).toEqual(glyphNames);
    }
  });

  it('puts a group of glyph paths in the text’s stacking place with the text’s paint', async () => {
    const store = createEditorStore(board());
    const [root] = await outlineSelectedTexts(store, ['t1']);
    const base = root.replace(/_group$/, '');

    expect(root).toMatch(/^outline_[0-9a-z]{1,6}_group$/);
    expect(children(store, 'l1')).toEqual(['r0', root, 'g1', 'r9']);
    expect(children(store, root)).toEqual([0, 1, 2, 3, 4].map((i) => `${base}_g${i}`));
    const paths = children(store, root).map((id) => node<PathNode>(store, id));
    expect(paths.map((p) => p.name)).toEqual(['H', 'e', 'l', 'l', 'o']);
    for (const [i, path] of paths.entries()) {
      expect(path).toMatchObject({ type: 'path', fill: '#FF0000', stroke: null, opacity: 0.5, visible: true, locked: false });
      expect(path.contours).toEqual([{ closed: true, anchors: square(i * 10, 0, 8) }]);
    }
  });

  it('turns a hidden text into visible paths', async () => {
    const store = createEditorStore(board({ t2: { visible: false } }));
    const [root] = await outlineSelectedTexts(store, ['t2']);
    expect(node(store, root).visible).toBe(true);
  });

  it('is one undo step that brings every text back', async () => {
    const before = board();
    const store = createEditorStore(before);
    const roots = await outlineSelectedTexts(store, ['t1', 'g1']);
    expect(roots.every((id) => id.startsWith('outline_'))).toBe(true);
    expect(store.getState().history.past).toEqual([before]);

    expect(store.undo()).toBe(true);
    expect(present(store)).toBe(before);
    expect(store.undo()).toBe(false);
  });

  it('builds on the document as it is when the core answers', async () => {
    let release: () => void = () => {};
    const gate = new Promise<void>((done) => {
      release = done;
    });
    const plain = answer;
    answer = async (svg) => {
      await gate;
      return plain(svg);
    };
    const store = createEditorStore(board());
    const pending = outlineSelectedTexts(store, ['t1', 't2']);
    // Meanwhile the user moves a rectangle to the front and deletes one of the texts.
    store.execute([{ type: 'reorderNodes', ids: ['r0'], to: 'front' }, { type: 'deleteNodes', ids: ['t2'] }]);
    release();
    const roots = await pending;

    expect(roots).toHaveLength(1);
    expect(children(store, 'l1')).toEqual([roots[0], 'g1', 'r9', 'r0']);
    expect(children(store, 'g1')).toEqual(['r2']);
    expect(store.getState().history.past).toHaveLength(2);
  });

  it.each([
    ['no text among the ids', board(), ['r0', 'r9'], new OutlineError('アウトライン化する文字がありません', '文字（またはそれを含むグループ）を選んでください')],
    ['a locked layer', board({ l1: { locked: true } }), ['t1'], new OutlineError('"l1" はロックされています（ロック元: "l1"）', 'updateNode で "l1" の locked を false にしてから操作してください')],
  ])('refuses %s with an outline error and changes nothing', async (_label, doc, ids, expected) => {
    const store = createEditorStore(doc);
    const error = await outlineSelectedTexts(store, ids).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(OutlineError);
    expect(error).toMatchObject({ message: expected.message, hint: expected.hint });
    expect(outlineErrorText(error)).toBe(`${expected.message} — ${expected.hint}`);
    expect(present(store)).toBe(doc);
  });

  it('fails as a whole with the core’s text when one text has only blanks', async () => {
    const doc = board({ t2: { content: ' \n\u3000 ' } });
    const store = createEditorStore(doc);
    const error = await outlineSelectedTexts(store, ['t1', 't2']).catch((e: unknown) => e);
    expect(error).toBe(NO_GLYPH);
    expect(outlineErrorText(error)).toBe(`アウトライン化できませんでした: ${NO_GLYPH}`);
    expect(present(store)).toBe(doc);
  });
});

// Even-odd fill of the contours at a point, the way a path node is drawn.
function filledAt(contours: readonly Contour[], x: number, y: number): boolean {
  const scope = new paper.PaperScope();
  scope.setup(new scope.Size(1, 1));
  const item = new scope.CompoundPath({ fillRule: 'evenodd', insert: false });
  for (const contour of contours) {
    const path = new scope.Path({ insert: false, closed: contour.closed });
    for (const a of contour.anchors) {
      path.add(new scope.Segment(new scope.Point(a.x, a.y), a.in && new scope.Point(a.in.x, a.in.y), a.out && new scope.Point(a.out.x, a.out.y)));
    }
    item.addChild(path);
  }
  return item.contains(new scope.Point(x, y));
}

describe('glyphs whose contours overlap', () => {
  const bar = (x: number, y: number, w: number, h: number): Anchor[] => [{ x, y }, { x: x + w, y }, { x: x + w, y: y + h }, { x, y: y + h }];
  const reversed = (ring: Anchor[]): Anchor[] => [...ring].reverse();
  // A circle of four cubic arcs (clockwise on screen).
  const circle = (cx: number, cy: number, r: number): Anchor[] => {
    const k = 0.5523 * r;
    return [
      { x: cx, y: cy - r, in: { x: -k, y: 0 }, out: { x: k, y: 0 } },
      { x: cx + r, y: cy, in: { x: 0, y: -k }, out: { x: 0, y: k } },
      { x: cx, y: cy + r, in: { x: k, y: 0 }, out: { x: -k, y: 0 } },
      { x: cx - r, y: cy, in: { x: 0, y: k }, out: { x: 0, y: -k } },
    ];
  };

  it.each([
    ['two crossing bars', [bar(0, 40, 100, 20), bar(40, 0, 20, 100)], [[50, 50], [10, 50], [50, 10]], [[10, 10], [90, 90]]],
    ['a contour repeated', [bar(0, 0, 100, 100), bar(0, 0, 100, 100)], [[50, 50]], [[150, 50]]],
    ['a contour inside another of the same direction', [bar(0, 0, 100, 100), bar(20, 20, 60, 60)], [[50, 50], [10, 10]], [[150, 50]]],
    ['two overlapping round strokes', [circle(40, 50, 30), circle(70, 50, 30)], [[55, 50], [20, 50], [90, 50]], [[55, 10]]],
  ])('fills %s without a false hole', async (_label, contours, inside, outside) => {
    answer = async () => [{ text: 'X', contours }];
    const store = createEditorStore(board());
    const [root] = await outlineSelectedTexts(store, ['t2']);
    const drawn = node<PathNode>(store, root).contours;
    for (const [x, y] of inside) expect(filledAt(drawn, x, y), `${x}, ${y}`).toBe(true);
    for (const [x, y] of outside) expect(filledAt(drawn, x, y), `${x}, ${y}`).toBe(false);
  });

  it('keeps a glyph with a real hole exactly as the core gave it', async () => {
    const contours = [bar(0, 0, 100, 100), reversed(bar(30, 30, 40, 40))];
    answer = async () => [{ text: 'O', contours }];
    const store = createEditorStore(board());
    const [root] = await outlineSelectedTexts(store, ['t2']);
    const drawn = node<PathNode>(store, root).contours;
    expect(drawn).toEqual(contours.map((anchors) => ({ closed: true, anchors })));
    expect(filledAt(drawn, 50, 50)).toBe(false);
    expect(filledAt(drawn, 10, 10)).toBe(true);
  });
});

describe('newOutlineBaseId', () => {
  // A random fraction whose first six base-36 digits are `digits`.
  const fraction = (digits: string) => (parseInt(digits, 36) + 0.5) / 36 ** 6;

  it('draws again while the base begins an id of the document or is taken in the same call', () => {
    const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['outline_aaaaaa_g0']), rect('outline_aaaaaa_g0', 'l1')]);
    const draws = ['aaaaaa', 'bbbbbb', 'cccccc'].map(fraction);
    const random = () => draws.shift() as number;
    expect(newOutlineBaseId(doc, ['outline_bbbbbb'], random)).toBe('outline_cccccc');
  });
});
