// Converts one project of the previous version into a new document: one batch of edit
// commands applied to an empty document, with ids numbered from the project's own order so
// that the same project always gives the same document.

import { applyCommands } from './applyCommands';
import { deterministicEnv } from './commandEnv';
import { cutEcho } from './commandError';
import './commands/index';
import { hasTransformAttribute, legacyColor, parseLegacyMarkup, type LegacyAttributes } from './legacyMarkup';
import { legacyItemDataSchema, type LegacyArtboard, type LegacyItemData, type LegacyProject } from './legacyProjects';
import { createEmptyDocument, type Contour, type Document, type Id, type Stroke } from './model';

/** Reads SVG path data into contours (the geometry kernel's `pathDataToContours`). */
export type PathDataReader = (pathData: string) => Contour[];

/** The new document and the warnings about what the conversion could not keep. */
export interface LegacyConversion {
  doc: Document;
  warnings: string[];
}

interface PlacedPath {
  attributes: LegacyAttributes;
  contours: Contour[];
  item: LegacyItemData;
  artboard: number;
  // Index into the project's layers, or -1 when the path names no layer of its artboard.
  layer: number;
}

interface Placement {
  placed: PlacedPath[];
  orphans: number;
  skipped: number;
}

function readItemData(attributes: LegacyAttributes, project: LegacyProject): LegacyItemData {
  let item: LegacyItemData = {};
  const stored = attributes.get('data-paper-data');
  if (stored !== undefined) {
    try {
      const checked = legacyItemDataSchema.safeParse(JSON.parse(stored));
      if (checked.success) item = checked.data;
    } catch {
      // Broken item data places the path as if it had none.
    }
  }
  const pathId = attributes.get('id');
  const override = pathId === undefined ? undefined : project.drawingItems?.get(pathId);
  if (override) {
    item = { ...item };
    for (const key of Object.keys(override) as (keyof LegacyItemData)[]) {
      const value = override[key];
      if (value !== null && value !== undefined) (item as Record<string, unknown>)[key] = value;
    }
  }
  return item;
}

function contoursCentre(contours: readonly Contour[]): { x: number; y: number } {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const contour of contours) {
    for (const a of contour.anchors) {
      minX = Math.min(minX, a.x);
      maxX = Math.max(maxX, a.x);
      minY = Math.min(minY, a.y);
      maxY = Math.max(maxY, a.y);
    }
  }
  return { x: (minX + maxX) / 2, y: (minY + maxY) / 2 };
}

function distanceToArtboard(p: { x: number; y: number }, a: LegacyArtboard): number {
  const dx = Math.max(a.x - p.x, 0, p.x - (a.x + a.width));
  const dy = Math.max(a.y - p.y, 0, p.y - (a.y + a.height));
  return Math.hypot(dx, dy);
}

function nearestArtboard(contours: readonly Contour[], artboards: readonly LegacyArtboard[]): number {
  const centre = contoursCentre(contours);
  let best = 0;
  let bestDistance = Infinity;
  artboards.forEach((artboard, i) => {
    const d = distanceToArtboard(centre, artboard);
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  });
  return best;
}

function readContours(attributes: LegacyAttributes, readPathData: PathDataReader): Contour[] {
  const d = attributes.get('d');
  if (d === undefined) return [];
  try {
    return readPathData(d);
  } catch {
    // Path data the reader cannot read has no shape to import.
    return [];
  }
}

function placePaths(project: LegacyProject, paths: readonly LegacyAttributes[], readPathData: PathDataReader): Placement {
  const layers = project.layers ?? [];
  const placed: PlacedPath[] = [];
  let orphans = 0;
  let skipped = 0;
  for (const attributes of paths) {
    const contours = readContours(attributes, readPathData);
    if (contours.length === 0) {
      skipped++;
      continue;
    }
    const item = readItemData(attributes, project);
    let artboard = item.artboardId == null ? -1 : project.artboards.findIndex((a) => a.id === item.artboardId);
    if (artboard < 0) {
      artboard = nearestArtboard(contours, project.artboards);
      orphans++;
    }
    const artboardId = project.artboards[artboard].id;
    const layer = item.layerId == null ? -1 : layers.findIndex((l) => l.id === item.layerId && l.artboardId === artboardId);
    placed.push({ attributes, contours, item, artboard, layer });
  }
  return { placed, orphans, skipped };
}

// Each artboard's layers (indices into the project's layers), ordered by the first placed path
// in each; layers without paths come last, and equal keys keep project order.
function orderLayers(project: LegacyProject, placed: readonly PlacedPath[]): number[][] {
  const layers = project.layers ?? [];
  const firstPath = new Map<number, number>();
  placed.forEach((path, i) => {
    if (path.layer >= 0 && !firstPath.has(path.layer)) firstPath.set(path.layer, i);
  });
  return project.artboards.map((artboard) => {
    const own: number[] = [];
    layers.forEach((layer, i) => {
      if (layer.artboardId === artboard.id) own.push(i);
    });
    const key = (i: number) => firstPath.get(i) ?? Infinity;
    return own.sort((a, b) => (key(a) === key(b) ? 0 : key(a) < key(b) ? -1 : 1));
  });
}

function numberAttribute(text: string | undefined): number {
  if (text === undefined || text.trim() === '') return NaN;
  return Number(text);
}

