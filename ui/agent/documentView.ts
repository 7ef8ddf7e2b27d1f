// The open document as the agent reads it: artboards with their layer trees, each node
// reduced (concise) or given whole (detailed), bounds computed, every number rounded to
// two decimals. A pure function of the document; it reads no store.

import type { Box } from '../document/geometry';
import { shapeBounds } from '../document/geometryBounds';
import { guideGeometry, guideRatio } from '../document/geometryGuides';
import { clipMaskOf, sequencePages } from '../document/lookup';
import { quote } from '../document/commandError';
import type { Artboard, Document, Guide, Id, Node, ShapeNode } from '../document/model';
import { isContainer } from '../document/model';
import { getOwn, setOwn } from '../document/ownMap';

/** "concise" (what an agent needs) or "detailed" (shapes with every stored key). */
export type DocumentViewDetail = 'concise' | 'detailed';

/** What to show: the detail, one artboard only, and the store's selection. */
export interface DocumentViewOptions {
  detail?: DocumentViewDetail;
  artboardId?: Id;
  selection?: readonly Id[];
}

/** One record of the view, keys in the order the agent reads them. */
export type AgentRecord = Record<string, unknown>;

/** The coordinate note the view carries for the agent. */
export const COORDINATE_SYSTEM_NOTE = '図形の座標はアートボード左上が原点（px）。bounds は回転を含む外接矩形で、線幅は含まない';

/** The number rounded half up to two decimals. */
export function round2(value: number): number {
  return Math.round(value * 100) / 100;
}

/** The value with `round2` applied to every number inside nested lists and plain objects. */
export function roundNumbers<T>(value: T): T {
  if (typeof value === 'number') return round2(value) as T;
  if (Array.isArray(value)) return value.map((item) => roundNumbers(item)) as T;
  if (value !== null && typeof value === 'object') {
    const proto = Object.getPrototypeOf(value);
    if (proto !== Object.prototype && proto !== null) return value;
    const out: Record<string, unknown> = {};
    for (const [key, item] of Object.entries(value)) setOwn(out, key, roundNumbers(item));
    return out as T;
  }
  return value;
}

function flags(node: { visible: boolean; locked: boolean }): AgentRecord {
  const out: AgentRecord = {};
  if (!node.visible) out.hidden = true;
  if (node.locked) out.locked = true;
  return out;
}

function strokeText(node: ShapeNode): string | null {
  return node.stroke ? `${node.stroke.color} ${round2(node.stroke.width)}px` : null;
}

function boxRecord(node: { x: number; y: number; width: number; height: number }): AgentRecord {
  return { x: round2(node.x), y: round2(node.y), width: round2(node.width), height: round2(node.height) };
}

/** The box with its numbers rounded to two decimals, as `roundNumbers` rounds it. */
function roundBox(box: Box | null): Box | null {
  return box === null ? null : { x: round2(box.x), y: round2(box.y), width: round2(box.width), height: round2(box.height) };
}

// The record's first keys: id, type, name and the flags. Records are built by assignment in
// the order the agent reads them: spreading small objects costs more than the rest of the view.
function headRecord(node: Node): AgentRecord {
  const out: AgentRecord = { id: node.id, type: node.type, name: node.name };
  if (!node.visible) out.hidden = true;
  if (node.locked) out.locked = true;
  return out;
}

function nodeRecord(doc: Document, node: Node, bounds: Box | null, detail: DocumentViewDetail): AgentRecord {
  const head = headRecord(node);
  const rounded = roundBox(bounds);
  switch (node.type) {
    case 'layer':
      head.children = [];
      return head;
    case 'group':
      if (rounded !== null) head.bounds = rounded;
      if (node.clipMaskId !== undefined) head.clipMaskId = node.clipMaskId;
      head.children = [];
      return head;
    case 'text':
      head.bounds = rounded;
      head.content = node.content;
      head.font = { family: node.fontFamily, weight: node.fontWeight, size: round2(node.fontSize) };
      head.sizing = node.sizing;
      head.align = node.align;
      head.lineHeight = round2(node.lineHeight);
      if (node.letterSpacing !== 0) head.letterSpacing = round2(node.letterSpacing);
      head.fill = node.fill;
      if (node.opacity < 1) head.opacity = round2(node.opacity);
      if (node.rotation !== 0) head.rotation = round2(node.rotation);
      if (detail === 'detailed') Object.assign(head, boxRecord(node));
      return head;
    case 'image': {
      const asset = doc.assets ? getOwn(doc.assets, node.assetId) : undefined;
      return {
        ...head,
        bounds: rounded,
        assetId: node.assetId,
        ...(asset ? { pixelSize: { width: asset.pixelWidth, height: asset.pixelHeight }, mime: asset.mime } : {}),
        ...(node.opacity < 1 ? { opacity: round2(node.opacity) } : {}),
        ...(node.rotation !== 0 ? { rotation: round2(node.rotation) } : {}),
        ...(detail === 'detailed' ? boxRecord(node) : {}),
      };
    }
    default: {
      if (detail === 'detailed') {
        const stored: AgentRecord = {};
        for (const [key, value] of Object.entries(node)) {
          if (key !== 'parentId' && key !== 'visible' && key !== 'locked') setOwn(stored, key, roundNumbers(value));
        }
        return { ...stored, ...flags(node), bounds: rounded };
      }
      head.bounds = rounded;
      head.fill = node.fill;
      head.stroke = strokeText(node);
      if (node.opacity < 1) head.opacity = round2(node.opacity);
      if (node.type !== 'path' && node.rotation !== 0) head.rotation = round2(node.rotation);
      if (node.type === 'rect' && node.cornerRadius !== 0) head.cornerRadius = round2(node.cornerRadius);
      return head;
    }
  }
}

