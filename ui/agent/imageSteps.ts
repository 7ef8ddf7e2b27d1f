// The two image operations the agent's trace_image and remove_background tools run: trace an
// image node into a group of filled paths, or place a copy with its background removed.
// Each reads the image's asset, awaits the core, then builds one batch on the document of
// that moment and hides the source image instead of deleting it (one undo step).

import { rotatePoint } from '../document/geometry';
import { applyHomography, quadHomography } from '../document/homography';
import { childIdsOf } from '../document/lookup';
import type { Anchor, Document, Id, ImageNode, Point } from '../document/model';
import { getOwn, hasOwn } from '../document/ownMap';
import type { EditorStore } from '../editor/editorStore';
import { newAssetId } from '../editor/placement';
import type { BackgroundRemovalResult, TraceOptions, TraceResult } from './toolContext';

/** The trace presets in button order: label and the options sent to `trace_image`. */
export const TRACE_PRESETS = {
  bw: { label: '白黒', options: { mode: 'bw' } },
  few: { label: '少ない色', options: { mode: 'color', colorPrecision: 4, layerDifference: 48 } },
  many: { label: '多い色', options: { mode: 'color', colorPrecision: 6, layerDifference: 16 } },
} as const satisfies Record<string, { label: string; options: TraceOptions }>;

/** One of the preset keys. */
export type TracePreset = keyof typeof TRACE_PRESETS;

/** More traced shapes than this are refused. */
export const MAX_TRACE_PATHS = 3000;

/** Below `min` or above `max` of the image kept as subject, background removal warns. */
export const COVERAGE_WARNING_LIMITS = { min: 0.02, max: 0.98 } as const;

/** A refused trace: a message and an optional hint for the agent. */
export class TraceError extends Error {
  readonly hint?: string;
  constructor(message: string, hint?: string) {
    super(message);
    this.name = 'TraceError';
    if (hint !== undefined) this.hint = hint;
  }
}

/** A refused background removal: a message and an optional hint for the agent. */
export class BackgroundError extends Error {
  readonly hint?: string;
  constructor(message: string, hint?: string) {
    super(message);
    this.name = 'BackgroundError';
    if (hint !== undefined) this.hint = hint;
  }
}

type StepError = new (message: string, hint?: string) => Error;

const NOT_IMAGE_HINT = 'get_document で画像の id を確認してください';

/** round(v × 1000) / 1000, halves towards positive infinity. */
export function roundTo3(value: number): number {
  return Math.round(value * 1000) / 1000;
}

function randomDigits(random: () => number, count: number): string {
  return random().toString(36).slice(2, 2 + count);
}

/** A new "image_" id used by no node, artboard or asset. */
export function newImageNodeId(doc: Document, random: () => number = Math.random): Id {
  for (;;) {
    const id = `image_${randomDigits(random, 8)}`;
    const taken = doc.nodes.has(id) || hasOwn(doc.artboards, id) || (doc.assets !== undefined && hasOwn(doc.assets, id));
    if (!taken) return id;
  }
}

/** A new "trace_" base that no node id starts with. */
export function newTraceIdBase(doc: Document, random: () => number = Math.random): string {
  for (;;) {
    const base = `trace_${randomDigits(random, 6)}`;
    let used = false;
    for (const id of doc.nodes.keys()) {
      if (id.startsWith(base)) {
        used = true;
        break;
      }
    }
    if (!used) return base;
  }
}

// The image node and its asset data, or the step's error.
function imageWithData(doc: Document, imageId: Id, Failure: StepError): { image: ImageNode; data: string } {
  const node = doc.nodes.get(imageId);
  if (!node || node.type !== 'image') throw new Failure(`"${imageId}" は画像ではありません`, NOT_IMAGE_HINT);
  const asset = doc.assets === undefined ? undefined : getOwn(doc.assets, node.assetId);
  if (!asset) throw new Failure(`画像 "${imageId}" のデータがありません`);
  return { image: node, data: asset.data };
}

function imageNode(doc: Document, imageId: Id, Failure: StepError): ImageNode {
  const node = doc.nodes.get(imageId);
  if (!node || node.type !== 'image') throw new Failure(`"${imageId}" は画像ではありません`);
  return node;
}

/** Maps a point of the traced raster (`width` × `height`) onto the image in artboard coordinates. */
export function tracePointMapper(image: ImageNode, width: number, height: number): (p: Point) => Point {
  if (image.corners !== undefined) {
    const h = quadHomography(image.corners);
    return (p) => applyHomography(h, p.x / width, p.y / height);
  }
  const center = { x: image.x + image.width / 2, y: image.y + image.height / 2 };
  return (p) => rotatePoint({ x: image.x + (p.x / width) * image.width, y: image.y + (p.y / height) * image.height }, center, image.rotation);
}

