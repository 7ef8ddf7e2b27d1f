import { describe, expect, it } from 'vitest';
import type { Document } from '../document/model';
import { artboard, layer, makeDocument, rect } from '../document/testFixtures';
import { ExportError } from './exportError';
import {
  buildExportItems,
  buildPdfItem,
  buildPrintSpec,
  defaultExportTarget,
  exportableArtboards,
  resolveExportTargets,
} from './exportJobs';
import type { ExportRequest, ExportTarget, ImageExportItem, PdfExportItem } from './exportTypes';

const WHITE = 'fill="#FFFFFF"';
const PRINT = { mmPerUnit: 0.5, bleedMm: 3, safeMm: 0 };

// a1 (print settings), a2 (none, 1000 × 500), a3 (print settings), ref (reference board).
function sampleDoc(extra: Partial<Document> = {}): Document {
  return makeDocument(
    [
      artboard('a1', ['l1'], { name: '表紙', width: 100, height: 50, print: PRINT }),
      artboard('a2', ['l2'], { name: '本文', width: 1000, height: 500 }),
      artboard('a3', [], { name: '裏', print: PRINT }),
      artboard('ref', ['l3'], { name: '資料', kind: 'reference' }),
    ],
    [layer('l1', 'a1', ['r1']), rect('r1', 'l1'), layer('l2', 'a2', ['r2']), rect('r2', 'l2'), layer('l3', 'ref', ['r3']), rect('r3', 'l3')],
    {
      sequences: [
        { id: 's1', name: '本編', items: [{ artboardIds: ['a1'] }, { artboardIds: ['a2', 'a1'] }] },
        { id: 's2', name: '空', items: [] },
      ],
      ...extra,
    },
  );
}

function png(target: ExportTarget, extra: Partial<ExportRequest> = {}): ExportRequest {
  return { format: 'png', target, baseName: 'x', ...extra };
}

function refusal(run: () => unknown): { message: string; hint?: string } {
  try {
    run();
  } catch (error) {
    expect(error).toBeInstanceOf(ExportError);
    const { message, hint } = error as ExportError;
    return hint === undefined ? { message } : { message, hint };
  }
  throw new Error('expected an ExportError');
}

describe('resolveExportTargets', () => {
  it.each<[string, ExportTarget, string[]]>([
    ['all exportable artboards', 'all', ['a1', 'a2', 'a3']],
    ['one artboard', 'a2', ['a2']],
    ['a sequence, spreads flattened and repeats kept', { sequenceId: 's1' }, ['a1', 'a2', 'a1']],
    ['a list, in its order', ['a3', 'a1'], ['a3', 'a1']],
  ])('%s', (_name, target, expected) => {
    expect(resolveExportTargets(sampleDoc(), target)).toEqual(expected);
  });

  const REFERENCE_HINT = '書き出すなら updateArtboard で kind を null にして素材置き場の印を外すか、copyNodes でデザインのアートボードに複製してください';
  it.each<[string, Document, ExportTarget, { message: string; hint?: string }]>([
    ['unknown sequence', sampleDoc(), { sequenceId: 'nope' }, { message: '並び "nope" が見つかりません', hint: '文書の並び: s1（本編）, s2（空）' }],
    ['unknown sequence, none at all', sampleDoc({ sequences: undefined }), { sequenceId: 'nope' }, { message: '並び "nope" が見つかりません', hint: '文書の並び: (なし)' }],
    ['empty sequence', sampleDoc(), { sequenceId: 's2' }, { message: '並び「空」にページがありません', hint: 'addToSequence でアートボードを足してから書き出してください' }],
    ['unknown artboard', sampleDoc(), 'zz', { message: 'アートボード "zz" が見つかりません' }],
    ['reference board', sampleDoc(), ['a1', 'ref'], { message: '「資料」は素材置き場なので書き出せません', hint: REFERENCE_HINT }],
    ['empty list', sampleDoc(), [], { message: '書き出せるアートボードがありません', hint: '素材置き場（kind: reference）は書き出さないので、デザインのアートボードを作ってください' }],
    [
      'all, with only reference boards',
      makeDocument([artboard('ref', [], { kind: 'reference' })], []),
      'all',
      { message: '書き出せるアートボードがありません', hint: '素材置き場（kind: reference）は書き出さないので、デザインのアートボードを作ってください' },
    ],
  ])('refuses: %s', (_name, doc, target, expected) => {
    expect(refusal(() => resolveExportTargets(doc, target))).toEqual(expected);
  });

  it('leaves reference boards out of the exportable list', () => {
    expect(exportableArtboards(sampleDoc())).toEqual(['a1', 'a2', 'a3']);
  });
});