interface PathStyle {
  fill: string | null;
  stroke: Stroke | null;
  opacity: number;
}

function pathStyle(own: LegacyAttributes, group: LegacyAttributes | null): PathStyle {
  const inherited = (name: string) => (own.has(name) ? own.get(name) : group?.get(name));
  const fill = legacyColor(inherited('fill'));
  const strokeColor = legacyColor(inherited('stroke'));
  const widthText = inherited('stroke-width');
  const width = widthText === undefined ? 1 : numberAttribute(widthText);
  const stroke = strokeColor !== null && Number.isFinite(width) && width > 0 ? { color: strokeColor, width } : null;
  const opacityValue = numberAttribute(own.get('opacity'));
  const opacity = Number.isFinite(opacityValue) ? Math.min(1, Math.max(0, opacityValue)) : 1;
  return { fill, stroke, opacity };
}

function movedContours(contours: readonly Contour[], dx: number, dy: number): Contour[] {
  return contours.map((contour) => ({
    closed: contour.closed,
    anchors: contour.anchors.map((anchor) => ({ ...anchor, x: anchor.x + dx, y: anchor.y + dy })),
  }));
}

// True when, on some artboard, paths later in the markup sit in a lower layer than earlier
// ones: the new format keeps layers whole, so such an interleaving cannot be kept.
function layersInterleave(placed: readonly PlacedPath[], layerOrder: readonly number[][]): boolean {
  const positions = new Map<number, number>();
  for (const order of layerOrder) order.forEach((layer, position) => positions.set(layer, position));
  const last = new Map<number, number>();
  for (const path of placed) {
    const position = path.layer < 0 ? 0 : (positions.get(path.layer) as number);
    if (position < (last.get(path.artboard) ?? 0)) return true;
    last.set(path.artboard, position);
  }
  return false;
}

// The warnings of a conversion, in their fixed order, each only when it applies.
function legacyWarnings(markup: string, placement: Placement, layerOrder: readonly number[][]): string[] {
  const warnings: string[] = [];
  if (placement.orphans > 0) {
    warnings.push(`アートボードの情報がない図形 ${placement.orphans} 個を、いちばん近いアートボードに入れました`);
  }
  if (placement.skipped > 0) warnings.push(`形のない図形（点だけなど）${placement.skipped} 個は取り込んでいません`);
  if (layersInterleave(placement.placed, layerOrder)) {
    warnings.push('旧データではレイヤーをまたいで重なり順が入り組んでいたため、一部の重なり順が変わっている可能性があります');
  }
  if (hasTransformAttribute(markup)) warnings.push('変形（transform）付きの要素は位置がずれている可能性があります');
  return warnings;
}

/** The project as a new document `docId` with its warnings; throws when the command batch is refused. */
export function convertLegacyProject(project: LegacyProject, readPathData: PathDataReader, docId: Id): LegacyConversion {
  const markup = parseLegacyMarkup(project.paperData);
  const placement = placePaths(project, markup.paths, readPathData);
  const layers = project.layers ?? [];
  const layerOrder = orderLayers(project, placement.placed);
  const artboardIds = project.artboards.map((_, i) => `artboard_${i + 1}`);
  const layerId = (i: number) => `layer_${i + 1}`;
  const firstLayerIds = layerOrder.map((order, a) => (order.length > 0 ? layerId(order[0]) : `layer_${artboardIds[a]}`));

  const commands: unknown[] = [];
  const toLock: Id[] = [];
  project.artboards.forEach((artboard, a) => {
    const { name, x, y, width, height } = artboard;
    commands.push({ type: 'createArtboard', id: artboardIds[a], layerId: firstLayerIds[a], name, x, y, width, height });
    layerOrder[a].forEach((index, position) => {
      const layer = layers[index];
      if (position > 0) commands.push({ type: 'createLayer', artboardId: artboardIds[a], id: layerId(index), name: layer.name });
      commands.push({ type: 'updateNode', id: layerId(index), props: { name: layer.name, visible: layer.visible ?? true } });
      if (layer.locked === true) toLock.push(layerId(index));
    });
  });
  const lockedPaths: Id[] = [];
  placement.placed.forEach((path, i) => {
    const artboard = project.artboards[path.artboard];
    const id = `path_${i + 1}`;
    const name = path.item.displayName;
    commands.push({
      type: 'createShape',
      parentId: path.layer >= 0 ? layerId(path.layer) : firstLayerIds[path.artboard],
      id,
      shape: {
        type: 'path',
        contours: movedContours(path.contours, -artboard.x, -artboard.y),
        ...pathStyle(path.attributes, markup.group),
        visible: path.item.visible ?? true,
        ...(typeof name === 'string' && name !== '' ? { name } : {}),
      },
    });
    if (path.item.locked === true) lockedPaths.push(id);
  });
  // Locking comes last so that locked layers and paths are still filled by the batch.
  for (const id of [...toLock, ...lockedPaths]) commands.push({ type: 'updateNode', id, props: { locked: true } });

  const result = applyCommands(createEmptyDocument(docId, project.name), commands, deterministicEnv());
  if (!result.ok) throw new Error(`「${cutEcho(project.name)}」を変換できませんでした: ${result.error.message}`);
  return { doc: result.doc, warnings: legacyWarnings(project.paperData, placement, layerOrder) };
}
