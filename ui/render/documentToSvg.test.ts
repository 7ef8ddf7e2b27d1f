import { afterEach, describe, expect, it } from 'vitest';
import type { Document, EllipseNode, ImageNode, Node, PathNode, RectNode } from '../document/model';
import { PNG_ASSET, artboard, group, image, layer, makeDocument, rect, text } from '../document/testFixtures';
import { testPngCodec } from '../document/testPngCodec';
import { fallbackMeasurer } from '../document/textLayout';
import { prewarpImages, setRasterCodec, warpedImageFor } from '../document/warpedImageCache';
import { blurredShapeSvg, documentToSvg, setSvgTextMeasurer, setWarpedImageLookup, textNodeSvg } from './documentToSvg';

const ROOT = '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"';
const WHITE_100 = '<rect x="0" y="0" width="100" height="100" fill="#FFFFFF"/>';

afterEach(() => {
  setSvgTextMeasurer(fallbackMeasurer);
  setWarpedImageLookup(() => null);
});

// One artboard "a1" (100 × 100) with layer "l1" holding the given nodes.
function oneBoard(nodes: Node[], extra: Partial<Document> = {}): Document {
  const children = nodes.filter((n) => n.parentId === 'l1').map((n) => n.id);
  return makeDocument([artboard('a1', ['l1'])], [layer('l1', 'a1', children), ...nodes], extra);
}

// The markup of the layer's content in a one-artboard document without background.
function body(nodes: Node[], extra: Partial<Document> = {}): string {
  const svg = documentToSvg(oneBoard(nodes, extra), { artboardId: 'a1', background: false });
  const prefix = `${ROOT} viewBox="0 0 100 100" width="100" height="100"><g>`;
  expect(svg.startsWith(prefix)).toBe(true);
  expect(svg.endsWith('</g></svg>')).toBe(true);
  return svg.slice(prefix.length, -'</g></svg>'.length);
}

function ellipse(id: string, extra: Partial<EllipseNode> = {}): EllipseNode {
  const { cornerRadius: _c, ...base } = rect(id, 'l1');
  return { ...base, type: 'ellipse', ...extra } as EllipseNode;
}

function path(id: string, extra: Partial<PathNode> = {}): PathNode {
  const { x: _x, y: _y, width: _w, height: _h, rotation: _r, cornerRadius: _c, ...base } = rect(id, 'l1');
  return {
    ...base,
    type: 'path',
    contours: [{ closed: true, anchors: [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 10 }] }],
    ...extra,
  } as PathNode;
}

describe('documentToSvg frames', () => {
  const boards = (kinds: ('reference' | undefined)[]) =>
    makeDocument(
      kinds.map((kind, i) => artboard(`a${i}`, [`l${i}`], { x: i * 200, y: 10, ...(kind ? { kind } : {}) })),
      kinds.map((_, i) => layer(`l${i}`, `a${i}`)),
    );

  it.each<[string, Document, Parameters<typeof documentToSvg>[1], string]>([
    ['no artboards: an empty 1 × 1 root', makeDocument([], []), {}, `${ROOT} viewBox="0 0 1 1" width="1" height="1"></svg>`],
    [
      'normal boards only: references left out of body and frame',
      boards(['reference', undefined]),
      { background: false },
      `${ROOT} viewBox="200 10 100 100" width="100" height="100"><g transform="translate(200 10)"><g></g></g></svg>`,
    ],
    [
      'all references: every board is written',
      boards(['reference', 'reference']),
      { background: false },
      `${ROOT} viewBox="0 10 300 100" width="300" height="100"><g transform="translate(0 10)"><g></g></g><g transform="translate(200 10)"><g></g></g></svg>`,
    ],
    [
      'an empty artboardId counts as absent; backgrounds on by default, one per board below its layers',
      boards([undefined]),
      { artboardId: '' },
      `${ROOT} viewBox="0 10 100 100" width="100" height="100"><g transform="translate(0 10)">${WHITE_100}<g></g></g></svg>`,
    ],
    [
      'one artboard is written in its own frame, without translation',
      boards([undefined, undefined]),
      { artboardId: 'a1' },
      `${ROOT} viewBox="0 0 100 100" width="100" height="100">${WHITE_100}<g></g></svg>`,
    ],
  ])('%s', (_name, doc, options, expected) => {
    expect(documentToSvg(doc, options)).toBe(expected);
  });

  it('refuses an artboard id that names no artboard', () => {
    expect(() => documentToSvg(boards([undefined]), { artboardId: 'zz' })).toThrow('アートボード "zz" が見つかりません');
  });

  it('writes sizes with at most 3 decimals and no negative zero', () => {
    const doc = makeDocument([artboard('a1', ['l1'], { x: -0.0001, width: 1 / 3, height: 2.0 })], [layer('l1', 'a1')]);
    expect(documentToSvg(doc, { background: false })).toBe(
      `${ROOT} viewBox="0 0 0.333 2" width="0.333" height="2"><g transform="translate(0 0)"><g></g></g></svg>`,
    );
  });
});

