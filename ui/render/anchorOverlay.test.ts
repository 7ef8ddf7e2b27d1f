import { describe, expect, it } from 'vitest';
import '../document/commands';
import { applyCommands } from '../document/applyCommands';
import { deterministicEnv } from '../document/commandEnv';
import { dot, subtract } from '../document/geometry';
import { deleteAnchors, moveAnchors } from '../document/geometryAnchors';
import type { Contour, EllipseNode, PathNode, Point } from '../document/model';
import { artboard, layer, makeDocument, rect, text } from '../document/testFixtures';
import { createEditorStore } from '../editor/editorStore';
import {
  type AnchorOverlay,
  anchorEditCommands,
  anchorOverlay,
  hitAnchorOverlay,
  radiusFromWidget,
  shapeContours,
} from './anchorOverlay';

const style = { fill: '#4A90D9', stroke: null, opacity: 1 };

function ellipse(id: string, parentId: string): EllipseNode {
  return { id, name: id, parentId, visible: true, locked: false, ...style, type: 'ellipse', x: 0, y: 0, width: 40, height: 20, rotation: 0 };
}

function path(id: string, parentId: string, contours: Contour[]): PathNode {
  return { id, name: id, parentId, visible: true, locked: false, ...style, type: 'path', contours };
}

// A closed square whose first anchor has an out handle (and a zero-length in handle) and whose
// last anchor has an in handle: only the two middle anchors are roundable corners.
const square: Contour = {
  closed: true,
  anchors: [
    { x: 0, y: 0, in: { x: 0, y: 0 }, out: { x: 10, y: 0 } },
    { x: 50, y: 0 },
    { x: 50, y: 50 },
    { x: 0, y: 50, in: { x: 5, y: 0 } },
  ],
};

function sampleDoc(rectExtra = {}) {
  return makeDocument(
    [artboard('a1', ['l1'], { x: 100, y: 200 })],
    [
      layer('l1', 'a1', ['r1', 'e1', 'p1', 't1']),
      rect('r1', 'l1', { x: 10, y: 20, width: 40, height: 30, ...rectExtra }),
      ellipse('e1', 'l1'),
      path('p1', 'l1', [square]),
      text('t1', 'l1'),
    ],
  );
}

const near = (p: Point) => ({ x: expect.closeTo(p.x, 9), y: expect.closeTo(p.y, 9) });