/**
 * One node of the view with its children, in child order. The subtree is walked once, with a
 * stack of its own, so a deep chain of groups cannot exhaust the call stack; bounds are then
 * gathered children before parents (a clipped group takes its mask's bounds, another container
 * the union of its children's, as `nodeBounds` has them), and the records built in walk order.
 */
export function nodeForAgent(doc: Document, node: Node, detail: DocumentViewDetail): AgentRecord {
  // The subtree in pre-order, each with its parent's place in it.
  const nodes: Node[] = [];
  const parents: number[] = [];
  const work: { node: Node; parent: number }[] = [{ node, parent: -1 }];
  while (work.length > 0) {
    const { node: next, parent } = work.pop() as { node: Node; parent: number };
    const at = nodes.length;
    nodes.push(next);
    parents.push(parent);
    if (!isContainer(next)) continue;
    for (let i = next.children.length - 1; i >= 0; i--) {
      const child = doc.nodes.get(next.children[i]);
      if (child) work.push({ node: child, parent: at });
    }
  }
  // Each container's union of its children's bounds, built as they come (min and max do not
  // depend on the order), as `unionBounds` has it without a list per container.
  const count = nodes.length;
  const bounds: (Box | null)[] = new Array(count).fill(null);
  const union = new Float64Array(count * 4);
  const hasUnion = new Uint8Array(count);
  for (let i = count - 1; i >= 0; i--) {
    const current = nodes[i];
    let box: Box | null;
    if (!isContainer(current)) {
      box = shapeBounds(current);
    } else {
      const mask = clipMaskOf(doc, current);
      if (mask) box = shapeBounds(mask);
      else if (hasUnion[i] === 0) box = null;
      else box = { x: union[i * 4], y: union[i * 4 + 1], width: union[i * 4 + 2] - union[i * 4], height: union[i * 4 + 3] - union[i * 4 + 1] };
    }
    bounds[i] = box;
    const parent = parents[i];
    if (box === null || parent < 0) continue;
    const u = parent * 4;
    if (hasUnion[parent] === 0) {
      hasUnion[parent] = 1;
      union[u] = box.x;
      union[u + 1] = box.y;
      union[u + 2] = box.x + box.width;
      union[u + 3] = box.y + box.height;
    } else {
      union[u] = Math.min(union[u], box.x);
      union[u + 1] = Math.min(union[u + 1], box.y);
      union[u + 2] = Math.max(union[u + 2], box.x + box.width);
      union[u + 3] = Math.max(union[u + 3], box.y + box.height);
    }
  }
  const records: AgentRecord[] = new Array(count);
  for (let i = 0; i < count; i++) {
    const record = nodeRecord(doc, nodes[i], bounds[i], detail);
    records[i] = record;
    if (i > 0) (records[parents[i]].children as AgentRecord[]).push(record);
  }
  return records[0];
}

/** A composition guide: kind, the corner for spirals, flags, bounds and points; lines when detailed. */
export function guideForAgent(guide: Guide, detail: DocumentViewDetail): AgentRecord {
  const geometry = guideGeometry(guide);
  return {
    id: guide.id,
    kind: guide.kind,
    ...(guideRatio(guide.kind) !== null ? { corner: guide.corner } : {}),
    ...flags(guide),
    bounds: roundNumbers({ x: guide.x, y: guide.y, width: guide.width, height: guide.height }),
    points: roundNumbers(geometry.points),
    ...(detail === 'detailed' ? { lines: roundNumbers(geometry.lines) } : {}),
  };
}

function artboardForAgent(doc: Document, artboard: Artboard, detail: DocumentViewDetail): AgentRecord {
  const layers: AgentRecord[] = [];
  for (const id of artboard.children) {
    const node = doc.nodes.get(id);
    if (node) layers.push(nodeForAgent(doc, node, detail));
  }
  return {
    id: artboard.id,
    name: artboard.name,
    ...(artboard.status !== undefined ? { status: artboard.status } : {}),
    ...(artboard.note ? { note: artboard.note } : {}),
    ...(artboard.print !== undefined ? { print: artboard.print } : {}),
    ...(artboard.kind !== undefined ? { kind: artboard.kind } : {}),
    position: { x: round2(artboard.x), y: round2(artboard.y) },
    size: { width: round2(artboard.width), height: round2(artboard.height) },
    layers,
  };
}

/**
 * The agent's view of the document: name, note, coordinate note, selection, guides,
 * sequences and the artboards (only `artboardId` when given; the caller checks that it
 * exists, a missing one throws). Guides, sequences and selection cover the whole document.
 */
export function serializeDocumentForAgent(doc: Document, options: DocumentViewOptions = {}): AgentRecord {
  const detail = options.detail ?? 'concise';
  const ids = options.artboardId ? [options.artboardId] : doc.artboardOrder;
  const artboards = ids.map((id) => {
    const artboard = getOwn(doc.artboards, id);
    if (!artboard) throw new Error(`アートボード ${quote(id)} が見つかりません`);
    return artboardForAgent(doc, artboard, detail);
  });
  return {
    name: doc.name,
    ...(doc.note ? { note: doc.note } : {}),
    coordinateSystem: COORDINATE_SYSTEM_NOTE,
    selection: [...(options.selection ?? [])],
    ...(doc.guides ? { guides: doc.guides.map((guide) => guideForAgent(guide, detail)) } : {}),
    ...(doc.sequences
      ? {
          sequences: doc.sequences.map((sequence) => ({
            id: sequence.id,
            name: sequence.name,
            pageCount: sequencePages(sequence).length,
            items: sequence.items.map((item) => [...item.artboardIds]),
          })),
        }
      : {}),
    artboards,
  };
}
