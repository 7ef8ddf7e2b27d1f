// The open document as the agent reads it: artboards with their layer trees, each node
// reduced (concise) or given whole (detailed), bounds computed, every number rounded to
// two decimals. A pure function of the document; it reads no store.

import { type Box, unionBounds } from '../document/geometry';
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

// Bounds of the node and every node below it, children before parents, by the rule of
// nodeBounds (a clipped group takes its mask's bounds): one pass instead of one walk per node.
function subtreeBounds(doc: Document, rootId: Id): Map<Id, Box | null> {
  const order: Node[] = [];
  const stack: Id[] = [rootId];
  const seen = new Set<Id>();
  while (stack.length > 0) {
    const id = stack.pop() as Id;
    const node = doc.nodes.get(id);
    if (!node || seen.has(id)) continue;
    seen.add(id);
    order.push(node);
    if (isContainer(node)) for (const child of node.children) stack.push(child);
  }
  const bounds = new Map<Id, Box | null>();
  for (let i = order.length - 1; i >= 0; i--) {
    const node = order[i];
    if (!isContainer(node)) {
      bounds.set(node.id, shapeBounds(node));
      continue;
    }
    const mask = clipMaskOf(doc, node);
    bounds.set(node.id, mask ? shapeBounds(mask) : unionBounds(node.children.map((child) => bounds.get(child) ?? null)));
  }
  return bounds;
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
  const rounded = roundNumbers(bounds);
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
 * One node of the view with its children, in child order. Built with its own stack, so a
 * deep chain of groups cannot exhaust the call stack.
 */
export function nodeForAgent(doc: Document, node: Node, detail: DocumentViewDetail): AgentRecord {
  const bounds = subtreeBounds(doc, node.id);
  const root = nodeRecord(doc, node, bounds.get(node.id) ?? null, detail);
  const work: { id: Id; into: AgentRecord[] }[] = [];
  const pushChildren = (container: Node, record: AgentRecord) => {
    if (!isContainer(container)) return;
    const into = record.children as AgentRecord[];
    for (let i = container.children.length - 1; i >= 0; i--) work.push({ id: container.children[i], into });
  };
  pushChildren(node, root);
  while (work.length > 0) {
    const { id, into } = work.pop() as { id: Id; into: AgentRecord[] };
    const child = doc.nodes.get(id);
    if (!child) continue;
    const record = nodeRecord(doc, child, bounds.get(id) ?? null, detail);
    into.push(record);
    pushChildren(child, record);
  }
  return root;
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