describe('shape writers', () => {
  it.each<[string, Node, string]>([
    ['a plain rect', rect('r', 'l1'), '<rect x="0" y="0" width="10" height="10" fill="#4A90D9" stroke="none"/>'],
    [
      'rx clamped to half the shorter side; stroke, opacity and rotation about the centre',
      rect('r', 'l1', { width: 20, cornerRadius: 8, stroke: { color: '#000000', width: 2 }, opacity: 0.5, rotation: 30, fill: null }),
      '<rect x="0" y="0" width="20" height="10" rx="5" fill="none" stroke="#000000" stroke-width="2" opacity="0.5" transform="rotate(30 10 5)"/>',
    ],
    ['a corner radius of 0 writes no rx', rect('r', 'l1', { cornerRadius: 0, x: 1 / 3 }), '<rect x="0.333" y="0" width="10" height="10" fill="#4A90D9" stroke="none"/>'],
    [
      'an ellipse by centre and radii',
      ellipse('e', { x: 10, y: 20, width: 30, height: 10, rotation: 90 }),
      '<ellipse cx="25" cy="25" rx="15" ry="5" fill="#4A90D9" stroke="none" transform="rotate(90 25 25)"/>',
    ],
    ['a path: data, even-odd, no rotation', path('p'), '<path d="M0 0 L10 0 L10 10 Z" fill-rule="evenodd" fill="#4A90D9" stroke="none"/>'],
    [
      'a linear gradient stands inline before its shape',
      rect('r', 'l1', {
        fill: { type: 'linear', angle: 0, stops: [{ offset: 0, color: '#FF0000', opacity: 1 }, { offset: 1, color: '#0000FF', opacity: 0.25 }] },
      }),
      '<linearGradient id="fill-r" gradientUnits="userSpaceOnUse" x1="0" y1="5" x2="10" y2="5"><stop offset="0" stop-color="#FF0000"/><stop offset="1" stop-color="#0000FF" stop-opacity="0.25"/></linearGradient>' +
        '<rect x="0" y="0" width="10" height="10" fill="url(#fill-r)" stroke="none"/>',
    ],
    [
      'a radial gradient sized by the longer side',
      ellipse('e', { width: 40, fill: { type: 'radial', cx: 0.5, cy: 0.25, r: 0.5, stops: [{ offset: 0, color: '#FFFFFF', opacity: 1 }, { offset: 1, color: '#000000', opacity: 1 }] } }),
      '<radialGradient id="fill-e" gradientUnits="userSpaceOnUse" cx="20" cy="2.5" r="20"><stop offset="0" stop-color="#FFFFFF"/><stop offset="1" stop-color="#000000"/></radialGradient>' +
        '<ellipse cx="20" cy="5" rx="20" ry="5" fill="url(#fill-e)" stroke="none"/>',
    ],
    [
      'a blur filter grown by 3 blur plus half the stroke',
      rect('r', 'l1', { blur: 2, stroke: { color: '#000000', width: 4 } }),
      '<filter id="blur-r" filterUnits="userSpaceOnUse" x="-8" y="-8" width="26" height="26"><feGaussianBlur stdDeviation="2"/></filter>' +
        '<rect x="0" y="0" width="10" height="10" fill="#4A90D9" stroke="#000000" stroke-width="4" filter="url(#blur-r)"/>',
    ],
    [
      'a path without points writes the references but no definitions',
      path('p', { contours: [], blur: 1, fill: { type: 'linear', angle: 90, stops: [{ offset: 0, color: '#000000', opacity: 1 }, { offset: 1, color: '#FFFFFF', opacity: 1 }] } }),
      '<path d="" fill-rule="evenodd" fill="url(#fill-p)" stroke="none" filter="url(#blur-p)"/>',
    ],
  ])('%s', (_name, node, expected) => {
    expect(body([node])).toBe(expected);
  });
});

