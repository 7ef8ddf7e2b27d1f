// `booleanNodes`: combines filled shapes (or the shapes inside groups) into new
// paths through the environment's geometry engine, replacing the operands.

import { CommandError, quote } from '../commandError';
import type { CommandEnv, GeometryEngine } from '../commandEnv';
import { registerCommand } from '../commandRegistry';
import type { CommandOf } from '../commandSchema';
import { shapeToRoundedContours } from '../geometryShapes';
import {
  artboardIdOf,
  assertIdUnused,
  assertUnlocked,
  childIdsOf,
  clipMaskOf,
  getArtboard,
  getNode,
  nextAutoName,
  normalizeIds,
  sortByZOrder,
  subtreeIds,
} from '../lookup';
import type { Contour, Document, GroupNode, Id, Node, PathNode, ShapeNode } from '../model';
import { TYPE_LABELS, isShape } from '../model';
import { insertChildren, putNodes, removeNodes, setChildren } from '../update';
import { detachAll, detachNode } from './treeOperations';

type Operation = CommandOf<'booleanNodes'>['operation'];

const EMPTY_RESULT = '結果が空になりました（図形が重なっていない可能性があります）';

/** A styled result: contours and the shape whose fill, stroke and opacity it takes. */
interface StyledResult {
  contours: Contour[];
  style: ShapeNode;
}

/** One operand entry: a shape alone, or a group with the shapes below it. */
interface Entry {
  node: Node;
  shapes: ShapeNode[];
}

function operandTypeError(node: Node): CommandError {
  const message = `${quote(node.id)} は ${node.type} なのでブール演算に使えません`;
  if (node.type === 'image') return new CommandError('wrong_type', message, '画像はブール演算の対象外です。図形（rect / ellipse / path）だけを指定してください');
  if (node.type === 'text') return new CommandError('wrong_type', message, '文字は outline_text でパスにしてから指定してください');
  return new CommandError('wrong_type', message, '図形（rect / ellipse / path）かグループの id を指定してください');
}

function requireEngine(env: CommandEnv): GeometryEngine {
  if (env.geometry) return env.geometry;
  throw new CommandError('constraint', 'この環境ではブール演算を使えません（幾何エンジン未設定）');
}

function tooFewShapes(): CommandError {
  return new CommandError('constraint', 'ブール演算には 2 つ以上の図形が必要です');
}

/** The shape's rounded outline moved from its own artboard into `targetArtboardId`'s coordinates. */
function contoursIn(doc: Document, shape: ShapeNode, targetArtboardId: Id): Contour[] {
  const contours = shapeToRoundedContours(shape);
  const from = getArtboard(doc, artboardIdOf(doc, shape.id));
  const to = getArtboard(doc, targetArtboardId);
  const dx = from.x - to.x;
  const dy = from.y - to.y;
  if (dx === 0 && dy === 0) return contours;
  return contours.map((c) => ({ ...c, anchors: c.anchors.map((a) => ({ ...a, x: a.x + dx, y: a.y + dy })) }));
}

/**
 * The results of the operation over the shapes (back to front): divide pieces styled by
 * their source, "subtract" by the backmost shape, the others by the frontmost. Fails
 * when nothing is left.
 */
function combine(doc: Document, shapes: ShapeNode[], operation: Operation, targetArtboardId: Id, engine: GeometryEngine): StyledResult[] {
  const sets = shapes.map((shape) => contoursIn(doc, shape, targetArtboardId));
  const results: StyledResult[] =
    operation === 'divide'
      ? engine.divide(sets).map((piece) => ({ contours: piece.contours, style: shapes[piece.source] }))
      : [{ contours: engine.boolean(operation, sets), style: operation === 'subtract' ? shapes[0] : shapes[shapes.length - 1] }];
  const kept = results.filter((result) => result.contours.length > 0);
  if (kept.length === 0) throw new CommandError('constraint', EMPTY_RESULT, 'get_document で bounds を確認してください');
  return kept;
}

