// The writers of the node elements. Each output piece has one writer, and each
// writer emits its attributes in one fixed order, so equal documents give equal text.

import { assetDataUrl } from '../document/assetDataUrl';
import { withinRange } from '../document/coordinateRange';
import type { Box } from '../document/geometry';
import { boxCenter, rotatePoint, pointsBounds } from '../document/geometry';
import { paintBox } from '../document/geometryBounds';
import { gradientGeometry, isGradient } from '../document/geometryPaint';
import { contoursToPathData, formatNumber } from '../document/geometryPathData';
import { shapeToRoundedContours } from '../document/geometryShapes';
import { clipMaskOf } from '../document/lookup';
import type { Document, GroupNode, Id, ImageNode, ShapeNode, TextNode } from '../document/model';
import { isContainer } from '../document/model';
import { getOwn } from '../document/ownMap';
import { glyphRuns, layoutText } from '../document/textLayout';
import { escapeXml, svgId } from './escapeXml';
import { lookupWarpedImage, svgTextMeasurer } from './svgHooks';

const f = formatNumber;

/** The id of a shape's gradient element. */
export function gradientId(nodeId: Id): string {
  return svgId(`fill-${nodeId}`);
}

/** The id of a shape's blur filter element. */
export function blurFilterId(nodeId: Id): string {
  return svgId(`blur-${nodeId}`);
}

/** The id of a clip group's clip path element. */
export function clipPathId(groupId: Id): string {
  return svgId(`clip-${groupId}`);
}

/** The SVG root around `body`: namespaces, viewBox, width and height. */
export function svgRoot(viewBox: string, width: number, height: number, body: string): string {
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"` +
    ` viewBox="${viewBox}" width="${f(width)}" height="${f(height)}">${body}</svg>`
  );
}

/** A box written as a viewBox text. */
export function viewBoxText(box: Box): string {
  return `${f(box.x)} ${f(box.y)} ${f(box.width)} ${f(box.height)}`;
}

/**
 * The markup of a node and its subtree; hidden and missing nodes give "". The walk
 * uses its own stack, so a deep chain of groups cannot exhaust the call stack.
 */
export function nodeToSvg(doc: Document, id: Id): string {
  let out = '';
  const work: (Id | { text: string })[] = [id];
  while (work.length > 0) {
    const item = work.pop() as Id | { text: string };
    if (typeof item !== 'string') {
      out += item.text;
      continue;
    }
    const node = doc.nodes.get(item);
    if (!node || !node.visible) continue;
    if (isContainer(node)) {
      const mask = clipMaskOf(doc, node);
      const children = mask ? node.children.filter((child) => child !== mask.id) : node.children;
      if (mask) {
        const [open, close] = clipGroupSvg(node, mask);
        out += open;
        work.push({ text: close });
      } else {
        out += '<g>';
        work.push({ text: '</g>' });
      }
      for (let i = children.length - 1; i >= 0; i--) work.push(children[i]);
      continue;
    }
    // A shape beyond the range cannot be drawn (a stored file may hold one): it is left out.
    if (!withinRange(node)) continue;
    if (node.type === 'image') out += imageSvg(doc, node);
    else if (node.type === 'text') out += textSvg(node, node.opacity);
    else out += shapeSvg(node);
  }
  return out;
}

/**
 * The markup around a clip group's children (all but the mask): the clip path of the
 * mask's outline, then a group clipped by it. The mask itself is never drawn.
 */
export function clipGroupSvg(group: Pick<GroupNode, 'id'>, mask: ShapeNode): [open: string, close: string] {
  const clipId = clipPathId(group.id);
  return [
    `<g><clipPath id="${clipId}"><path d="${contoursToPathData(shapeToRoundedContours(mask))}" clip-rule="evenodd"/></clipPath>` +
      `<g clip-path="url(#${clipId})">`,
    '</g></g>',
  ];
}

/** A shape's gradient and blur definitions followed by the shape itself. */
export function shapeSvg(node: ShapeNode): string {
  return gradientDef(node) + blurFilterDef(node) + shapeElement(node);
}

/** The gradient element of a shape with a gradient fill and a paint box; else "". */
export function gradientDef(node: ShapeNode): string {
  if (!isGradient(node.fill)) return '';
  const box = paintBox(node);
  if (!box) return '';
  const stops = node.fill.stops
    .map(
      (stop) =>
        `<stop offset="${f(stop.offset)}" stop-color="${stop.color}"${stop.opacity < 1 ? ` stop-opacity="${f(stop.opacity)}"` : ''}/>`,
    )
    .join('');
  const id = gradientId(node.id);
  const geometry = gradientGeometry(node.fill, box);
  if (geometry.type === 'linear') {
    const { start, end } = geometry;
    return (
      `<linearGradient id="${id}" gradientUnits="userSpaceOnUse" x1="${f(start.x)}" y1="${f(start.y)}" x2="${f(end.x)}" y2="${f(end.y)}">` +
      `${stops}</linearGradient>`
    );
  }
  const { center, radius } = geometry;
  return `<radialGradient id="${id}" gradientUnits="userSpaceOnUse" cx="${f(center.x)}" cy="${f(center.y)}" r="${f(radius)}">${stops}</radialGradient>`;
}

/** The paint box grown by the blur margin, or null without a blur or a paint box. */
export function blurRegion(node: ShapeNode): Box | null {
  const blur = node.blur ?? 0;
  if (blur === 0) return null;
  const box = paintBox(node);
  if (!box) return null;
  const m = 3 * blur + (node.stroke ? node.stroke.width : 0) / 2;
  return { x: box.x - m, y: box.y - m, width: box.width + 2 * m, height: box.height + 2 * m };
}