/** A traced anchor mapped; handles are mapped as absolute points and measured from the unrounded anchor. */
export function mapTraceAnchor(anchor: Anchor, mapper: (p: Point) => Point): Anchor {
  const r = mapper(anchor);
  const out: Anchor = { x: roundTo3(r.x), y: roundTo3(r.y) };
  for (const side of ['in', 'out'] as const) {
    const handle = anchor[side];
    if (handle === undefined) continue;
    const m = mapper({ x: anchor.x + handle.x, y: anchor.y + handle.y });
    out[side] = { x: roundTo3(m.x - r.x), y: roundTo3(m.y - r.y) };
  }
  return out;
}

/** The batch of a trace: one path per shape just above the image, grouped, and the image hidden. */
export function traceCommands(
  doc: Document,
  imageId: Id,
  result: TraceResult,
  base: string,
): { commands: unknown[]; groupId: Id; pathCount: number } {
  const image = imageNode(doc, imageId, TraceError);
  const count = result.shapes.length;
  if (count === 0) throw new TraceError('トレースできる形が見つかりませんでした', '白黒なら明暗の差がある画像か、カラーにして試してください');
  if (count > MAX_TRACE_PATHS) {
    throw new TraceError(
      `パスが ${count} 個になり、多すぎます（${MAX_TRACE_PATHS} 個まで）`,
      '色を少なく（少ない色・白黒）するか、ノイズ除去を大きくしてください',
    );
  }
  const mapper = tracePointMapper(image, result.width, result.height);
  const start = childIdsOf(doc, image.parentId).indexOf(imageId) + 1;
  const pathIds = result.shapes.map((_, i) => `${base}_p${i}`);
  const groupId = `${base}_group`;
  const commands: unknown[] = result.shapes.map((shape, i) => ({
    type: 'createShape',
    parentId: image.parentId,
    id: pathIds[i],
    index: start + i,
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

/** Traces the image node into a selected group of paths; throws TraceError or the tracer's rejection. */
export async function traceImageNode(
  store: EditorStore,
  imageId: Id,
  options: TraceOptions,
  tracer: (data: string, options: TraceOptions) => Promise<TraceResult>,
): Promise<{ groupId: Id; pathCount: number; colors: string[] }> {
  const { data } = imageWithData(store.getState().history.present, imageId, TraceError);
  const result = await tracer(data, options);
  // The document may have changed while the core traced.
  const doc = store.getState().history.present;
  const { commands, groupId, pathCount } = traceCommands(doc, imageId, result, newTraceIdBase(doc));
  const applied = store.execute(commands, { select: [groupId] });
  if (!applied.ok) throw new TraceError(applied.error.message, applied.error.hint);
  return { groupId, pathCount, colors: [...new Set(result.shapes.map((shape) => shape.color))] };
}

/** The batch that places the cleared copy over the image (same frame and distortion) and hides the image. */
export function backgroundRemovalCommands(doc: Document, imageId: Id, result: BackgroundRemovalResult, newId: Id): unknown[] {
  const image = imageNode(doc, imageId, BackgroundError);
  const assetId = newAssetId(doc);
  const commands: unknown[] = [
    { type: 'addImageAsset', id: assetId, mime: 'image/png', data: result.data, pixelWidth: result.width, pixelHeight: result.height },
    {
      type: 'placeImage',
      parentId: image.parentId,
      assetId,
      id: newId,
      index: childIdsOf(doc, image.parentId).indexOf(imageId) + 1,
      x: image.x,
      y: image.y,
      width: image.width,
      height: image.height,
      rotation: image.rotation,
      opacity: image.opacity,
      name: `${image.name}（背景なし）`,
    },
  ];
  if (image.corners !== undefined) commands.push({ type: 'distortImage', id: newId, corners: image.corners });
  commands.push({ type: 'updateNode', id: imageId, props: { visible: false } });
  return commands;
}

/** Places a copy of the image without its background and selects it; throws BackgroundError or the remover's rejection. */
export async function removeImageBackground(
  store: EditorStore,
  imageId: Id,
  remover: (data: string) => Promise<BackgroundRemovalResult>,
): Promise<{ imageId: Id; coverage: number; warning?: string }> {
  const { data } = imageWithData(store.getState().history.present, imageId, BackgroundError);
  const result = await remover(data);
  const doc = store.getState().history.present;
  const newId = newImageNodeId(doc);
  const applied = store.execute(backgroundRemovalCommands(doc, imageId, result, newId), { select: [newId] });
  if (!applied.ok) throw new BackgroundError(applied.error.message, applied.error.hint);
  let warning: string | undefined;
  if (result.coverage < COVERAGE_WARNING_LIMITS.min) warning = '主役がほとんど残りませんでした。元に戻して別の画像で試してください';
  else if (result.coverage > COVERAGE_WARNING_LIMITS.max) warning = '背景がほとんど消えていません（画像全体が主役と判断された可能性があります）';
  return { imageId: newId, coverage: roundTo3(result.coverage), ...(warning === undefined ? {} : { warning }) };
}
