// The SVG serializer: the one route by which a drawing leaves the interface as
// text. Output is one line of SVG 1.1 markup built by string concatenation.

import type { Box } from '../document/geometry';
import { unionBounds } from '../document/geometry';
import { quote } from '../document/commandError';
import { formatNumber } from '../document/geometryPathData';
import type { Artboard, Document, Id, ShapeNode, TextNode } from '../document/model';
import { withinRange } from '../document/coordinateRange';
import { getOwn } from '../document/ownMap';
import { blurRegion, nodeToSvg, rotatedRegionBounds, shapeSvg, svgRoot, textSvg, viewBoxText } from './svgNodes';

export { escapeXml } from './escapeXml';
export { formatNumber } from '../document/geometryPathData';
export { setSvgTextMeasurer, setWarpedImageLookup } from './svgHooks';

const f = formatNumber;

/** What to write: one artboard (`artboardId`) or the whole document, with or without white backgrounds. */
export interface SvgOptions {
  artboardId?: Id;
  background?: boolean;
}

/** One stand-alone SVG of a blurred shape and the box it covers. */
export interface BlurredShapeSvg {
  svg: string;
  bounds: Box;
}

/**
 * The document, or the artboard `artboardId` in its own frame, as SVG text.
 * Throws when `artboardId` names no artboard; "" counts as absent.
 */
export function documentToSvg(doc: Document, options: SvgOptions = {}): string {
  const background = options.background ?? true;
  if (options.artboardId) {
    const artboard = getOwn(doc.artboards, options.artboardId);
    if (!artboard) throw new Error(`アートボード ${quote(options.artboardId)} が見つかりません`);
    return svgRoot(
      `0 0 ${f(artboard.width)} ${f(artboard.height)}`,
      artboard.width,
      artboard.height,
      artboardContentSvg(doc, artboard, background),
    );
  }
  // Artboards beyond the range cannot be drawn (a stored file may hold one): they are left out.
  const all = doc.artboardOrder.map((id) => getOwn(doc.artboards, id)).filter((a): a is Artboard => a !== undefined && withinRange(a));
  const normal = all.filter((artboard) => artboard.kind !== 'reference');
  const taken = normal.length > 0 ? normal : all;
  const frame = unionBounds(taken) ?? { x: 0, y: 0, width: 1, height: 1 };
  let body = '';
  for (const artboard of taken) {
    body += `<g transform="translate(${f(artboard.x)} ${f(artboard.y)})">${artboardContentSvg(doc, artboard, background)}</g>`;
  }
  return svgRoot(viewBoxText(frame), frame.width, frame.height, body);
}

/** The artboard's white background (when on) and its layers, back to front, in its own frame. */
export function artboardContentSvg(doc: Document, artboard: Artboard, background: boolean): string {
  let out = background ? `<rect x="0" y="0" width="${f(artboard.width)}" height="${f(artboard.height)}" fill="#FFFFFF"/>` : '';
  for (const layerId of artboard.children) out += nodeToSvg(doc, layerId);
  return out;
}

/** One text node alone in a viewport of the given size, drawn with opacity 1; the input of text outlining. */
export function textNodeSvg(node: TextNode, width: number, height: number): string {
  return svgRoot(`0 0 ${f(width)} ${f(height)}`, width, height, textSvg(node, 1));
}

/** A blurred shape alone, over its rotated blur region at `scale` pixels per unit; null without blur or paint box. */
export function blurredShapeSvg(node: ShapeNode, scale: number): BlurredShapeSvg | null {
  const region = blurRegion(node);
  if (!region) return null;
  const rotation = node.type === 'path' ? 0 : node.rotation;
  const bounds = rotatedRegionBounds(region, rotation);
  const svg = svgRoot(viewBoxText(bounds), bounds.width * scale, bounds.height * scale, shapeSvg(node));
  return { svg, bounds };
}
