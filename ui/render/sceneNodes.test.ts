import paper from 'paper';
import { beforeAll, describe, expect, it } from 'vitest';
import { text } from '../document/testFixtures';
import { fallbackMeasurer, fontSpecOf, glyphRuns, layoutText } from '../document/textLayout';
import { canvasFontString } from './canvasFont';
import { HIT_FILL } from './canvasColors';
import { glyphRunItem, textDrawingOf, textItemBox } from './glyphRunItem';
import { applyPaint, buildShapeItem, buildTextItem, compoundPathOf, cssColor, newGroup, rectangleItem } from './sceneNodes';
import type { Contour, ShapeNode, TextNode } from '../document/model';
import { contoursToPathData } from '../document/geometryPathData';

beforeAll(() => {
  new paper.PaperScope().setup(new paper.Size(10, 10));
});

// A text as it was drawn before it became one item: a group of its hit box and one item per run.
function textGroup(node: TextNode): paper.Group {
  const hitBox = rectangleItem(node.x, node.y, node.width, node.height);
  hitBox.fillColor = new paper.Color(HIT_FILL);
  const children: paper.Item[] = [hitBox];
  const spec = fontSpecOf(node);
  const { ascent, descent } = fallbackMeasurer.metrics(spec);
  for (const line of layoutText(node, fallbackMeasurer).lines) {
    const runs = glyphRuns(line.text, node, fallbackMeasurer);
    for (const run of runs) {
      const width = runs.length === 1 ? line.width : fallbackMeasurer.width(run.text, spec);
      children.push(glyphRunItem({ text: run.text, font: canvasFontString(spec), fill: node.fill, x: node.x + line.x + run.x, y: node.y + line.baseline, width, ascent, descent }));
    }
  }
  const group = newGroup(children);
  if (node.rotation !== 0) group.rotate(node.rotation, new paper.Point(node.x + node.width / 2, node.y + node.height / 2));
  group.opacity = node.opacity;
  return group;
}

const box = (r: paper.Rectangle) => [r.x, r.y, r.width, r.height].map((v) => Math.round(v * 1e6) / 1e6);

describe('a text item', () => {
  const cases: [string, Partial<TextNode>][] = [
    ['plain', {}],
    ['rotated, two lines, overflowing its box', { rotation: 30, content: 'あいう\nlonger line here', width: 40, height: 20, opacity: 0.5 }],
    ['letter-spaced (a run per glyph)', { letterSpacing: 0.2, content: 'ab', rotation: -90 }],
  ];

  it.each(cases)('%s: is bounded and hit as the group of a box and runs was', (_, extra) => {
    const node = text('t', 'l', { x: 10, y: 20, width: 60, height: 30, ...extra });
    const item = buildTextItem(node, fallbackMeasurer);
    const group = textGroup(node);
    expect(box(item.bounds)).toEqual(box(group.bounds));
    expect(box(item.strokeBounds)).toEqual(box(group.strokeBounds));
    // The scene's own boxes, found without paper.js's cache, are paper.js's bounds.
    const own = textItemBox(item)!;
    expect(box(new paper.Rectangle(own.x, own.y, own.width, own.height))).toEqual(box(item.strokeBounds));
    expect(textItemBox(rectangleItem(0, 0, 5, 5))).toBeNull();
    expect(item.opacity).toBe(node.opacity);
    expect(textDrawingOf(item)!.runs.map((run) => run.text).join('')).toBe(node.content.replace('\n', ''));
    // Inside, on and around the box, with and without a tolerance.
    let hits = 0;
    for (const tolerance of [0, 3]) {
      for (let x = -10; x <= 90; x += 2.5) {
        for (let y = 0; y <= 70; y += 2.5) {
          const point = new paper.Point(x, y);
          const options = { fill: true, stroke: true, tolerance };
          const hit = item.hitTest(point, options);
          const before = group.hitTest(point, options);
          expect([x, y, tolerance, hit !== null]).toEqual([x, y, tolerance, before !== null]);
          if (hit) {
            expect(hit.item).toBe(item);
            hits++;
          }
        }
      }
    }
    expect(hits).toBeGreaterThan(100);
    // Only fill hits reach a text.
    expect(item.hitTest(new paper.Point(node.x + 1, node.y + 1), { fill: false, stroke: true, tolerance: 1 })).toBeNull();
  });

  it('moves with a transform as a whole', () => {
    const node = text('t', 'l', { x: 10, y: 20, width: 60, height: 30 });
    const item = buildTextItem(node, fallbackMeasurer);
    const group = textGroup(node);
    const matrix = new paper.Matrix(2, 0.5, 0, 1.5, 7, -3);
    item.transform(matrix);
    group.transform(matrix);
    expect(box(item.bounds)).toEqual(box(group.bounds));
    const own = textItemBox(item)!;
    expect(box(new paper.Rectangle(own.x, own.y, own.width, own.height))).toEqual(box(group.strokeBounds));
    const inside = matrix.transform(new paper.Point(node.x + 58, node.y + 28));
    expect(item.hitTest(inside, { fill: true, tolerance: 0 })?.item).toBe(item);
  });
});


