import { describe, expect, it } from 'vitest';
import { artboard, makeDocument } from '../../document/testFixtures';
import type { Sequence } from '../../document/model';
import { convertFill } from './fillConversion';
import { guideFitArtboard, guideTitle } from './guideText';
import { printSizeHint } from './PrintSection';
import { unitOptions } from './propertyOptions';
import { itemPageLabels, nextSequenceName, spreadState, swapItems } from './sequenceItems';
import { guide } from '../actionTestKit';

describe('fill conversion', () => {
  const linear = { type: 'linear' as const, angle: 30, stops: [{ offset: 0, color: '#112233', opacity: 1 }, { offset: 0.5, color: '#445566', opacity: 1 }, { offset: 1, color: '#778899', opacity: 0.2 }] };
  it.each([
    ['a red solid fill to linear', '#FF0000', 'linear', { type: 'linear', angle: 90, stops: [{ offset: 0, color: '#FF0000', opacity: 1 }, { offset: 1, color: '#FF0000', opacity: 0 }] }],
    ['no fill to radial, from black', null, 'radial', { type: 'radial', cx: 0.5, cy: 0.5, r: 0.5, stops: [{ offset: 0, color: '#000000', opacity: 1 }, { offset: 1, color: '#000000', opacity: 0 }] }],
    ['a gradient to solid, its first stop’s colour', linear, 'solid', '#112233'],
    ['a linear gradient to radial, its stops kept', linear, 'radial', { type: 'radial', cx: 0.5, cy: 0.5, r: 0.5, stops: linear.stops }],
    ['a radial gradient to linear, angle 90', { type: 'radial', cx: 0.2, cy: 0.2, r: 1, stops: linear.stops }, 'linear', { type: 'linear', angle: 90, stops: linear.stops }],
    ['a fill already of the kind, unchanged', linear, 'linear', linear],
  ] as const)('%s', (_, fill, kind, expected) => {
    expect(convertFill(fill, kind)).toEqual(expected);
  });
});

describe('print units', () => {
  it.each([
    [0.1, ['0.1mm', '1mm', '1pt（72dpi）', '1px（96dpi）', '1px（300dpi）', '1px（350dpi）'], '0.1mm'],
    [25.4 / 72 + 1e-10, ['0.1mm', '1mm', '1pt（72dpi）', '1px（96dpi）', '1px（300dpi）', '1px（350dpi）'], '1pt（72dpi）'],
    [0.2, ['0.2mm', '0.1mm', '1mm', '1pt（72dpi）', '1px（96dpi）', '1px（300dpi）', '1px（350dpi）'], '0.2mm'],
  ])('offers the presets for %f with the matching one selected, else an extra first entry', (mmPerUnit, labels, selected) => {
    const options = unitOptions(mmPerUnit);
    expect(options.map((o) => o.label)).toEqual(labels);
    expect(options.filter((o) => o.selected).map((o) => o.label)).toEqual([selected]);
  });

  it('describes trim and page in millimetres rounded to one decimal', () => {
    const board = artboard('A', [], { width: 2160, height: 3030, print: { mmPerUnit: 0.1, bleedMm: 3, safeMm: 3 } });
    expect(printSizeHint(board)).toBe('仕上がり 210×297mm（塗り足し込み 216×303mm）。 赤い線が仕上がり、青い線が安全域（書き出されない）');
  });
});

describe('sequences', () => {
  const items = [{ artboardIds: ['A'] }, { artboardIds: ['B'] }, { artboardIds: ['C', 'D'] }, { artboardIds: ['E'] }];

  it('enables the spread of A (B is single), not of B (C, D is a spread), and shows C, D as on', () => {
    expect(items.map((_, i) => spreadState(items, i))).toEqual([
      { on: false, enabled: true },
      { on: false, enabled: false },
      { on: true, enabled: true },
      { on: false, enabled: false },
    ]);
  });

  it('numbers pages across items and swaps neighbours only', () => {
    expect(itemPageLabels(items)).toEqual(['p1', 'p2', 'p3–4', 'p5']);
    expect(swapItems(items, 1, 1)?.map((item) => item.artboardIds[0])).toEqual(['A', 'C', 'B', 'E']);
    expect(swapItems(items, 0, -1)).toBeNull();
  });

  it.each([
    [[], '並び 1'],
    [['並び 1', '並び 3'], '並び 2'],
    [['並び 2', '並び1', '並び 1'], '並び 3'],
  ])('names a new sequence after %j as "%s"', (names, expected) => {
    const sequences: Sequence[] = names.map((name, i) => ({ id: `s${i}`, name, items: [] }));
    expect(nextSequenceName(makeDocument([], [], { sequences }))).toBe(expected);
  });
});

describe('guides', () => {
  it('numbers guides of a kind only when there are several', () => {
    const doc = makeDocument([], [], { guides: [guide('g1'), { ...guide('g2'), kind: 'golden' }, guide('g3')] });
    expect(doc.guides?.map((g) => guideTitle(doc, g))).toEqual(['三分割 1', '黄金比', '三分割 2']);
  });

  it('fits to the topmost artboard under the centre, else the first', () => {
    const doc = makeDocument([artboard('A', []), artboard('B', [], { x: 50 }), artboard('C', [], { x: 500 })], []);
    expect(guideFitArtboard(doc, { ...guide('g'), x: 40, y: 0, width: 40, height: 40 })).toBe('B');
    expect(guideFitArtboard(doc, { ...guide('g'), x: 2000, y: 2000 })).toBe('A');
    expect(guideFitArtboard(makeDocument([], []), guide('g'))).toBeNull();
  });
});
