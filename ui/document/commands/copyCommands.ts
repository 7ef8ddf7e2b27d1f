// Commands that copy nodes: duplicating in place and copying into another container.

import { CommandError, quote } from '../commandError';
import type { CommandEnv } from '../commandEnv';
import { registerCommand } from '../commandRegistry';
import type { CommandOf } from '../commandSchema';
import { unionBounds } from '../geometry';
import { nodeBounds } from '../geometryBounds';
import { mapSubtreeShapes, translateNode } from '../geometryTransforms';
import { artboardIdOf, assertUnlocked, childIdsOf, getArtboard, getContainer, getNode, normalizeIds, sortByZOrder } from '../lookup';
import type { Document, Id } from '../model';
import { insertChildren, putNodes } from '../update';
import { cloneSubtree } from './treeOperations';

function moveAll(doc: Document, ids: readonly Id[], dx: number, dy: number): Document {
  return mapSubtreeShapes(doc, ids, (node) => translateNode(node, dx, dy));
}

function duplicateNodes(doc: Document, command: CommandOf<'duplicateNodes'>, env: CommandEnv) {
  const list = sortByZOrder(doc, normalizeIds(doc, command.ids));
  for (const id of list) {
    const node = getNode(doc, id);
    if (node.type === 'layer') {
      throw new CommandError(
        'wrong_type',
        `レイヤー ${quote(id)} は複製できません`,
        '図形・グループの id を指定するか、duplicateArtboard でアートボードごと複製してください',
      );
    }
    // The copy lands in the parent, so only the parent's lock matters; a locked node's copy stays locked.
    assertUnlocked(doc, node.parentId);
  }
  let next = doc;
  const copies: Id[] = [];
  for (const id of list) {
    const parentId = getNode(next, id).parentId;
    const { rootId, nodes } = cloneSubtree(next, id, parentId, env);
    next = putNodes(next, nodes);
    next = insertChildren(next, parentId, [rootId], childIdsOf(next, parentId).indexOf(id) + 1);
    copies.push(rootId);
  }
  const dx = command.dx ?? 0;
  const dy = command.dy ?? 0;
  if (dx !== 0 || dy !== 0) next = moveAll(next, copies, dx, dy);
  return { doc: next, createdIds: copies };
}

function copyNodes(doc: Document, command: CommandOf<'copyNodes'>, env: CommandEnv) {
  const list = sortByZOrder(doc, normalizeIds(doc, command.ids));
  for (const id of list) {
    if (getNode(doc, id).type === 'layer') {
      throw new CommandError('wrong_type', `レイヤー ${quote(id)} はコピーできません`, '図形・グループの id を指定してください');
    }
  }
  const target = getContainer(doc, command.parentId);
  assertUnlocked(doc, target.id);
  const targetArtboard = getArtboard(doc, artboardIdOf(doc, target.id));
  // Every source is copied before any copy is placed: a target inside a source must not
  // have the copies of earlier sources copied along with it.
  const clones = list.map((id) => ({ source: id, clone: cloneSubtree(doc, id, target.id, env) }));
  let next = putNodes(
    doc,
    clones.flatMap((c) => c.clone.nodes),
  );
  const copies = clones.map((c) => c.clone.rootId);
  getContainer(next, target.id);
  next = insertChildren(next, target.id, copies);
  for (const { source, clone } of clones) {
    const sourceArtboard = getArtboard(next, artboardIdOf(next, source));
    const dx = sourceArtboard.x - targetArtboard.x;
    const dy = sourceArtboard.y - targetArtboard.y;
    next = moveAll(next, [clone.rootId], dx, dy);
  }
  if (command.x !== undefined || command.y !== undefined) {
    const bounds = unionBounds(copies.map((id) => nodeBounds(next, id)));
    if (bounds) {
      const dx = command.x !== undefined ? command.x - bounds.x : 0;
      const dy = command.y !== undefined ? command.y - bounds.y : 0;
      next = moveAll(next, copies, dx, dy);
    }
  }
  return { doc: next, createdIds: copies };
}

registerCommand('duplicateNodes', duplicateNodes);
registerCommand('copyNodes', copyNodes);