describe('a path built from its contours', () => {
  const c = (closed: boolean, anchors: Contour['anchors']): Contour => ({ closed, anchors });
  const cases: [string, Contour[]][] = [
    ['a closed triangle with handles', [c(true, [{ x: 0, y: 0 }, { x: 28, y: 0, out: { x: 5, y: 5 } }, { x: 14, y: 28, in: { x: 5, y: 0 } }])]],
    ['a curved close', [c(true, [{ x: 0, y: 0, in: { x: -3, y: 2 } }, { x: 10, y: 0 }, { x: 10, y: 10, out: { x: 0, y: 4 } }])]],
    ['open, with zero handles', [c(false, [{ x: 1, y: 2, out: { x: 0, y: 0 } }, { x: 3, y: 4, in: { x: 0, y: 0 } }, { x: 5, y: 1 }])]],
    ['single anchors and an empty contour', [c(true, [{ x: 1, y: 1 }]), c(false, []), c(false, [{ x: 2, y: 2 }]), c(true, [{ x: 0, y: 0 }, { x: 4, y: 0 }, { x: 4, y: 4 }])]],
    ['fractions, tiny negatives and ties', [c(true, [{ x: 0.1 + 0.2, y: -0.0001 }, { x: 10.0005, y: 3.14159, out: { x: 1 / 3, y: -2 / 3 } }, { x: -7.25, y: 1e-7, in: { x: 0.0004, y: 0.0006 } }])]],
    ['a last anchor on the first, straight and curved', [
      c(true, [{ x: 0, y: 0 }, { x: 5, y: 0 }, { x: 5, y: 5 }, { x: 0, y: 0 }]),
      c(true, [{ x: 0, y: 0 }, { x: 5, y: 0 }, { x: 0, y: 0, out: { x: 1, y: 1 } }]),
      c(false, [{ x: 0, y: 0 }, { x: 5, y: 0 }, { x: 0, y: 0 }]),
      c(true, [{ x: 0, y: 0, in: { x: 2, y: -1 } }, { x: 5, y: 0 }, { x: 0, y: 0.0001 }]),
    ]],
    ['rounded corners and a hole', [
      c(true, [{ x: 0, y: 0, cornerRadius: 3 }, { x: 20, y: 0, cornerRadius: 3 }, { x: 20, y: 20 }, { x: 0, y: 20, cornerRadius: 5 }]),
      c(true, [{ x: 5, y: 5 }, { x: 15, y: 5 }, { x: 15, y: 15 }, { x: 5, y: 15 }]),
    ]],
  ];

  it.each(cases)('%s: has the segments its path data gives', (_, contours) => {
    const built = compoundPathOf(contours);
    const parsed = new paper.CompoundPath({ pathData: contoursToPathData(contours), fillRule: 'evenodd', insert: false, applyMatrix: false });
    const dump = (item: paper.CompoundPath) => item.children.map((child) => {
      const path = child as paper.Path;
      return { closed: path.closed, segments: path.segments.map((s) => [s.point.x, s.point.y, s.handleIn.x, s.handleIn.y, s.handleOut.x, s.handleOut.y]) };
    });
    expect(dump(built)).toEqual(dump(parsed));
    expect(built.exportJSON()).toBe(parsed.exportJSON());
    expect(built.pathData).toBe(parsed.pathData);
  });
});

