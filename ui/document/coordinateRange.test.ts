import { describe, expect, it } from 'vitest';
import { applyCommands } from './applyCommands';
import { deterministicEnv } from './commandEnv';
import './commands/index';
import type { Document } from './model';
import { artboard, sampleDocument } from './testFixtures';

const HUGE = 1e308;
const JUST_OVER = 10_000_001;

const rectAt = (extra: object) => ({ type: 'createShape', parentId: 'l1', id: 'new', shape: { type: 'rect', x: 0, y: 0, width: 10, height: 10, ...extra } });
const pathOf = (anchors: object[]) => ({ type: 'createShape', parentId: 'l1', id: 'new', shape: { type: 'path', contours: [{ closed: false, anchors }] } });

describe('commands that put a number beyond ±10,000,000', () => {
  it.each<[string, object, string, string]>([
    ['a huge artboard', { type: 'createArtboard', id: 'big', width: HUGE, height: 100 }, 'big', 'width'],
    ['an artboard placed too far', { type: 'createArtboard', id: 'big', x: -JUST_OVER, width: 100, height: 100 }, 'big', 'x'],
    ['an artboard made too tall', { type: 'updateArtboard', id: 'a1', height: JUST_OVER }, 'a1', 'height'],
    ['a huge guide', { type: 'createGuide', id: 'gd', kind: 'thirds', x: 0, y: 0, width: HUGE, height: 10 }, 'gd', 'width'],
    ['a rectangle placed too far', rectAt({ y: JUST_OVER }), 'new', 'y'],
    ['a huge corner radius', rectAt({ cornerRadius: HUGE }), 'new', 'cornerRadius'],
    ['a huge blur', rectAt({ blur: JUST_OVER }), 'new', 'blur'],
    ['a huge stroke', rectAt({ stroke: { color: '#000000', width: HUGE } }), 'new', 'stroke.width'],
    ['an ellipse too wide', { type: 'createShape', parentId: 'l1', id: 'new', shape: { type: 'ellipse', x: 0, y: 0, width: HUGE, height: 1 } }, 'new', 'width'],
    ['an anchor too far', pathOf([{ x: 0, y: 0 }, { x: HUGE, y: 0 }]), 'new', 'contours[0].anchors[1].x'],
    ['a handle offset too long', pathOf([{ x: 0, y: 0 }, { x: 1, y: 0, out: { x: 0, y: -JUST_OVER } }]), 'new', 'contours[0].anchors[1].out.y'],
    ['a huge anchor radius', pathOf([{ x: 0, y: 0, cornerRadius: HUGE }]), 'new', 'contours[0].anchors[0].cornerRadius'],
    ['a huge font size', { type: 'createShape', parentId: 'l1', id: 'new', shape: { type: 'text', x: 0, y: 0, content: 'あ', fontSize: HUGE } }, 'new', 'fontSize'],
    ['a move too far', { type: 'translateNodes', ids: ['r1'], dx: 0, dy: JUST_OVER }, 'r1', 'y'],
    ['a huge update', { type: 'updateNode', id: 'r1', props: { width: HUGE } }, 'r1', 'width'],
    ['a resize too far', { type: 'resizeNodes', ids: ['g1'], width: JUST_OVER }, 'r2', 'width'],
  ])('%s fails the batch naming the field', (_name, command, id, field) => {
    const doc = sampleDocument();
    const result = applyCommands(doc, [{ type: 'renameDocument', name: '前' }, command], deterministicEnv());
    expect(result.ok).toBe(false);
    if (result.ok) return;
    expect(result.error).toMatchObject({ code: 'constraint', commandIndex: 1 });
    expect(result.error.message).toMatch(new RegExp(`^"${id}" の ${field.replace(/[.[\]]/g, '\\$&')} が範囲外です（`));
    expect(result.error.hint).toContain('±10,000,000');
  });

  it.each([
    ['the limit itself', { type: 'createArtboard', x: -10_000_000, y: 10_000_000, width: 10_000_000, height: 1 }],
    ['a path up to the limit', pathOf([{ x: 10_000_000, y: -10_000_000, in: { x: 10_000_000, y: 0 } }])],
    ['a large rotation, which is no position', rectAt({ rotation: 1e9 })],
  ])('accepts %s', (_name, command) => {
    expect(applyCommands(sampleDocument(), [command], deterministicEnv()).ok).toBe(true);
  });
});

describe('a stored document that already holds a number beyond the range', () => {
  const stored = (): Document => {
    const doc = sampleDocument();
    return { ...doc, artboards: { a1: artboard('a1', ['l1'], { width: HUGE, height: HUGE }) } };
  };

  it.each([
    ['a command elsewhere', { type: 'updateNode', id: 'r1', props: { x: 5 } }],
    ['renaming the artboard', { type: 'updateArtboard', id: 'a1', name: '広すぎる' }],
    ['moving the artboard', { type: 'updateArtboard', id: 'a1', x: 20 }],
  ])('still takes %s', (_name, command) => {
    expect(applyCommands(stored(), [command], deterministicEnv()).ok).toBe(true);
  });

  it('refuses a new number beyond the range on the same record', () => {
    const result = applyCommands(stored(), [{ type: 'updateArtboard', id: 'a1', y: -HUGE }], deterministicEnv());
    expect(result).toMatchObject({ ok: false, error: { code: 'constraint', message: expect.stringMatching(/^"a1" の y が範囲外です/) } });
  });
});
