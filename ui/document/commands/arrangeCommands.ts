// Commands that move, align, turn and resize whole subtrees in place. Bounds and
// reference points are taken in world coordinates and turned into each node's
// artboard coordinates before it is transformed.

import { CommandError } from '../commandError';
import { registerCommand } from '../commandRegistry';
import type { CommandOf } from '../commandSchema';
import { type Box, boxCenter, boxPoint, unionBounds } from '../geometry';
import { nodeWorldBounds, selectionBounds } from '../geometryBounds';
import { mapSubtreeShapes, rotateNode, scaleNode, translateNode } from '../geometryTransforms';
import { artboardIdOf, assertUnlocked, getArtboard, normalizeIds } from '../lookup';
import type { Document, Id, Point } from '../model';

function checkedList(doc: Document, ids: readonly Id[]): Id[] {
  const list = normalizeIds(doc, ids);
  for (const id of list) assertUnlocked(doc, id);
  return list;
}

// The world point in the coordinates of the artboard that holds `id`.
function toArtboardPoint(doc: Document, id: Id, world: Point): Point {
  const artboard = getArtboard(doc, artboardIdOf(doc, id));
  return { x: world.x - artboard.x, y: world.y - artboard.y };
}

function artboardBox(doc: Document, id: Id): Box {
  const { x, y, width, height } = getArtboard(doc, artboardIdOf(doc, id));
  return { x, y, width, height };
}

function translateNodes(doc: Document, command: CommandOf<'translateNodes'>) {
  const list = checkedList(doc, command.ids);
  return { doc: mapSubtreeShapes(doc, list, (node) => translateNode(node, command.dx, command.dy)), createdIds: [] };
}

interface Entry {
  id: Id;
  bounds: Box;
}

// The move of each entry that puts it onto the reference box as the mode says.
function alignMove(mode: string, reference: Box, bounds: Box): Point {
  const center = boxCenter(bounds);
  const referenceCenter = boxCenter(reference);
  switch (mode) {
    case 'left':
      return { x: reference.x - bounds.x, y: 0 };
    case 'centerH':
      return { x: referenceCenter.x - center.x, y: 0 };
    case 'right':
      return { x: reference.x + reference.width - (bounds.x + bounds.width), y: 0 };
    case 'top':
      return { x: 0, y: reference.y - bounds.y };
    case 'centerV':
      return { x: 0, y: referenceCenter.y - center.y };
    default:
      return { x: 0, y: reference.y + reference.height - (bounds.y + bounds.height) };
  }
}

// Spreads the entries over the reference box along one axis with equal gaps (possibly negative).
function distributeMoves(entries: readonly Entry[], reference: Box, horizontal: boolean): Map<Id, Point> {
  const start = (box: Box) => (horizontal ? box.x : box.y);
  const extent = (box: Box) => (horizontal ? box.width : box.height);
  // Array.prototype.sort is stable, so ties keep the list order.
  const sorted = [...entries].sort((a, b) => start(a.bounds) - start(b.bounds));
  const total = sorted.reduce((sum, entry) => sum + extent(entry.bounds), 0);
  const gap = (extent(reference) - total) / (sorted.length - 1);
  const moves = new Map<Id, Point>();
  let cursor = start(reference);
  for (const entry of sorted) {
    const d = cursor - start(entry.bounds);
    moves.set(entry.id, horizontal ? { x: d, y: 0 } : { x: 0, y: d });
    cursor += extent(entry.bounds) + gap;
  }
  return moves;
}