/** Each result as a path record in `parentId`, written one by one so automatic names count up. */
function putResultPaths(doc: Document, results: StyledResult[], parentId: Id, ids: Id[]): Document {
  let next = doc;
  results.forEach((result, i) => {
    assertIdUnused(next, ids[i]);
    const record: PathNode = {
      id: ids[i],
      type: 'path',
      name: nextAutoName(next, TYPE_LABELS.path),
      parentId,
      visible: true,
      locked: false,
      fill: result.style.fill,
      stroke: result.style.stroke,
      opacity: result.style.opacity,
      contours: result.contours,
    };
    next = putNodes(next, [record]);
  });
  return next;
}

function resultIds(results: StyledResult[], id: Id | undefined, env: CommandEnv): Id[] {
  return results.map(() => (id !== undefined && results.length === 1 ? id : env.newId('path')));
}

function booleanNodes(doc: Document, command: CommandOf<'booleanNodes'>, env: CommandEnv) {
  if (command.operation === 'divide' && command.id !== undefined) {
    throw new CommandError('invalid_input', 'divide は結果が複数になるため id を指定できません');
  }
  const ids = normalizeIds(doc, command.ids);
  if (ids.some((id) => getNode(doc, id).type === 'group')) return booleanGroups(doc, ids, command, env);

  const operands = sortByZOrder(doc, ids).map((id) => {
    const node = getNode(doc, id);
    if (!isShape(node)) throw operandTypeError(node);
    assertUnlocked(doc, id);
    return node;
  });
  if (operands.length < 2) throw tooFewShapes();
  const engine = requireEngine(env);
  const front = operands[operands.length - 1];
  const results = combine(doc, operands, command.operation, artboardIdOf(doc, front.id), engine);

  const place = detachAll(doc, operands.map((node) => node.id));
  let next = removeNodes(place.doc, operands.map((node) => node.id));
  const created = resultIds(results, command.id, env);
  next = putResultPaths(next, results, place.parentId, created);
  next = insertChildren(next, place.parentId, created, place.index);
  return { doc: next, createdIds: created };
}

// The first group at or below `id` (in subtree order) with a clip mask, if any.
function clipGroupBelow(doc: Document, id: Id): Id | undefined {
  return subtreeIds(doc, id).find((nodeId) => {
    const node = doc.nodes.get(nodeId);
    return node !== undefined && clipMaskOf(doc, node) !== null;
  });
}

function groupEntry(doc: Document, group: GroupNode): Entry {
  const clipped = clipGroupBelow(doc, group.id);
  if (clipped !== undefined) {
    throw new CommandError(
      'wrong_type',
      `${quote(clipped)} は切り抜きグループなのでブール演算に使えません`,
      'releaseClip で切り抜きを解除してから指定してください',
    );
  }
  const shapes = subtreeIds(doc, group.id)
    .map((id) => getNode(doc, id))
    .filter(isShape);
  if (shapes.length === 0) {
    throw new CommandError(
      'constraint',
      `グループ ${quote(group.id)} の中に図形（rect / ellipse / path）がありません`,
      '文字は outline_text でパスにしてから指定してください',
    );
  }
  for (const shape of shapes) assertUnlocked(doc, shape.id);
  return { node: group, shapes };
}

/** The groups of every group entry's subtree, innermost first (read before any write). */
function entryGroups(doc: Document, entries: readonly Entry[]): Id[] {
  return entries
    .filter((entry) => entry.node.type === 'group')
    .flatMap((entry) => subtreeIds(doc, entry.node.id).filter((id) => doc.nodes.get(id)?.type === 'group').reverse());
}

