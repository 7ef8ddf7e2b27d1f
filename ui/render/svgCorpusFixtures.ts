// The documents of the serializer's contract corpus: small drawings whose names
// say what is odd about them. The core's SVG engine must read every one.

import type { Anchor, Asset, Document, EllipseNode, GroupNode, ImageNode, LayerNode, Node, PathNode, RectNode, TextNode } from '../document/model';
import { encodePng } from '../document/testPngCodec';
import { artboard, makeDocument } from '../document/testFixtures';

const base = (id: string, parentId: string) => ({ id, name: id, parentId, visible: true, locked: false });

function layerNode(id: string, parentId: string, children: string[]): LayerNode {
  return { ...base(id, parentId), type: 'layer', children };
}

function groupNode(id: string, parentId: string, children: string[], extra: Partial<GroupNode> = {}): GroupNode {
  return { ...base(id, parentId), type: 'group', children, ...extra };
}

function rectNode(id: string, parentId: string, extra: Partial<RectNode> = {}): RectNode {
  return { ...base(id, parentId), type: 'rect', fill: '#4A90D9', stroke: null, opacity: 1, x: 10, y: 10, width: 80, height: 50, rotation: 0, cornerRadius: 0, ...extra };
}

function ellipseNode(id: string, parentId: string, extra: Partial<EllipseNode> = {}): EllipseNode {
  return { ...base(id, parentId), type: 'ellipse', fill: '#E0A030', stroke: null, opacity: 1, x: 100, y: 20, width: 60, height: 40, rotation: 0, ...extra };
}

function pathNode(id: string, parentId: string, anchors: Anchor[][], extra: Partial<PathNode> = {}): PathNode {
  return { ...base(id, parentId), type: 'path', fill: '#30A050', stroke: null, opacity: 1, contours: anchors.map((a) => ({ closed: true, anchors: a })), ...extra };
}

function textNode(id: string, parentId: string, extra: Partial<TextNode> = {}): TextNode {
  return {
    ...base(id, parentId),
    type: 'text',
    x: 10,
    y: 100,
    width: 100,
    height: 24,
    rotation: 0,
    sizing: 'autoWidth',
    content: 'Hello',
    fontFamily: 'Zen Kaku Gothic New',
    fontWeight: 400,
    fontSize: 16,
    lineHeight: 1.5,
    letterSpacing: 0,
    align: 'left',
    fill: '#202020',
    opacity: 1,
    ...extra,
  };
}

function imageNode(id: string, parentId: string, extra: Partial<ImageNode> = {}): ImageNode {
  return { ...base(id, parentId), type: 'image', x: 20, y: 20, width: 80, height: 60, rotation: 0, assetId: 'asset_photo', opacity: 1, ...extra };
}

/** A 16 × 12 PNG with a colour ramp and a transparent corner. */
export const PHOTO_ASSET: Asset = (() => {
  const width = 16;
  const height = 12;
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      data.set([x * 16, y * 20, 255 - x * 8, x < 3 && y < 3 ? 0 : 255], i);
    }
  }
  return { mime: 'image/png', data: encodePng({ width, height, data }).toString('base64'), pixelWidth: width, pixelHeight: height };
})();

// One 200 × 150 artboard "a1" with layer "l1" holding the top-level nodes.
function oneBoard(nodes: Node[], extra: Partial<Document> = {}): Document {
  const top = nodes.filter((n) => n.parentId === 'l1').map((n) => n.id);
  return makeDocument([artboard('a1', ['l1'], { width: 200, height: 150 })], [layerNode('l1', 'a1', top), ...nodes], extra);
}

const square = (x: number, y: number, s: number): Anchor[] => [
  { x, y },
  { x: x + s, y },
  { x: x + s, y: y + s },
  { x, y: y + s },
];

/** One corpus entry: a file stem, a document and the options to serialise it with. */
export interface CorpusCase {
  name: string;
  doc: Document;
  artboardId?: string;
  background?: boolean;
}