describe('ids in definitions', () => {
  it('escapes an unusual id identically in the element and in its reference, keeping generated ids as they are', () => {
    const odd = rect('a b"<&:é', 'l1', { blur: 1 });
    const generated = rect('rect_ab12.x-y', 'l1', { blur: 1, x: 20 });
    const out = body([odd, generated]);
    const escaped = 'blur-a:20:b:22::3C::26::3A::E9:';
    expect(out).toContain(`<filter id="${escaped}"`);
    expect(out).toContain(`filter="url(#${escaped})"`);
    expect(out).toContain('<filter id="blur-rect_ab12.x-y"');
    expect(out).toContain('filter="url(#blur-rect_ab12.x-y)"');
  });

  it('keeps ids that differ only by an escape sequence apart', () => {
    const out = body([rect(':20:', 'l1', { blur: 1 }), rect(' ', 'l1', { blur: 1 })]);
    expect(out).toContain('id="blur-:3A:20:3A:"');
    expect(out).toContain('id="blur-:20:"');
  });
});

describe('containers and visibility', () => {
  const clipped = (maskId: string | undefined, extra: Node[] = [], maskVisible = true) => [
    group('g', 'l1', ['m', 'r', ...extra.map((n) => n.id)], maskId === undefined ? {} : { clipMaskId: maskId }),
    rect('m', 'g', { visible: maskVisible, x: 2, cornerRadius: 1 }),
    rect('r', 'g', { width: 50 }),
    ...extra,
  ];
  const maskClip =
    '<g><clipPath id="clip-g"><path d="M2 1 C2 0.448 2.448 0 3 0 L11 0 C11.552 0 12 0.448 12 1 L12 9 C12 9.552 11.552 10 11 10 L3 10 C2.448 10 2 9.552 2 9 Z" clip-rule="evenodd"/></clipPath>' +
    '<g clip-path="url(#clip-g)"><rect x="0" y="0" width="50" height="10" fill="#4A90D9" stroke="none"/></g></g>';
  const plainGroup =
    '<g><rect x="2" y="0" width="10" height="10" rx="1" fill="#4A90D9" stroke="none"/><rect x="0" y="0" width="50" height="10" fill="#4A90D9" stroke="none"/></g>';

  it('clips a group by its mask, which is not drawn', () => {
    expect(body(clipped('m'))).toBe(maskClip);
  });

  it('clips with a hidden mask too', () => {
    expect(body(clipped('m', [], false))).toBe(maskClip);
  });

  it.each<[string, Node[]]>([
    ['a mask that names a text', [group('g', 'l1', ['m', 'r', 't'], { clipMaskId: 't' }), rect('m', 'g', { x: 2, cornerRadius: 1 }), rect('r', 'g', { width: 50 }), text('t', 'g', { content: '' })]],
    ['a mask that names a missing node', clipped('zz')],
    ['a mask that is not a child', [...clipped(undefined), rect('o', 'l1', { visible: false })].map((n) => (n.id === 'g' ? { ...n, clipMaskId: 'o' } : n))],
  ])('writes a plain group for %s', (_name, nodes) => {
    expect(body(nodes).startsWith(plainGroup.slice(0, -'</g>'.length))).toBe(true);
  });

  it('leaves out hidden nodes with their subtrees, and images without their asset', () => {
    const nodes: Node[] = [group('g', 'l1', ['r'], { visible: false }), rect('r', 'g'), image('i', 'l1', 'missing')];
    expect(body(nodes)).toBe('');
  });

  it('walks a deep chain of groups without exhausting the stack', () => {
    const nodes: Node[] = [];
    const depth = 20_000;
    for (let i = 0; i < depth; i++) nodes.push(group(`g${i}`, i === 0 ? 'l1' : `g${i - 1}`, i + 1 < depth ? [`g${i + 1}`] : []));
    expect(body(nodes)).toBe('<g>'.repeat(depth) + '</g>'.repeat(depth));
  });
});