/** The blur filter element of a blurred shape; else "". */
export function blurFilterDef(node: ShapeNode): string {
  const region = blurRegion(node);
  if (!region) return '';
  return (
    `<filter id="${blurFilterId(node.id)}" filterUnits="userSpaceOnUse" x="${f(region.x)}" y="${f(region.y)}" width="${f(region.width)}" height="${f(region.height)}">` +
    `<feGaussianBlur stdDeviation="${f(node.blur as number)}"/></filter>`
  );
}

/** fill, stroke (and stroke-width), then opacity and filter when they apply. */
export function paintAttributes(node: ShapeNode): string {
  const fill = node.fill === null ? 'none' : isGradient(node.fill) ? `url(#${gradientId(node.id)})` : node.fill;
  let out = `fill="${fill}"`;
  out += node.stroke ? ` stroke="${node.stroke.color}" stroke-width="${f(node.stroke.width)}"` : ' stroke="none"';
  if (node.opacity < 1) out += ` opacity="${f(node.opacity)}"`;
  if ((node.blur ?? 0) !== 0) out += ` filter="url(#${blurFilterId(node.id)})"`;
  return out;
}

/** " transform=rotate(…)" about the box centre, or "" for a rotation of exactly 0. */
export function rotationAttribute(node: { x: number; y: number; width: number; height: number; rotation: number }): string {
  if (node.rotation === 0) return '';
  return ` transform="rotate(${f(node.rotation)} ${f(node.x + node.width / 2)} ${f(node.y + node.height / 2)})"`;
}

/** The rect, ellipse or path element itself. */
export function shapeElement(node: ShapeNode): string {
  switch (node.type) {
    case 'rect': {
      const radius = Math.min(node.cornerRadius, node.width / 2, node.height / 2);
      const rx = radius > 0 ? ` rx="${f(radius)}"` : '';
      return `<rect x="${f(node.x)}" y="${f(node.y)}" width="${f(node.width)}" height="${f(node.height)}"${rx} ${paintAttributes(node)}${rotationAttribute(node)}/>`;
    }
    case 'ellipse': {
      const rx = node.width / 2;
      const ry = node.height / 2;
      return `<ellipse cx="${f(node.x + rx)}" cy="${f(node.y + ry)}" rx="${f(rx)}" ry="${f(ry)}" ${paintAttributes(node)}${rotationAttribute(node)}/>`;
    }
    case 'path':
      return `<path d="${contoursToPathData(node.contours)}" fill-rule="evenodd" ${paintAttributes(node)}/>`;
  }
}

/** The text element with one tspan per glyph run; `opacity` is the opacity to write. */
export function textSvg(node: TextNode, opacity: number): string {
  const measurer = svgTextMeasurer();
  const layout = layoutText(node, measurer);
  let spans = '';
  for (const line of layout.lines) {
    for (const run of glyphRuns(line.text, node, measurer)) {
      spans += `<tspan x="${f(node.x + line.x + run.x)}" y="${f(node.y + line.baseline)}">${escapeXml(run.text)}</tspan>`;
    }
  }
  return (
    `<text xml:space="preserve" font-family="${escapeXml(node.fontFamily)}" font-weight="${node.fontWeight}" font-size="${f(node.fontSize)}" fill="${node.fill}"` +
    `${opacity < 1 ? ` opacity="${f(opacity)}"` : ''}${rotationAttribute(node)}>${spans}</text>`
  );
}

/** The image element; "" when its asset is missing. */
export function imageSvg(doc: Document, node: ImageNode): string {
  const asset = doc.assets ? getOwn(doc.assets, node.assetId) : undefined;
  if (!asset) return '';
  const href = assetDataUrl(asset);
  if (node.corners) return distortedImageSvg(doc, node, href);
  return (
    `<image x="${f(node.x)}" y="${f(node.y)}" width="${f(node.width)}" height="${f(node.height)}" preserveAspectRatio="none"` +
    `${opacityAttribute(node.opacity)}${rotationAttribute(node)} xlink:href="${href}"/>`
  );
}

/** A distorted image: its warped raster when cached, else the picture mapped onto three corners. */
export function distortedImageSvg(doc: Document, node: ImageNode, href: string): string {
  const warped = lookupWarpedImage(doc, node);
  if (warped) {
    const b = warped.bounds;
    return (
      `<image x="${f(b.x)}" y="${f(b.y)}" width="${f(b.width)}" height="${f(b.height)}" preserveAspectRatio="none"` +
      `${opacityAttribute(node.opacity)} xlink:href="${warped.href}"/>`
    );
  }
  const [tl, tr, , bl] = node.corners as ImageNode['corners'] & object;
  const matrix = [tr.x - tl.x, tr.y - tl.y, bl.x - tl.x, bl.y - tl.y, tl.x, tl.y].map(f).join(' ');
  return (
    `<image x="0" y="0" width="1" height="1" preserveAspectRatio="none" transform="matrix(${matrix})"` +
    `${opacityAttribute(node.opacity)} xlink:href="${href}"/>`
  );
}

function opacityAttribute(opacity: number): string {
  return opacity < 1 ? ` opacity="${f(opacity)}"` : '';
}

/** The region's corners turned by θ about its centre, as an axis-aligned box. */
export function rotatedRegionBounds(region: Box, rotation: number): Box {
  const c = boxCenter(region);
  const corners = [
    { x: region.x, y: region.y },
    { x: region.x + region.width, y: region.y },
    { x: region.x + region.width, y: region.y + region.height },
    { x: region.x, y: region.y + region.height },
  ].map((p) => rotatePoint(p, c, rotation));
  return pointsBounds(corners) as Box;
}