describe('the anchor overlay', () => {
  it('places anchors in world space and, with none selected, a widget on every corner', () => {
    const overlay = anchorOverlay(sampleDoc(), { nodeId: 'r1', anchors: [] }, 1) as AnchorOverlay;
    expect(overlay.origin).toEqual({ x: 100, y: 200 });
    expect(overlay.anchors.map((a) => a.point)).toEqual([
      { x: 110, y: 220 },
      { x: 150, y: 220 },
      { x: 150, y: 250 },
      { x: 110, y: 250 },
    ]);
    expect(overlay.anchors.every((a) => !a.selected)).toBe(true);
    expect(overlay.handles).toEqual([]);
    expect(overlay.widgets.map((w) => w.ref.index)).toEqual([0, 1, 2, 3]);
    // 14 px along the bisector of the top-left corner, into the rectangle.
    const s = 14 / Math.SQRT2;
    expect(overlay.widgets[0].bisector).toEqual(near({ x: Math.SQRT1_2, y: Math.SQRT1_2 }));
    expect(overlay.widgets[0].point).toEqual(near({ x: 110 + s, y: 220 + s }));
  });

  it('lists only the handles of the selected anchors and widgets only on those that are corners', () => {
    const doc = sampleDoc();
    const selected = [{ contour: 0, index: 0 }, { contour: 0, index: 1 }];
    const overlay = anchorOverlay(doc, { nodeId: 'p1', anchors: selected }, 1) as AnchorOverlay;
    expect(overlay.anchors.map((a) => a.selected)).toEqual([true, true, false, false]);
    expect(overlay.handles).toEqual([{ ref: { contour: 0, index: 0 }, side: 'out', anchor: { x: 100, y: 200 }, point: { x: 110, y: 200 } }]);
    expect(overlay.widgets.map((w) => w.ref)).toEqual([{ contour: 0, index: 1 }]);

    const none = anchorOverlay(doc, { nodeId: 'p1', anchors: [] }, 1) as AnchorOverlay;
    expect(none.widgets.map((w) => w.ref.index)).toEqual([1, 2]);
    expect(none.handles).toEqual([]);
  });

  it('gives an ellipse anchor both handles and no widgets; ignores stale references', () => {
    const overlay = anchorOverlay(sampleDoc(), { nodeId: 'e1', anchors: [{ contour: 0, index: 1 }, { contour: 0, index: 9 }] }, 1) as AnchorOverlay;
    expect(overlay.handles.map((h) => h.side)).toEqual(['in', 'out']);
    expect(overlay.widgets).toEqual([]);
  });

  it.each([0, 30, 90, 200])('follows a rect rotated by %i° and keeps its widgets pointing inside', (rotation) => {
    const overlay = anchorOverlay(sampleDoc({ rotation }), { nodeId: 'r1', anchors: [] }, 2) as AnchorOverlay;
    const center = { x: 130, y: 235 };
    for (const anchor of overlay.anchors) expect(Math.hypot(anchor.point.x - center.x, anchor.point.y - center.y)).toBeCloseTo(25, 9);
    const expectedTopLeft = {
      x: center.x + -20 * Math.cos((rotation * Math.PI) / 180) + 15 * Math.sin((rotation * Math.PI) / 180),
      y: center.y + -20 * Math.sin((rotation * Math.PI) / 180) - 15 * Math.cos((rotation * Math.PI) / 180),
    };
    expect(overlay.anchors[0].point).toEqual(near(expectedTopLeft));
    expect(overlay.widgets).toHaveLength(4);
    for (const widget of overlay.widgets) expect(dot(widget.bisector, subtract(center, widget.corner))).toBeGreaterThan(0);
  });

  it('answers null for nodes that have no anchors to edit', () => {
    expect(anchorOverlay(sampleDoc(), { nodeId: 't1', anchors: [] }, 1)).toBeNull();
    expect(anchorOverlay(sampleDoc(), { nodeId: 'missing', anchors: [] }, 1)).toBeNull();
  });
});

describe('corner-radius widgets', () => {
  it.each([1, 0.25, 4])('sit beyond the arc of a rounded corner and give its radius back at zoom %d', (zoom) => {
    const overlay = anchorOverlay(sampleDoc({ cornerRadius: 5 }), { nodeId: 'r1', anchors: [] }, zoom) as AnchorOverlay;
    const widget = overlay.widgets[0];
    const distance = Math.hypot(widget.point.x - widget.corner.x, widget.point.y - widget.corner.y);
    expect(distance).toBeCloseTo(14 / zoom + 5 / Math.sin(Math.PI / 4), 9);
    expect(radiusFromWidget(widget, widget.point, zoom)).toBeCloseTo(5, 9);
  });

  it('clamp a dragged radius to 0 … the corner maximum', () => {
    const widget = (anchorOverlay(sampleDoc(), { nodeId: 'r1', anchors: [] }, 1) as AnchorOverlay).widgets[0];
    expect(widget.frame.maxRadius).toBeCloseTo(15, 9);
    expect(radiusFromWidget(widget, { x: 0, y: 0 }, 1)).toBe(0);
    expect(radiusFromWidget(widget, { x: 1000, y: 1000 }, 1)).toBeCloseTo(15, 9);
  });
});