function alignNodes(doc: Document, command: CommandOf<'alignNodes'>) {
  const list = checkedList(doc, command.ids);
  const entries: Entry[] = [];
  for (const id of list) {
    const bounds = nodeWorldBounds(doc, id);
    if (bounds) entries.push({ id, bounds });
  }
  if (entries.length === 0) throw new CommandError('constraint', '整列できる図形がありません（空のグループ・レイヤーのみ）');
  const relativeTo = command.relativeTo ?? (entries.length === 1 ? 'artboard' : 'selection');
  const distributing = command.mode === 'distH' || command.mode === 'distV';
  if (relativeTo === 'selection') {
    const needed = distributing ? 3 : 2;
    if (entries.length < needed) {
      throw new CommandError(
        'constraint',
        `選択範囲基準の ${command.mode} には ${needed} つ以上の図形が必要です`,
        'アートボードに対して揃えるなら relativeTo: "artboard" を指定してください',
      );
    }
  }
  if (distributing && entries.length < 2) throw new CommandError('constraint', '分布には 2 つ以上の図形が必要です');
  const selection = unionBounds(entries.map((entry) => entry.bounds)) as Box;
  let moves: Map<Id, Point>;
  if (distributing) {
    const reference = relativeTo === 'selection' ? selection : artboardBox(doc, entries[0].id);
    moves = distributeMoves(entries, reference, command.mode === 'distH');
  } else {
    moves = new Map();
    for (const entry of entries) {
      const reference = relativeTo === 'selection' ? selection : artboardBox(doc, entry.id);
      moves.set(entry.id, alignMove(command.mode, reference, entry.bounds));
    }
  }
  let next = doc;
  for (const entry of entries) {
    const move = moves.get(entry.id) as Point;
    if (move.x === 0 && move.y === 0) continue;
    next = mapSubtreeShapes(next, [entry.id], (node) => translateNode(node, move.x, move.y));
  }
  return { doc: next, createdIds: [] };
}

function rotateNodes(doc: Document, command: CommandOf<'rotateNodes'>) {
  const list = checkedList(doc, command.ids);
  const selection = selectionBounds(doc, list);
  if (!selection) return { doc, createdIds: [] };
  let next = doc;
  for (const id of list) {
    const bounds = nodeWorldBounds(next, id);
    if (!bounds) continue;
    const pivot = toArtboardPoint(next, id, boxCenter(command.pivot === 'each' ? bounds : selection));
    next = mapSubtreeShapes(next, [id], (node) => rotateNode(node, pivot, command.angle));
  }
  return { doc: next, createdIds: [] };
}

function resizeNodes(doc: Document, command: CommandOf<'resizeNodes'>) {
  const list = checkedList(doc, command.ids);
  const selection = selectionBounds(doc, list);
  if (!selection) throw new CommandError('constraint', '拡大縮小できる図形がありません');
  if (command.width === undefined && command.height === undefined) {
    throw new CommandError('invalid_input', 'width か height の少なくとも一方を指定してください');
  }
  if (command.keepAspect === true && command.width !== undefined && command.height !== undefined) {
    throw new CommandError('invalid_input', 'keepAspect: true のときは width か height の片方だけを指定してください');
  }
  const factor = (size: number | undefined, extent: number, label: string): number | undefined => {
    if (size === undefined) return undefined;
    if (extent === 0) throw new CommandError('constraint', `${label} が 0 の図形（直線など）はその方向に拡大できません`);
    return size / extent;
  };
  const fx = factor(command.width, selection.width, '幅');
  const fy = factor(command.height, selection.height, '高さ');
  const sx = command.keepAspect === true ? (fx ?? fy ?? 1) : (fx ?? 1);
  const sy = command.keepAspect === true ? (fy ?? fx ?? 1) : (fy ?? 1);
  const fixed = boxPoint(selection, command.origin ?? 'topLeft');
  let next = doc;
  for (const id of list) {
    const point = toArtboardPoint(next, id, fixed);
    next = mapSubtreeShapes(next, [id], (node) => scaleNode(node, point, sx, sy));
  }
  return { doc: next, createdIds: [] };
}

registerCommand('translateNodes', translateNodes);
registerCommand('alignNodes', alignNodes);
registerCommand('rotateNodes', rotateNodes);
registerCommand('resizeNodes', resizeNodes);