describe('colours from CSS texts', () => {
  it.each(['#4A90D9', '#abc', 'rgba(255, 255, 255, 0.001)', 'red', 'transparent', 'hsl(120, 50%, 40%)'])('%s: a fresh colour equal to a parsed one each time', (css) => {
    const first = cssColor(css);
    const parsed = new paper.Color(css);
    expect([first.type, first.components, first.alpha]).toEqual([parsed.type, parsed.components, parsed.alpha]);
    // Changing one colour leaves the next one alone.
    first.alpha = 0.25;
    const again = cssColor(css);
    expect(again).not.toBe(first);
    expect(again.alpha).toBe(parsed.alpha);
  });
});

describe('shapes painted with the same colours', () => {
  const path = (id: string): ShapeNode => ({
    id, name: id, parentId: 'l', visible: true, locked: false, type: 'path', fill: '#E56D35', stroke: { color: '#000000', width: 1 }, opacity: 1,
    contours: [{ closed: true, anchors: [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 5, y: 8 }] }],
  });
  const colours = (item: paper.Item) => [item.fillColor?.toCSS(true) ?? null, item.strokeColor?.toCSS(true) ?? null];
  // Each way an item's paint is changed after it was built, and what its colours are then.
  const changes: [string, (item: paper.Item) => paper.Item, (string | null)[]][] = [
    ['a new fill', (item) => ((item.fillColor = new paper.Color('#00ff00')), item), ['#00ff00', '#000000']],
    ['no stroke', (item) => ((item.strokeColor = null), item), ['#e56d35', null]],
    ['made a clip mask', (item) => ((item.clipMask = true), item), [null, null]],
    ['a clone given a new stroke', (item) => { const copy = item.clone({ insert: false }); copy.strokeColor = new paper.Color('#0000ff'); return copy; }, ['#e56d35', '#0000ff']],
  ];

  it.each(changes)('%s changes that item alone', (_, change, expected) => {
    const [first, second] = [buildShapeItem(path('a')), buildShapeItem(path('b'))];
    expect(colours(change(first))).toEqual(expected);
    expect(colours(second)).toEqual(['#e56d35', '#000000']);
    expect(colours(buildShapeItem(path('c')))).toEqual(['#e56d35', '#000000']);
  });
});

describe('rectangles and ellipses made from their numbers', () => {
  const boxes: [number, number, number, number, number][] = [
    [0, 0, 10, 10, 0],
    [1.5, 2.25, 7.3, 3.1, 1],
    [-40.125, 17.7, 0.3, 90.01, 4],
    [3, 4, 20, 6, 50],
    [5, 5, 0, 0, 0],
    [0.1, 0.2, 1 / 3, 2 / 3, 1e-9],
  ];
  const same = (item: paper.Item, reference: paper.Item) => {
    expect(item.exportJSON()).toBe(reference.exportJSON());
    for (const bounds of ['bounds', 'strokeBounds', 'handleBounds'] as const) expect(item[bounds].equals(reference[bounds])).toBe(true);
    expect(item.matrix.values).toEqual(reference.matrix.values);
  };

  it.each(boxes)('(%s, %s, %s, %s) with radius %s: the items paper.js makes from a rectangle', (x, y, width, height, radius) => {
    const rectangle = new paper.Rectangle(x, y, width, height);
    same(rectangleItem(x, y, width, height, radius), radius > 0 ? new paper.Shape.Rectangle({ rectangle, radius: new paper.Size(radius, radius), insert: false }) : new paper.Shape.Rectangle({ rectangle, insert: false }));
    const ellipse = buildShapeItem({ id: 'e', name: 'e', parentId: 'l', visible: true, locked: false, type: 'ellipse', x, y, width, height, rotation: 30, fill: '#123456', stroke: { color: '#000000', width: 2 }, opacity: 1 });
    const reference = new paper.Shape.Ellipse({ rectangle, insert: false });
    applyPaint(reference, { id: 'e', name: 'e', parentId: 'l', visible: true, locked: false, type: 'ellipse', x, y, width, height, rotation: 30, fill: '#123456', stroke: { color: '#000000', width: 2 }, opacity: 1 });
    reference.rotate(30, new paper.Point(x + width / 2, y + height / 2));
    same(ellipse, reference);
  });
});