describe('text', () => {
  it.each<[string, Partial<Parameters<typeof text>[2]>, string]>([
    [
      'two lines without spacing give two tspans',
      { content: 'ab\ncd' },
      '<text xml:space="preserve" font-family="Zen Kaku Gothic New" font-weight="400" font-size="16" fill="#000000"><tspan x="0" y="18.08">ab</tspan><tspan x="0" y="42.08">cd</tspan></text>',
    ],
    [
      'letter spacing gives one tspan per character, the blank included; an empty line none',
      { content: 'a b日\n', letterSpacing: 50, x: 1, y: 2 },
      '<text xml:space="preserve" font-family="Zen Kaku Gothic New" font-weight="400" font-size="16" fill="#000000"><tspan x="1" y="20.08">a</tspan><tspan x="9.8" y="20.08"> </tspan><tspan x="18.6" y="20.08">b</tspan><tspan x="27.4" y="20.08">日</tspan></text>',
    ],
    [
      'markup characters escaped in text and family; forbidden controls dropped; opacity and rotation',
      { content: 'a&<>"\u0001\'\t', fontFamily: 'A "B"\u0000', opacity: 0.5, rotation: 45, width: 40, height: 24, fontWeight: 700 },
      '<text xml:space="preserve" font-family="A &quot;B&quot;" font-weight="700" font-size="16" fill="#000000" opacity="0.5" transform="rotate(45 20 12)"><tspan x="0" y="18.08">a&amp;&lt;&gt;&quot;\'\t</tspan></text>',
    ],
  ])('%s', (_name, extra, expected) => {
    expect(body([text('t', 'l1', extra)])).toBe(expected);
  });

  it('writes a lone surrogate and U+FFFE as nothing', () => {
    expect(body([text('t', 'l1', { content: 'x\uD800y\uFFFEz😀' })])).toContain('>xyz😀</tspan>');
  });

  it('measures with the installed measurer', () => {
    setSvgTextMeasurer({ width: () => 0, metrics: () => ({ ascent: 10, descent: 2 }) });
    expect(body([text('t', 'l1', { content: 'a', fontSize: 10, lineHeight: 2 })])).toContain('<tspan x="0" y="14">a</tspan>');
  });

  it('textNodeSvg writes the text alone at opacity 1 in the given viewport', () => {
    expect(textNodeSvg(text('t', 'l1', { content: 'a', opacity: 0.3 }), 200, 50.5)).toBe(
      `${ROOT} viewBox="0 0 200 50.5" width="200" height="50.5"><text xml:space="preserve" font-family="Zen Kaku Gothic New" font-weight="400" font-size="16" fill="#000000"><tspan x="0" y="18.08">a</tspan></text></svg>`,
    );
  });
});

describe('images', () => {
  const href = `data:image/png;base64,${PNG_ASSET.data}`;
  const assets = { asset1: PNG_ASSET };
  const distorted: ImageNode = {
    ...image('i', 'l1', 'asset1'),
    opacity: 0.5,
    corners: [{ x: 10, y: 10 }, { x: 50, y: 20 }, { x: 45, y: 60 }, { x: 5, y: 40 }],
  };

  it('writes a plain image with opacity and rotation before its href', () => {
    const node: ImageNode = { ...image('i', 'l1', 'asset1'), opacity: 0.5, rotation: 90 };
    expect(body([node], { assets })).toBe(
      `<image x="0" y="0" width="4" height="4" preserveAspectRatio="none" opacity="0.5" transform="rotate(90 2 2)" xlink:href="${href}"/>`,
    );
  });

  it('maps an unwarped distorted image onto three corners, opacity after the transform', () => {
    expect(body([distorted], { assets })).toBe(
      `<image x="0" y="0" width="1" height="1" preserveAspectRatio="none" transform="matrix(40 10 -5 30 10 10)" opacity="0.5" xlink:href="${href}"/>`,
    );
  });

  it('writes the warped raster at its bounds once the lookup has one', () => {
    setWarpedImageLookup((_doc, node) =>
      node.id === 'i' ? { href: 'data:image/png;base64,AAAA', bounds: { x: 5, y: 10, width: 45, height: 50 }, image: {} as CanvasImageSource } : null,
    );
    expect(body([distorted], { assets })).toBe(
      '<image x="5" y="10" width="45" height="50" preserveAspectRatio="none" opacity="0.5" xlink:href="data:image/png;base64,AAAA"/>',
    );
  });
});

