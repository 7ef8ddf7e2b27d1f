// Traced shapes to edit commands: paths mapped from raster pixels onto the image node, grouped
// directly above it, the image hidden.

import type { EditCommandInput } from '../document/commandSchema';
import { rotatePoint } from '../document/geometry';
import { applyHomography, quadHomography } from '../document/homography';
import type { Anchor, Document, Id, ImageNode, Point } from '../document/model';
import { childIndex, stepImage } from './sourceImage';
import { TraceError } from './stepErrors';
import { MAX_TRACE_PATHS, type TraceResult } from './traceOptions';

/** v rounded to 3 decimals, halves towards positive infinity (never -0). */
export function roundTo3(v: number): number {
  return Math.round(v * 1000) / 1000 + 0;
}

/** Maps a point of the traced w × h raster onto the image: through its corners when distorted, else its rotated box. */
export function tracePointMapper(image: ImageNode, w: number, h: number): (p: Point) => Point {
  if (image.corners) {
    const homography = quadHomography(image.corners);
    return (p) => applyHomography(homography, p.x / w, p.y / h);
  }
  const center = { x: image.x + image.width / 2, y: image.y + image.height / 2 };
  return (p) => rotatePoint({ x: image.x + (p.x / w) * image.width, y: image.y + (p.y / h) * image.height }, center, image.rotation);
}

function mappedHandle(anchor: Anchor, handle: Point, at: Point, mapper: (p: Point) => Point): Point {
  const m = mapper({ x: anchor.x + handle.x, y: anchor.y + handle.y });
  return { x: roundTo3(m.x - at.x), y: roundTo3(m.y - at.y) };
}

/** The anchor mapped; each handle's end point is mapped too, so handles follow rotation and perspective. */
export function mapTraceAnchor(anchor: Anchor, mapper: (p: Point) => Point): Anchor {
  const at = mapper(anchor);
  const mapped: Anchor = { x: roundTo3(at.x), y: roundTo3(at.y) };
  if (anchor.in) mapped.in = mappedHandle(anchor, anchor.in, at, mapper);
  if (anchor.out) mapped.out = mappedHandle(anchor, anchor.out, at, mapper);
  return mapped;
}

/**
 * The batch for a trace result: one path per shape directly above the image (first shape
 * lowest), their group, and the image hidden. Throws `TraceError` for a node that is no image,
 * no shapes, or more than `MAX_TRACE_PATHS` shapes.
 */
export function traceCommands(
  doc: Document,
  imageId: Id,
  result: TraceResult,
  idBase: Id,
): { commands: EditCommandInput[]; groupId: Id; pathCount: number } {
  const image = stepImage(doc, imageId, (message) => new TraceError(message));
  const count = result.shapes.length;
  if (count === 0) throw new TraceError('トレースできる形が見つかりませんでした', '白黒なら明暗の差がある画像か、カラーにして試してください');
  if (count > MAX_TRACE_PATHS) {
    throw new TraceError(
      `パスが ${count} 個になり、多すぎます（${MAX_TRACE_PATHS} 個まで）`,
      '色を少なく（少ない色・白黒）するか、ノイズ除去を大きくしてください',
    );
  }
  const mapper = tracePointMapper(image, result.width, result.height);
  const above = childIndex(doc, image) + 1;
  const pathIds = result.shapes.map((_, i) => `${idBase}_p${i}`);
  const groupId = `${idBase}_group`;
  const commands: EditCommandInput[] = result.shapes.map((shape, i) => ({
    type: 'createShape',
    parentId: image.parentId,
    id: pathIds[i],
    index: above + i,
    shape: {
      type: 'path',
      name: `トレース ${shape.color}`,
      fill: shape.color,
      stroke: null,
      contours: shape.contours.map((ring) => ({ closed: true, anchors: ring.map((anchor) => mapTraceAnchor(anchor, mapper)) })),
    },
  }));
  commands.push({ type: 'group', ids: pathIds, id: groupId, name: `${image.name} のトレース` });
  commands.push({ type: 'updateNode', id: imageId, props: { visible: false } });
  return { commands, groupId, pathCount: count };
}
