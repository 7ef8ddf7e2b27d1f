import paper from 'paper';
import { beforeAll, describe, expect, it } from 'vitest';
import { text } from '../document/testFixtures';
import { fallbackMeasurer, fontSpecOf, glyphRuns, layoutText } from '../document/textLayout';
import { canvasFontString } from './canvasFont';
import { HIT_FILL } from './canvasColors';
import { glyphRunItem, textDrawingOf } from './glyphRunItem';
import { buildTextItem, newGroup, rectangleItem } from './sceneNodes';
import type { TextNode } from '../document/model';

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
    const inside = matrix.transform(new paper.Point(node.x + 58, node.y + 28));
    expect(item.hitTest(inside, { fill: true, tolerance: 0 })?.item).toBe(item);
  });
});

