import { describe, expect, it } from 'vitest';
import { PHI } from '../../document/geometry';
import type { GuideKind } from '../../document/model';
import { artboard, layer, makeDocument } from '../../document/testFixtures';
import { createEditorStore } from '../editorStore';
import { guideDragFrame } from './guideDragFrame';
import { createGuideTool } from './guideTool';
import { at, click, drag, testToolContext } from './testToolContext';

function setup(kind: GuideKind) {
  const doc = makeDocument([artboard('a1', ['l1'], { x: 0, width: 300, height: 200 })], [layer('l1', 'a1')]);
  const store = createEditorStore(doc);
  store.setGuideKind(kind);
  store.setGuidesShown(false);
  store.setTool('guide');
  const { ctx } = testToolContext(store);
  return { store, tool: createGuideTool(ctx) };
}

describe('guideDragFrame', () => {
  it.each([
    ['no ratio: the dragged rectangle', [10, 10], [-20, 40], null, { x: -20, y: 10, width: 30, height: 30 }],
    ['φ, horizontal drag', [0, 0], [100, 30], PHI, { x: 0, y: 0, width: 100, height: 100 / PHI }],
    ['φ, up and left', [0, 0], [-100, -30], PHI, { x: -100, y: -100 / PHI, width: 100, height: 100 / PHI }],
    ['√2, vertical drag with a zero x', [0, 0], [0, -50], Math.SQRT2, { x: 0, y: -50, width: 50 / Math.SQRT2, height: 50 }],
  ] as const)('%s', (_name, start, point, ratio, expected) => {
    const frame = guideDragFrame({ x: start[0], y: start[1] }, { x: point[0], y: point[1] }, ratio);
    for (const key of ['x', 'y', 'width', 'height'] as const) expect(frame[key]).toBeCloseTo(expected[key], 9);
  });
});

describe('the guide tool', () => {
  it('places a spiral in a dragged frame of its ratio, then selects it with the select tool and guides shown', () => {
    const { store, tool } = setup('spiral');
    drag(tool, [10, 10], [110, 40]);
    const state = store.getState();
    const guide = state.history.present.guides![0];
    expect(guide.kind).toBe('spiral');
    expect(guide.width).toBeCloseTo(100, 9);
    expect(guide.height).toBeCloseTo(100 / PHI, 9);
    expect(state.tool).toBe('select');
    expect(state.guidesShown).toBe(true);
    expect(state.selectedGuide).toBe(guide.id);
  });

  it('keeps √2 with Shift for kinds without a ratio, and the plain rectangle without', () => {
    const shifted = setup('thirds');
    drag(shifted.tool, [10, 10], [110, 40], { shift: true });
    expect(shifted.store.getState().history.present.guides![0].height).toBeCloseTo(100 / Math.SQRT2, 9);
    const plain = setup('thirds');
    drag(plain.tool, [10, 10], [110, 40]);
    expect(plain.store.getState().history.present.guides![0]).toMatchObject({ x: 10, y: 10, width: 100, height: 30 });
  });

  it('covers the artboard under a click, and a click outside every artboard places nothing', () => {
    const { store, tool } = setup('golden');
    click(tool, 500, 500);
    expect(store.getState().history.present.guides ?? []).toEqual([]);
    expect(store.getState().tool).toBe('guide');
    click(tool, 50, 50);
    expect(store.getState().history.present.guides![0]).toMatchObject({ x: 0, y: 0, width: 300, height: 200 });
  });

  it('previews nothing for a frame under one unit and places nothing on its release', () => {
    const { store, tool } = setup('thirds');
    tool.down(at(10, 10));
    tool.move(at(60, 10.5));
    expect(store.getState().preview).toBeNull();
    tool.up(at(60, 10.5));
    expect(store.getState().history.past).toHaveLength(0);
  });
});