/** Every corpus document; distorted-image entries are written before and after prewarming by the caller. */
export function corpusCases(): CorpusCase[] {
  const shapes = oneBoard([
    rectNode('r_plain', 'l1'),
    rectNode('r_round', 'l1', { x: 10, y: 70, cornerRadius: 500, stroke: { color: '#000000', width: 2 } }),
    ellipseNode('e_plain', 'l1', { stroke: { color: '#AA0000', width: 0.5 } }),
    pathNode('p_curve', 'l1', [[{ x: 120, y: 80 }, { x: 190, y: 80, in: { x: 10, y: -30 } }, { x: 160, y: 140, cornerRadius: 8 }]]),
  ]);
  const paints = oneBoard([
    rectNode('r_linear', 'l1', { fill: { type: 'linear', angle: 30, stops: [{ offset: 0, color: '#FF0000', opacity: 1 }, { offset: 1, color: '#0000FF', opacity: 0.5 }] } }),
    ellipseNode('e_radial', 'l1', { fill: { type: 'radial', cx: 0.3, cy: 0.3, r: 0.7, stops: [{ offset: 0, color: '#FFFFFF', opacity: 1 }, { offset: 0.4, color: '#FFCC00', opacity: 1 }, { offset: 1, color: '#884400', opacity: 0.2 }] } }),
    pathNode('p_nofill', 'l1', [square(20, 80, 50)], { fill: null, stroke: { color: '#000000', width: 3 } }),
    rectNode('r_rotated_gradient', 'l1', { x: 110, y: 80, width: 70, height: 40, rotation: 33.3, fill: { type: 'linear', angle: 90, stops: [{ offset: 0, color: '#00AA00', opacity: 1 }, { offset: 1, color: '#003300', opacity: 1 }] } }),
  ]);
  const opacityAndBlur = oneBoard([
    rectNode('r_half', 'l1', { opacity: 0.5 }),
    rectNode('r_blur', 'l1', { x: 100, y: 10, blur: 4, stroke: { color: '#000000', width: 2 } }),
    ellipseNode('e_blur_rot', 'l1', { x: 20, y: 80, blur: 2.5, rotation: 45, opacity: 0.8 }),
    pathNode('p_blur', 'l1', [square(120, 80, 40)], { blur: 1 }),
  ]);
  const clips = oneBoard([
    groupNode('g_clip', 'l1', ['m_ellipse', 'r_under', 't_under'], { clipMaskId: 'm_ellipse' }),
    ellipseNode('m_ellipse', 'g_clip', { x: 10, y: 10, width: 120, height: 100, rotation: 20, visible: false }),
    rectNode('r_under', 'g_clip', { x: 0, y: 0, width: 200, height: 150, fill: '#CC3366' }),
    textNode('t_under', 'g_clip', { content: '切り抜き', fontSize: 24 }),
    groupNode('g_nested', 'l1', ['g_inner'], {}),
    groupNode('g_inner', 'g_nested', ['m_path', 'r_inner'], { clipMaskId: 'm_path' }),
    pathNode('m_path', 'g_inner', [square(140, 90, 50), square(155, 105, 20)]),
    rectNode('r_inner', 'g_inner', { x: 130, y: 80, width: 70, height: 70, fill: '#2266CC' }),
    groupNode('g_bad_mask', 'l1', ['r_child'], { clipMaskId: 'no_such_node' }),
    rectNode('r_child', 'g_bad_mask', { x: 150, y: 10, width: 30, height: 30 }),
  ]);
  const text = oneBoard([
    textNode('t_latin', 'l1', { y: 10, content: 'Two lines\nof <text> & "quotes"' }),
    textNode('t_japanese', 'l1', { y: 62, sizing: 'autoHeight', width: 180, content: '日本語の文章は「禁則」を守って折り返します。', fontWeight: 700 }),
    textNode('t_spacing', 'l1', { y: 125, content: 'A B 字', letterSpacing: 200, align: 'center', opacity: 0.7 }),
    textNode('t_rotated', 'l1', { x: 165, y: 20, content: '回転', rotation: 270, fontFamily: 'Family "Quoted" & <Odd>' }),
  ]);
  const images = oneBoard(
    [
      imageNode('i_plain', 'l1'),
      imageNode('i_rotated', 'l1', { x: 110, y: 20, rotation: 15, opacity: 0.6 }),
      imageNode('i_distorted', 'l1', { x: 20, y: 90, corners: [{ x: 20, y: 90 }, { x: 95, y: 85 }, { x: 90, y: 145 }, { x: 25, y: 140 }] }),
      imageNode('i_mirrored', 'l1', { x: 110, y: 90, opacity: 0.5, corners: [{ x: 190, y: 90 }, { x: 110, y: 95 }, { x: 115, y: 145 }, { x: 185, y: 140 }] }),
      imageNode('i_missing_asset', 'l1', { assetId: 'asset_gone' }),
    ],
    { assets: { asset_photo: PHOTO_ASSET } },
  );
  const hidden = oneBoard([
    rectNode('r_hidden', 'l1', { visible: false }),
    groupNode('g_hidden', 'l1', ['r_in_hidden'], { visible: false }),
    rectNode('r_in_hidden', 'g_hidden'),
    rectNode('r_shown', 'l1', { x: 100, fill: '#111111' }),
  ]);
  const oddIds = oneBoard([
    rectNode('odd id "<&>" é:', 'l1', { blur: 2, fill: { type: 'linear', angle: 0, stops: [{ offset: 0, color: '#000000', opacity: 1 }, { offset: 1, color: '#FFFFFF', opacity: 1 }] } }),
    groupNode('clip:odd id', 'l1', ['mask id', 'r_odd_child'], { clipMaskId: 'mask id' }),
    rectNode('mask id', 'clip:odd id', { x: 100, y: 10, width: 50, height: 50 }),
    rectNode('r_odd_child', 'clip:odd id', { x: 0, y: 0, width: 200, height: 150, fill: '#00FF00' }),
    textNode('t_controls', 'l1', { content: 'bell\u0007 tab\t ok\uFFFF', fontFamily: 'Fam\u0001ily' }),
  ]);
  const boards = makeDocument(
    [
      artboard('ab_1', ['ab_1_l'], { x: 0, y: 0, width: 120, height: 90 }),
      artboard('ab_2', ['ab_2_l'], { x: 150, y: -30, width: 80, height: 140 }),
      artboard('ab_ref', ['ab_ref_l'], { x: -200, y: 0, width: 100, height: 100, kind: 'reference' }),
    ],
    [
      layerNode('ab_1_l', 'ab_1', ['ab_1_r']),
      rectNode('ab_1_r', 'ab_1_l', { x: 10, y: 10, width: 50, height: 50 }),
      layerNode('ab_2_l', 'ab_2', ['ab_2_e']),
      ellipseNode('ab_2_e', 'ab_2_l', { x: 10, y: 10, width: 60, height: 100 }),
      layerNode('ab_ref_l', 'ab_ref', ['ab_ref_r']),
      rectNode('ab_ref_r', 'ab_ref_l', { fill: '#FF00FF' }),
    ],
  );
  const onlyReferences = makeDocument([artboard('ref_1', ['ref_l'], { kind: 'reference' })], [layerNode('ref_l', 'ref_1', ['ref_r']), rectNode('ref_r', 'ref_l')]);
  return [
    { name: 'shapes-rect-ellipse-path', doc: shapes, artboardId: 'a1' },
    { name: 'paints-gradients-strokes', doc: paints, artboardId: 'a1' },
    { name: 'opacity-and-blur', doc: opacityAndBlur, artboardId: 'a1' },
    { name: 'clip-groups-hidden-mask-nested-invalid', doc: clips, artboardId: 'a1' },
    { name: 'text-lines-japanese-spacing-rotation', doc: text, artboardId: 'a1' },
    { name: 'images-plain-rotated-distorted', doc: images, artboardId: 'a1' },
    { name: 'hidden-nodes', doc: hidden, artboardId: 'a1', background: false },
    { name: 'odd-ids-and-control-characters', doc: oddIds, artboardId: 'a1' },
    { name: 'whole-document-three-boards-one-reference', doc: boards },
    { name: 'whole-document-transparent', doc: boards, background: false },
    { name: 'whole-document-only-references', doc: onlyReferences },
    { name: 'whole-document-no-artboards', doc: makeDocument([], []) },
  ];
}