describe('buildExportItems for images', () => {
  it('numbers the files only when there are several', () => {
    expect(buildExportItems(sampleDoc(), png(['a1', 'a2', 'a3'])).map((i) => i.fileName)).toEqual(['x-1.png', 'x-2.png', 'x-3.png']);
    expect(buildExportItems(sampleDoc(), png('a1')).map((i) => i.fileName)).toEqual(['x.png']);
    expect(buildExportItems(sampleDoc(), png('a1', { baseName: '../a:b', format: 'jpg' }))[0].fileName).toBe('-a-b.jpg');
  });

  it.each<[string, Partial<ExportRequest>, number, number, number]>([
    ['width wins over scale', { width: 2000, scale: 5 }, 2, 2000, 1000],
    ['width 0 falls back to scale', { width: 0, scale: 3 }, 3, 3000, 1500],
    ['scale alone', { scale: 0.5 }, 0.5, 500, 250],
    ['neither gives scale 1', {}, 1, 1000, 500],
    ['svg always at scale 1', { format: 'svg', width: 2000, scale: 5 }, 1, 1000, 500],
    ['jpg rounds the pixel size', { format: 'jpg', scale: 1.0005 }, 1.0005, 1001, 500],
  ])('%s', (_name, extra, scale, width, height) => {
    const [item] = buildExportItems(sampleDoc(), png('a2', extra)) as ImageExportItem[];
    expect(item).toMatchObject({ scale, width, height });
  });

  const tooLarge = (name: string, s: string) => `「${name}」を ${s} 倍にすると大きすぎます（一辺 16384px まで）`;
  it.each<[string, { width: number; height: number }, Partial<ExportRequest>, string | null]>([
    ['svg 20000 wide, though it has no pixels', { width: 20000, height: 10 }, { format: 'svg' }, tooLarge('big', '1')],
    ['svg exactly 16384 wide', { width: 16384, height: 10 }, { format: 'svg' }, null],
    ['png 16385 tall', { width: 10, height: 16385 }, {}, tooLarge('big', '1')],
    ['png reaching 16384 by scale', { width: 1024, height: 10 }, { scale: 16 }, null],
    ['png past 16384 by scale, shown to two decimals', { width: 1000, height: 10 }, { scale: 16.386 }, tooLarge('big', '16.39')],
    ['png reaching 16384 by width', { width: 1000, height: 10 }, { width: 16384 }, null],
    ['png past 16384 by width', { width: 1000, height: 10 }, { width: 16385 }, tooLarge('big', '16.39')],
    ['scale 0', { width: 10, height: 10 }, { scale: 0 }, tooLarge('big', '0')],
    ['negative scale', { width: 10, height: 10 }, { scale: -2 }, tooLarge('big', '-2')],
    ['scale NaN', { width: 10, height: 10 }, { scale: Number.NaN }, tooLarge('big', 'NaN')],
  ])('size limit: %s', (_name, size, extra, message) => {
    const doc = makeDocument([artboard('big', [], { name: 'big', ...size })], []);
    if (message === null) expect(buildExportItems(doc, png('big', extra))).toHaveLength(1);
    else expect(refusal(() => buildExportItems(doc, png('big', extra)))).toEqual({ message });
  });

  it.each<[ExportRequest['format'], boolean | undefined, boolean]>([
    ['png', true, false],
    ['png', undefined, true],
    ['svg', true, false],
    ['jpg', true, true],
  ])('%s with transparent %s draws the white background: %s', (format, transparent, white) => {
    const [item] = buildExportItems(sampleDoc(), png('a1', { format, transparent })) as ImageExportItem[];
    expect(item.svg.includes(WHITE)).toBe(white);
  });
});

