import { describe, expect, it } from 'vitest';
import type { Box } from '../document/geometry';
import {
  HANDLE_POSITIONS,
  type HandlePosition,
  hitHandle,
  hitRotateKnob,
  oppositeHandle,
  resizedBox,
  resizedSize,
  rotateKnobCenter,
} from './handles';

const box: Box = { x: 10, y: 20, width: 100, height: 50 };

describe('resizing a box by a handle', () => {
  it.each<[string, Box, HandlePosition, [number, number], boolean, Box]>([
    ['right handle dragged past the left edge stops at width 1, left edge kept', box, 'right', [-150, 0], false, { x: 10, y: 20, width: 1, height: 50 }],
    ['left handle dragged past the right edge stops at width 1, right edge kept', box, 'left', [250, 0], false, { x: 109, y: 20, width: 1, height: 50 }],
    ['top handle flipped below the bottom stops at height 1, bottom kept', box, 'top', [0, 80], false, { x: 10, y: 69, width: 100, height: 1 }],
    ['bottomRight grows both sides, top-left fixed', box, 'bottomRight', [20, 10], false, { x: 10, y: 20, width: 120, height: 60 }],
    ['topLeft grows both sides, bottom-right fixed', box, 'topLeft', [-20, -10], false, { x: -10, y: 10, width: 120, height: 60 }],
    ['side handle ignores the other axis of the drag', box, 'right', [30, 999], false, { x: 10, y: 20, width: 130, height: 50 }],
    ['Shift on the top handle scales the width too, bottom centre fixed', box, 'top', [0, -50], true, { x: -40, y: -30, width: 200, height: 100 }],
    ['Shift on the right handle scales the height, left middle fixed', box, 'right', [100, 0], true, { x: 10, y: -5, width: 200, height: 100 }],
    ['Shift on a corner follows the larger factor (width)', box, 'bottomRight', [100, 5], true, { x: 10, y: 20, width: 200, height: 100 }],
    ['Shift on a corner follows the larger factor (height)', box, 'bottomRight', [10, 50], true, { x: 10, y: 20, width: 200, height: 100 }],
    ['Shift on a flipped corner drag stays at least 1 on each side', box, 'topLeft', [500, 500], true, { x: 108, y: 69, width: 2, height: 1 }],
    ['a vertical line (width 0) gets width 1 from a corner and keeps its x', { x: 5, y: 0, width: 0, height: 50 }, 'bottomRight', [0, 10], false, { x: 5, y: 0, width: 1, height: 60 }],
    ['a vertical line resized from the opposite corner keeps its x too', { x: 5, y: 0, width: 0, height: 50 }, 'topLeft', [-7, -10], false, { x: 5, y: -10, width: 7, height: 60 }],
    ['a side handle leaves a zero width exactly as it was', { x: 5, y: 0, width: 0, height: 50 }, 'bottom', [3, 10], false, { x: 5, y: 0, width: 0, height: 60 }],
    ['Shift with a zero side applies no factor but keeps the minimum', { x: 5, y: 0, width: 0, height: 50 }, 'bottom', [3, 10], true, { x: 5, y: 0, width: 1, height: 60 }],
  ])('%s', (_, start, handle, [dx, dy], keepAspect, expected) => {
    const result = resizedBox(start, handle, { x: dx, y: dy }, keepAspect);
    expect(result.x).toBeCloseTo(expected.x, 9);
    expect(result.y).toBeCloseTo(expected.y, 9);
    expect(result.width).toBeCloseTo(expected.width, 9);
    expect(result.height).toBeCloseTo(expected.height, 9);
    expect(resizedSize(start, handle, { x: dx, y: dy }, keepAspect)).toEqual({ width: result.width, height: result.height });
  });

  it('keeps the opposite handle point fixed for every handle', () => {
    for (const handle of HANDLE_POSITIONS) {
      for (const keepAspect of [false, true]) {
        const result = resizedBox(box, handle, { x: 37, y: -13 }, keepAspect);
        const fixed = oppositeHandle(handle);
        const fx = fixed.endsWith('Left') || fixed === 'left' ? 0 : fixed.endsWith('Right') || fixed === 'right' ? 1 : 0.5;
        const fy = fixed.startsWith('top') ? 0 : fixed.startsWith('bottom') ? 1 : 0.5;
        expect(result.x + result.width * fx).toBeCloseTo(box.x + box.width * fx, 9);
        expect(result.y + result.height * fy).toBeCloseTo(box.y + box.height * fy, 9);
        expect(oppositeHandle(fixed)).toBe(handle);
      }
    }
  });
});

describe('hitting handles and the rotate knob', () => {
  it.each<[string, number, [number, number], HandlePosition | null]>([
    ['a corner exactly', 1, [10, 20], 'topLeft'],
    ['8 px off on both axes still hits', 1, [18, 28], 'topLeft'],
    ['just beyond 8 px misses', 1, [18.01, 20], null],
    ['an edge midpoint', 1, [110, 45], 'right'],
    ['the bottom midpoint', 1, [60, 74], 'bottom'],
    ['at zoom 2 the reach is 4 world units', 2, [14, 24], 'topLeft'],
    ['at zoom 2 a point 5 units away misses', 2, [15, 20], null],
    ['the box centre is no handle', 1, [60, 45], null],
  ])('%s', (_, zoom, [x, y], expected) => {
    expect(hitHandle(box, { x, y }, zoom)).toBe(expected);
  });

  it('takes the first handle in drawing order when handles overlap on a tiny box', () => {
    const tiny = { x: 0, y: 0, width: 4, height: 4 };
    expect(hitHandle(tiny, { x: 4, y: 4 }, 1)).toBe('topLeft');
    expect(hitHandle(tiny, { x: 4, y: 4 }, 10)).toBe('bottomRight');
  });

  it('puts the knob 24 px above the top middle and hits it within 10 px', () => {
    expect(rotateKnobCenter(box, 1)).toEqual({ x: 60, y: -4 });
    expect(rotateKnobCenter(box, 2)).toEqual({ x: 60, y: 8 });
    expect(hitRotateKnob(box, { x: 66, y: 4 }, 1)).toBe(true);
    expect(hitRotateKnob(box, { x: 68, y: 4 }, 1)).toBe(false);
    expect(hitRotateKnob(box, { x: 60, y: 13 }, 2)).toBe(true);
    expect(hitRotateKnob(box, { x: 60, y: 13.1 }, 2)).toBe(false);
  });
});