/** Detaches and removes the shapes, then every listed group left without children. */
function removeOperands(doc: Document, shapes: readonly ShapeNode[], groups: readonly Id[]): Document {
  let next = doc;
  for (const shape of shapes) next = removeNodes(detachNode(next, shape.id, shape.parentId), [shape.id]);
  for (const id of groups) {
    const group = next.nodes.get(id);
    if (group?.type !== 'group' || group.children.length > 0) continue;
    next = removeNodes(detachNode(next, id, group.parentId), [id]);
  }
  return next;
}

function booleanGroups(doc: Document, ids: Id[], command: CommandOf<'booleanNodes'>, env: CommandEnv) {
  const entries = sortByZOrder(doc, ids).map((id): Entry => {
    assertUnlocked(doc, id);
    const node = getNode(doc, id);
    if (node.type === 'group') return groupEntry(doc, node);
    if (!isShape(node)) throw operandTypeError(node);
    return { node, shapes: [node] };
  });
  const shapes = entries.flatMap((entry) => entry.shapes);
  if (shapes.length < 2) throw tooFewShapes();
  const engine = requireEngine(env);
  if (command.operation === 'subtract' && entries[0].node.type === 'group' && entries.length > 1) {
    return subtractFromGroup(doc, entries, engine);
  }

  const front = entries[entries.length - 1].node;
  const results = combine(doc, shapes, command.operation, artboardIdOf(doc, front.id), engine);
  const parentId = front.parentId;
  const siblingsBefore = childIdsOf(doc, parentId);
  let next = removeOperands(doc, shapes, entryGroups(doc, entries));
  const remaining = childIdsOf(next, parentId);
  const index = next.nodes.get(front.id)
    ? remaining.indexOf(front.id) + 1
    : siblingsBefore.slice(0, siblingsBefore.indexOf(front.id)).filter((id) => next.nodes.get(id) !== undefined).length;

  if (command.operation === 'divide') {
    const pieceIds = results.map(() => env.newId('path'));
    const groupId = env.newId('group');
    next = putResultPaths(next, results, groupId, pieceIds);
    assertIdUnused(next, groupId);
    const group: GroupNode = {
      id: groupId,
      type: 'group',
      name: nextAutoName(next, TYPE_LABELS.group),
      parentId,
      visible: true,
      locked: false,
      children: pieceIds,
    };
    next = putNodes(next, [group]);
    next = insertChildren(next, parentId, [groupId], index);
    return { doc: next, createdIds: [groupId] };
  }
  const created = resultIds(results, command.id, env);
  next = putResultPaths(next, results, parentId, created);
  next = insertChildren(next, parentId, created, index);
  return { doc: next, createdIds: created };
}

/** Cuts every shape of the backmost group separately by all other shapes; each keeps its id and place. */
function subtractFromGroup(doc: Document, entries: Entry[], engine: GeometryEngine) {
  const [target, ...cutterEntries] = entries;
  const groups = entryGroups(doc, entries);
  const artboardId = artboardIdOf(doc, target.node.id);
  const cutters = cutterEntries.flatMap((entry) => entry.shapes);
  const cutterSets = cutters.map((shape) => contoursIn(doc, shape, artboardId));
  const cut = target.shapes.map((shape) => ({
    shape,
    contours: engine.boolean('subtract', [shapeToRoundedContours(shape), ...cutterSets]),
  }));
  if (cut.every((c) => c.contours.length === 0)) {
    throw new CommandError('constraint', '結果が空になりました（前の図形がすべてを覆っています）');
  }
  const kept: PathNode[] = [];
  const removed: ShapeNode[] = [...cutters];
  for (const { shape, contours } of cut) {
    if (contours.length === 0) {
      removed.push(shape);
    } else if (shape.type === 'path') {
      kept.push({ ...shape, contours });
    } else {
      const { id, name, parentId, visible, locked, fill, stroke, opacity } = shape;
      kept.push({ id, type: 'path', name, parentId, visible, locked, fill, stroke, opacity, contours });
    }
  }
  const next = removeOperands(putNodes(doc, kept), removed, groups);
  return { doc: next, createdIds: [] };
}

registerCommand('booleanNodes', booleanNodes);
