import { describe, expect, it } from 'vitest';
import { CommandError } from './commandError';
import { COMMAND_TYPES } from './commandSchema';
import { validateCommand } from './validateCommand';

const PREFIX = 'コマンドの形式が正しくありません: ';
const POSITIVE = '0 より大きい値を指定してください';
const COLOUR = '色は "#RRGGBB" 形式で指定してください（例: "#FF8800"）';

function refusal(value: unknown): string {
  try {
    validateCommand(value);
  } catch (error) {
    expect(error).toBeInstanceOf(CommandError);
    expect((error as CommandError).code).toBe('invalid_input');
    expect((error as CommandError).hint).toBeUndefined();
    return (error as Error).message.slice(PREFIX.length);
  }
  throw new Error('the command was accepted');
}

const rectShape = { type: 'rect', x: 0, y: 0, width: 10, height: 10 };

it('knows the 39 commands', () => {
  expect(COMMAND_TYPES).toHaveLength(39);
  expect(new Set(COMMAND_TYPES).size).toBe(39);
});

describe('refusals list every failed rule', () => {
  it.each<[string, unknown, string]>([
    ['a value that is not an object', 5, '(root): Invalid input'],
    ['null', null, '(root): Invalid input'],
    ['a missing type', { name: 'x' }, 'type: Invalid input'],
    ['an unknown type, other fields unchecked', { type: 'explode', ids: 5 }, 'type: Invalid input'],
    ['createShape with no other field', { type: 'createShape' }, 'parentId: Invalid input; shape: Invalid input'],
    ['a width of 0', { type: 'createArtboard', width: 0, height: 1 }, `width: ${POSITIVE}`],
    ['a width given as text', { type: 'createArtboard', width: '10', height: 1 }, 'width: Invalid input'],
    ['an infinite width', { type: 'createArtboard', width: Infinity, height: 1 }, 'width: Invalid input'],
    ['a NaN coordinate', { type: 'translateNodes', ids: ['a'], dx: NaN, dy: 0 }, 'dx: Invalid input'],
    ['a negative blur', { type: 'updateNode', id: 'r', props: { blur: -1 } }, 'props.blur: 0 以上の値を指定してください'],
    ['an unknown prop', { type: 'updateNode', id: 'r', props: { glow: 1 } }, 'props: Invalid input'],
    ['a fractional index', { type: 'addToSequence', id: 's', artboardIds: ['a'], index: 1.5 }, 'index: Invalid input'],
    ['a negative index', { type: 'addToSequence', id: 's', artboardIds: ['a'], index: -1 }, 'index: Invalid input'],
    ['a name of ideographic spaces', { type: 'renameDocument', name: '\u3000 ' }, 'name: 名前を入力してください'],
    ['a four-digit colour', { type: 'createShape', parentId: 'l', shape: { ...rectShape, fill: '#abcd' } }, `shape.fill: ${COLOUR}`],
    ['a fill that is neither colour nor gradient', { type: 'createShape', parentId: 'l', shape: { ...rectShape, fill: 3 } }, 'shape.fill: Invalid input'],
    [
      'a gradient with one stop',
      { type: 'updateNode', id: 'r', props: { fill: { type: 'linear', stops: [{ offset: 0, color: '#000' }] } } },
      'props.fill.stops: グラデーションには 2 つ以上の色の点が必要です',
    ],
    [
      'bad stops element by element',
      { type: 'updateNode', id: 'r', props: { fill: { type: 'radial', stops: [{ offset: 2, color: '#000' }, { offset: 0, color: 'red' }] } } },
      `props.fill.stops.0.offset: Invalid input; props.fill.stops.1.color: ${COLOUR}`,
    ],
    ['empty base64 data', { type: 'addImageAsset', mime: 'image/png', data: '', pixelWidth: 1, pixelHeight: 1 }, 'data: Invalid input; data: data は base64 で指定してください（data: の接頭辞は不要）'],
    ['a data-URL', { type: 'addImageAsset', mime: 'image/gif', data: 'data:image/png;base64,AA', pixelWidth: 0, pixelHeight: 1 }, `mime: Invalid input; data: data は base64 で指定してください（data: の接頭辞は不要）; pixelWidth: ${POSITIVE}`],
    ['an empty ids list', { type: 'deleteNodes', ids: [] }, 'ids: Invalid input'],
    ['empty ids in a list', { type: 'deleteNodes', ids: ['a', '', 3] }, 'ids.1: Invalid input; ids.2: Invalid input'],
    ['one id to clip', { type: 'clipNodes', ids: ['a'] }, 'ids: 切り抜きには形と中身の 2 つ以上の図形が必要です'],
    ['a path without contours', { type: 'createShape', parentId: 'l', shape: { type: 'path', contours: [] } }, 'shape.contours: パスには 1 つ以上の輪郭が必要です'],
    ['a contour without anchors', { type: 'createShape', parentId: 'l', shape: { type: 'path', contours: [{ closed: true, anchors: [] }] } }, 'shape.contours.0.anchors: 輪郭には 1 つ以上のアンカーが必要です'],
    ['props contours empty', { type: 'updateNode', id: 'p', props: { contours: [] } }, 'props.contours: Invalid input'],
    ['three artboards in a sequence item', { type: 'createSequence', name: 'n', items: [{ artboardIds: ['a', 'b', 'c'] }] }, 'items.0.artboardIds: Invalid input'],
    ['an unknown shape type', { type: 'createShape', parentId: 'l', shape: { type: 'star' } }, 'shape.type: Invalid input'],
    ['a font weight of 950', { type: 'updateNode', id: 't', props: { fontWeight: 950 } }, 'props.fontWeight: Invalid input'],
    ['a tilt beyond 80 degrees', { type: 'tiltImage', id: 'i', rotateX: 81 }, 'rotateX: Invalid input'],
    ['three corners', { type: 'distortImage', id: 'i', corners: [{ x: 0, y: 0 }, { x: 0, y: 0 }, { x: 0, y: 0 }] }, 'corners: Invalid input'],
    ['an unknown resize origin', { type: 'resizeNodes', ids: ['a'], width: 1, origin: 'middle' }, 'origin: Invalid input'],
  ])('%s', (_label, value, failures) => {
    expect(refusal(value)).toBe(failures);
  });
});