describe('images with the warped-image cache', () => {
  it('writes the three-corner fallback before prewarming and the raster after it', async () => {
    setRasterCodec(testPngCodec);
    setWarpedImageLookup(warpedImageFor);
    const node: ImageNode = { ...image('i', 'l1', 'asset1'), width: 2, height: 2, corners: [{ x: 1, y: 1 }, { x: 5, y: 1 }, { x: 5, y: 3 }, { x: 1, y: 3 }] };
    // A 1 × 1 opaque white PNG.
    const asset = { mime: 'image/png' as const, data: 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4//8/AwAI/AL+hc2rNAAAAABJRU5ErkJggg==', pixelWidth: 1, pixelHeight: 1 };
    const doc = oneBoard([node], { assets: { asset1: asset } });
    expect(body([node], { assets: { asset1: asset } })).toContain('transform="matrix(4 0 0 2 1 1)"');
    await prewarpImages(doc);
    const warped = warpedImageFor(doc, node);
    expect(warped).not.toBeNull();
    expect(body([node], { assets: { asset1: asset } })).toBe(
      `<image x="1" y="1" width="4" height="2" preserveAspectRatio="none" xlink:href="${warped?.href}"/>`,
    );
  });
});

describe('blurredShapeSvg', () => {
  it('covers the blur region turned with the shape, at the given scale', () => {
    const node: RectNode = rect('r', 'l1', { x: 0, y: 0, width: 100, height: 50, rotation: 90, blur: 2 });
    const result = blurredShapeSvg(node, 2);
    const bounds = result?.bounds ?? { x: NaN, y: NaN, width: NaN, height: NaN };
    [bounds.x, bounds.y, bounds.width, bounds.height].forEach((v, i) => expect(v).toBeCloseTo([19, -31, 62, 112][i], 9));
    expect(result?.svg).toBe(
      `${ROOT} viewBox="19 -31 62 112" width="124" height="224">` +
        '<filter id="blur-r" filterUnits="userSpaceOnUse" x="-6" y="-6" width="112" height="62"><feGaussianBlur stdDeviation="2"/></filter>' +
        '<rect x="0" y="0" width="100" height="50" fill="#4A90D9" stroke="none" filter="url(#blur-r)" transform="rotate(90 50 25)"/></svg>',
    );
  });

  it.each<[string, Node]>([
    ['no blur', rect('r', 'l1')],
    ['a path without points', path('p', { contours: [], blur: 2 })],
  ])('answers nothing for %s', (_name, node) => {
    expect(blurredShapeSvg(node as RectNode, 1)).toBeNull();
  });
});

describe('a stored document holding numbers beyond the drawable range', () => {
  it('writes the rest and leaves out what cannot be drawn', () => {
    const doc = makeDocument(
      [artboard('a1', ['l1']), artboard('far', ['l2'], { x: 200, width: 1e308, height: 1e308 })],
      [
        layer('l1', 'a1', ['r1', 'huge', 'tx']),
        rect('r1', 'l1', { x: 5, y: 5, width: 20, height: 20 }),
        rect('huge', 'l1', { x: 1e308, width: 1e308 }),
        text('tx', 'l1', { fontSize: 1e308, content: 'あ' }),
        layer('l2', 'far', ['r2']),
        rect('r2', 'l2'),
      ],
    );
    const whole = documentToSvg(doc);
    expect(whole).toContain(`viewBox="0 0 100 100"`);
    expect(whole).not.toMatch(/e\+|Infinity|NaN/);
    expect(whole.match(/<rect /g)).toHaveLength(2);
    const board = documentToSvg(doc, { artboardId: 'a1', background: false });
    expect(board).toContain('x="5" y="5" width="20" height="20"');
    expect(board).not.toMatch(/e\+|Infinity|NaN|<text/);
  });
});