describe('PDF jobs', () => {
  it.each<[string, string[], ExportRequest['colorMode'], boolean | undefined, 'cmyk' | 'rgb']>([
    ['every artboard with print settings', ['a1', 'a3'], undefined, undefined, 'cmyk'],
    ['every artboard with print settings and the profile found', ['a1', 'a3'], undefined, true, 'cmyk'],
    ['every artboard with print settings but no profile', ['a1', 'a3'], undefined, false, 'rgb'],
    ['one without', ['a1', 'a2'], undefined, true, 'rgb'],
    ['an explicit mode wins (cmyk)', ['a1', 'a2'], 'cmyk', undefined, 'cmyk'],
    ['an explicit mode wins even without the profile', ['a1', 'a3'], 'cmyk', false, 'cmyk'],
    ['an explicit mode wins (rgb)', ['a1', 'a3'], 'rgb', true, 'rgb'],
  ])('colour mode: %s', (_name, ids, colorMode, cmykProfile, expected) => {
    const [item] = buildExportItems(sampleDoc(), { format: 'pdf', target: ids, baseName: 'x', colorMode }, { cmykProfile }) as PdfExportItem[];
    expect(item.pdf.colorMode).toBe(expected);
  });

  it('makes one file of every page on white, with its scale, bleed and size in millimetres', () => {
    const items = buildExportItems(sampleDoc(), { format: 'pdf', target: { sequenceId: 's1' }, baseName: '本/編', transparent: true });
    expect(items).toHaveLength(1);
    const item = items[0] as PdfExportItem;
    expect(item.fileName).toBe('本-編.pdf');
    expect(Object.keys(item.pdf)).toEqual(['colorMode', 'pages']);
    expect(item.pdf.pages.map(({ svg: _svg, ...page }) => page)).toEqual([
      { mmPerUnit: 0.5, bleedMm: 3, widthMm: 50, heightMm: 25 },
      { mmPerUnit: 25.4 / 96, bleedMm: 0, widthMm: (1000 * 25.4) / 96, heightMm: (500 * 25.4) / 96 },
      { mmPerUnit: 0.5, bleedMm: 3, widthMm: 50, heightMm: 25 },
    ]);
    expect(item.pdf.pages.every((p) => p.svg.includes(WHITE))).toBe(true);
    expect(item.pdf.pages[0].svg).toContain('viewBox="0 0 100 50"');
  });

  it.each<[string, 'trim' | 'bleed' | 'marks' | undefined, boolean, boolean]>([
    ['no finish crops to the trim', undefined, true, false],
    ['trim', 'trim', true, false],
    ['bleed keeps the whole page', 'bleed', false, false],
    ['marks', 'marks', false, true],
  ])('print spec: %s', (_name, finish, cropToTrim, cropMarks) => {
    const spec = buildPrintSpec(sampleDoc(), { target: ['a1', 'a3'], title: 'チラシ/表', finish });
    expect(spec.title).toBe('チラシ/表');
    expect(spec.pdf).toMatchObject({ colorMode: 'rgb', cropToTrim, cropMarks });
    expect(spec.pdf.pages).toHaveLength(2);
  });

  it('refuses a print of a reference board like an export', () => {
    expect(refusal(() => buildPrintSpec(sampleDoc(), { target: 'ref', title: 't' })).message).toBe('「資料」は素材置き場なので書き出せません');
  });

  it('builds the same pages for a print as for an RGB export', () => {
    const doc = sampleDoc();
    const spec = buildPrintSpec(doc, { target: 'all', title: 't' });
    expect(spec.pdf.pages).toEqual(buildPdfItem(doc, ['a1', 'a2', 'a3'], { baseName: 't' }).pdf.pages);
  });
});

describe('defaultExportTarget', () => {
  const store = (doc: Document, selection: string[]) => ({ getState: () => ({ history: { present: doc }, selection }) });
  it.each<[string, string[], ExportTarget]>([
    ['no selection: the first exportable artboard', [], 'a1'],
    ['the artboard of the selected node', ['r2'], 'a2'],
    ['ids that are no nodes are skipped', ['a3', 'missing', 'r2'], 'a2'],
    ['the first node decides; on a reference board, the first exportable', ['r3', 'r2'], 'a1'],
  ])('%s', (_name, selection, expected) => {
    expect(defaultExportTarget(store(sampleDoc(), selection))).toBe(expected);
  });

  it('answers "all" when nothing is exportable', () => {
    expect(defaultExportTarget(store(makeDocument([artboard('ref', [], { kind: 'reference' })], []), []))).toBe('all');
  });
});