describe('hitting the anchor overlay', () => {
  // An open contour whose second anchor sits 2 units from the first, with handles on the first.
  const contour: Contour = {
    closed: false,
    anchors: [
      { x: 10, y: 10, in: { x: -4, y: 0 }, out: { x: 30, y: 0 } },
      { x: 12, y: 10 },
      { x: 40, y: 40 },
      { x: 80, y: 0 },
    ],
  };
  const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['p1']), path('p1', 'l1', [contour])]);
  const overlay = anchorOverlay(doc, { nodeId: 'p1', anchors: [{ contour: 0, index: 0 }, { contour: 0, index: 2 }] }, 1) as AnchorOverlay;
  const widget = overlay.widgets[0];

  it.each<[string, Point, number, string | null]>([
    ['a handle end within reach of an anchor wins over the anchor', { x: 7, y: 10 }, 1, 'handle:0:in'],
    ['a handle end alone', { x: 45, y: 13 }, 1, 'handle:0:out'],
    ['6 px is the reach of a handle dot', { x: 46, y: 16 }, 1, 'handle:0:out'],
    ['overlapping anchors: the last one drawn wins', { x: 13, y: 10 }, 1, 'anchor:1'],
    ['6.5 px is the reach of an anchor', { x: 86.5, y: 6.5 }, 1, 'anchor:3'],
    ['beyond the reach of an anchor', { x: 86.6, y: 0 }, 1, null],
    ['reach shrinks in world units when zoomed in', { x: 43, y: 40 }, 4, null],
    ['the widget of the selected corner', { x: widget.point.x + 6.9, y: widget.point.y }, 1, 'widget:2'],
  ])('%s', (_, point, zoom, expected) => {
    const zoomed = zoom === 1 ? overlay : (anchorOverlay(doc, { nodeId: 'p1', anchors: [{ contour: 0, index: 0 }, { contour: 0, index: 2 }] }, zoom) as AnchorOverlay);
    const hit = hitAnchorOverlay(zoomed, point, zoom);
    const label =
      hit === null
        ? null
        : hit.kind === 'handle'
          ? `handle:${hit.handle.ref.index}:${hit.handle.side}`
          : hit.kind === 'anchor'
            ? `anchor:${hit.anchor.ref.index}`
            : `widget:${hit.widget.ref.index}`;
    expect(label).toBe(expected);
  });

  it('lets an anchor win over a widget drawn on it (a tiny rectangle)', () => {
    const tiny = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['r1']), rect('r1', 'l1', { width: 5, height: 5 })]);
    const small = anchorOverlay(tiny, { nodeId: 'r1', anchors: [] }, 1) as AnchorOverlay;
    const hit = hitAnchorOverlay(small, small.widgets[0].point, 1);
    expect(hit?.kind === 'anchor' && hit.anchor.ref.index).toBe(2);
    expect(hitAnchorOverlay(small, { x: small.widgets[0].point.x + 3, y: small.widgets[0].point.y + 3 }, 1)?.kind).toBe('widget');
  });
});

describe('storing edited anchors', () => {
  const env = deterministicEnv;

  it('deletes a rectangle whose every anchor was removed', () => {
    const doc = sampleDoc();
    const contours = shapeContours(doc, 'r1') as Contour[];
    const all = contours[0].anchors.map((_, index) => ({ contour: 0, index }));
    const commands = anchorEditCommands(doc, 'r1', deleteAnchors(contours, all));
    expect(commands).toEqual([{ type: 'deleteNodes', ids: ['r1'] }]);
    const result = applyCommands(doc, commands, env());
    expect(result.ok && result.doc.nodes.has('r1')).toBe(false);
  });

  it('turns an ellipse into a path with the same id in one undo step of the editor', () => {
    const doc = sampleDoc();
    const store = createEditorStore(doc, env());
    const moved = moveAnchors(shapeContours(doc, 'e1') as Contour[], [{ contour: 0, index: 1 }], { x: 7, y: 0 });
    const commands = anchorEditCommands(doc, 'e1', moved);
    expect(commands.map((c) => c.type)).toEqual(['convertToPath', 'updateNode']);
    const result = store.execute(commands);
    if (!result.ok) throw new Error(result.error.message);
    const node = store.getState().history.present.nodes.get('e1') as PathNode;
    expect(node.type).toBe('path');
    expect(node.contours).toEqual(moved);
    expect(store.undo()).toBe(true);
    expect(store.getState().history.present).toBe(doc);
    expect(store.undo()).toBe(false);
  });

  it('updates a path in place with one command', () => {
    const doc = sampleDoc();
    const moved = moveAnchors([square], [{ contour: 0, index: 2 }], { x: 1, y: 1 });
    const commands = anchorEditCommands(doc, 'p1', moved);
    expect(commands).toEqual([{ type: 'updateNode', id: 'p1', props: { contours: moved } }]);
    const result = applyCommands(doc, commands, env());
    expect(result.ok && (result.doc.nodes.get('p1') as PathNode).contours).toEqual(moved);
  });
});