it('names the first failures of a list of 200,000 bad entries, where the schema library runs out of stack', () => {
  const anchors = Array.from({ length: 200_000 }, () => ({ x: 'a' }));
  const failures = refusal({ type: 'updateNode', id: 'p', props: { contours: [{ closed: false, anchors }] } });
  expect(failures.startsWith('props.contours.0.anchors.0.x: Invalid input; props.contours.0.anchors.0.y: Invalid input; props.contours.0.anchors.1.x:')).toBe(true);
  expect(failures.length).toBeLessThan(2_000);
});

describe('normalisation', () => {
  it.each([
    ['#abc', '#AABBCC'],
    ['aabbcc', '#AABBCC'],
    ['#F80', '#FF8800'],
    ['#4a90d9', '#4A90D9'],
  ])('stores the colour %s as %s', (input, stored) => {
    const command = validateCommand({ type: 'createShape', parentId: 'l', shape: { type: 'text', x: 0, y: 0, content: '', fill: input } });
    expect(command).toMatchObject({ shape: { fill: stored } });
  });

  it('fills gradient defaults and sorts the stops stably by offset', () => {
    const command = validateCommand({
      type: 'updateNode',
      id: 'r',
      props: { fill: { type: 'linear', stops: [{ offset: 1, color: '#fff' }, { offset: 0, color: '#000', opacity: 0.5 }, { offset: 1, color: '#111' }] } },
    });
    expect(command).toEqual({
      type: 'updateNode',
      id: 'r',
      props: {
        fill: {
          type: 'linear',
          angle: 90,
          stops: [
            { offset: 0, color: '#000000', opacity: 0.5 },
            { offset: 1, color: '#FFFFFF', opacity: 1 },
            { offset: 1, color: '#111111', opacity: 1 },
          ],
        },
      },
    });
  });

  it('fills radial defaults', () => {
    const stops = [{ offset: 0, color: '#000' }, { offset: 1, color: '#000' }];
    expect(validateCommand({ type: 'updateNode', id: 'r', props: { fill: { type: 'radial', stops } } })).toMatchObject({
      props: { fill: { type: 'radial', cx: 0.5, cy: 0.5, r: 0.5 } },
    });
  });

  it('trims names and drops unknown top-level keys and undefined values', () => {
    const command = validateCommand({ glow: 1, type: 'renameDocument', name: '\u3000 表紙 ' });
    expect(command).toEqual({ type: 'renameDocument', name: '表紙' });
    expect(Object.keys(validateCommand({ type: 'createLayer', artboardId: 'a', name: undefined }))).toEqual(['type', 'artboardId']);
  });

  it('rebuilds the command in schema order and keeps nulls', () => {
    const command = validateCommand({ shape: { stroke: null, height: 2, width: 1, y: 0, x: 0, type: 'rect', fill: null }, parentId: 'l', type: 'createShape' });
    expect(JSON.stringify(command)).toBe(
      '{"type":"createShape","parentId":"l","shape":{"type":"rect","x":0,"y":0,"width":1,"height":2,"fill":null,"stroke":null}}',
    );
  });
});
