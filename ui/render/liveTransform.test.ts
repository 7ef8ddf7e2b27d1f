import { describe, expect, it } from 'vitest';
import '../document/commands';
import { deterministicEnv } from '../document/commandEnv';
import { rotatePoint } from '../document/geometry';
import type { RectNode } from '../document/model';
import { artboard, layer, makeDocument, rect } from '../document/testFixtures';
import { createEditorStore, displayedDocument } from '../editor/editorStore';
import {
  isRotatingLive,
  previewBatch,
  rotateLive,
  scaleLive,
  transformPoint,
  transformedBox,
  transformedCorners,
  translateLive,
} from './liveTransform';

const box = { x: 10, y: 20, width: 40, height: 30 };

describe('live transforms', () => {
  it('turn clockwise on screen about the centre, as the rotate command turns nodes', () => {
    const center = { x: 30, y: 35 };
    for (const degrees of [90, -45, 30, 200]) {
      const t = rotateLive(['a'], center, degrees);
      for (const p of [{ x: 31, y: 35 }, { x: -4, y: 12 }, center]) {
        const expected = rotatePoint(p, center, degrees);
        const actual = transformPoint(t, p);
        expect(actual.x).toBeCloseTo(expected.x, 9);
        expect(actual.y).toBeCloseTo(expected.y, 9);
      }
    }
    const quarter = transformPoint(rotateLive([], center, 90), { x: 31, y: 35 });
    expect(quarter.x).toBeCloseTo(30, 9);
    expect(quarter.y).toBeCloseTo(36, 9);
  });

  it('scale about the fixed point, which stays where it is', () => {
    const t = scaleLive(['a'], { x: 50, y: 50 }, 2, 0.5);
    expect(transformPoint(t, { x: 50, y: 50 })).toEqual({ x: 50, y: 50 });
    expect(transformPoint(t, { x: 10, y: 20 })).toEqual({ x: -30, y: 35 });
  });

  it.each([
    ['a move', translateLive(['a'], 5, -3), false],
    ['a scaling', scaleLive(['a'], { x: 1, y: 1 }, 3, 2), false],
    ['a turn by 0', rotateLive(['a'], { x: 1, y: 1 }, 0), false],
    ['a turn by 360 (rounding noise only)', rotateLive(['a'], { x: 1, y: 1 }, 360), false],
    ['a turn by 1°', rotateLive(['a'], { x: 1, y: 1 }, 1), true],
  ])('tell whether %s rotates', (_, t, rotating) => {
    expect(isRotatingLive(t)).toBe(rotating);
  });

  it('give the transformed corners in order and an upright box for a mirrored scaling', () => {
    expect(transformedCorners(box, translateLive([], 1, 2))).toEqual([
      { x: 11, y: 22 },
      { x: 51, y: 22 },
      { x: 51, y: 52 },
      { x: 11, y: 52 },
    ]);
    // A scaling by −1 about the left edge mirrors the box to its left; the box stays positive.
    expect(transformedBox(box, scaleLive([], { x: 10, y: 20 }, -1, 2))).toEqual({ x: -30, y: 20, width: 40, height: 60 });
  });

  it('preview a batch on the store without executing it', () => {
    const doc = makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', ['r1']), rect('r1', 'l1')]);
    const store = createEditorStore(doc, deterministicEnv());
    previewBatch(store, [{ type: 'translateNodes', ids: ['r1'], dx: 3, dy: 0 }]);
    expect((displayedDocument(store.getState()).nodes.get('r1') as RectNode).x).toBe(3);
    expect(store.getState().history.present).toBe(doc);
    expect(store.getState().history.past).toEqual([]);
  });
});
