// Commands that change where nodes stand: the stacking order within a parent
// and moving into another parent.

import { CommandError, quote } from '../commandError';
import { registerCommand } from '../commandRegistry';
import type { CommandOf } from '../commandSchema';
import { artboardIdOf, assertUnlocked, childIdsOf, getArtboard, getContainer, getNode, normalizeIds, sortByZOrder, subtreeIds } from '../lookup';
import type { Document, Id, Node } from '../model';
import { hasOwn } from '../ownMap';
import { insertChildren, putNodes, setChildren } from '../update';
import { detachNode, moveBetweenArtboards } from './treeOperations';

type Direction = CommandOf<'reorderNodes'>['to'];

// `children` reordered so that the members of `selected` move in `direction`; front is the end.
function reorderChildren(children: readonly Id[], selected: ReadonlySet<Id>, direction: Direction): Id[] {
  const list = [...children];
  const swap = (i: number, j: number) => {
    [list[i], list[j]] = [list[j], list[i]];
  };
  switch (direction) {
    case 'front':
      return [...list.filter((id) => !selected.has(id)), ...list.filter((id) => selected.has(id))];
    case 'back':
      return [...list.filter((id) => selected.has(id)), ...list.filter((id) => !selected.has(id))];
    case 'forward':
      // From the back of the front, so a run of members moves one place as a whole.
      for (let i = list.length - 2; i >= 0; i--) {
        if (selected.has(list[i]) && !selected.has(list[i + 1])) swap(i, i + 1);
      }
      return list;
    case 'backward':
      for (let i = 1; i < list.length; i++) {
        if (selected.has(list[i]) && !selected.has(list[i - 1])) swap(i, i - 1);
      }
      return list;
  }
}

function reorderNodes(doc: Document, command: CommandOf<'reorderNodes'>) {
  const list = normalizeIds(doc, command.ids);
  const parents: Id[] = [];
  for (const id of list) {
    const node = getNode(doc, id);
    // A locked layer can still be reordered among its artboard's layers.
    if (node.type !== 'layer') assertUnlocked(doc, id);
    if (!parents.includes(node.parentId)) parents.push(node.parentId);
  }
  const selected = new Set(list);
  let next = doc;
  for (const parentId of parents) {
    next = setChildren(next, parentId, reorderChildren(childIdsOf(next, parentId), selected, command.to));
  }
  return { doc: next, createdIds: [] };
}

function moveOne(doc: Document, node: Node, parentId: Id, index: number | undefined): Document {
  let targetArtboardId: Id;
  let fromArtboardId: Id;
  if (node.type === 'layer') {
    if (!hasOwn(doc.artboards, parentId)) {
      throw new CommandError('wrong_type', `レイヤー ${quote(node.id)} の移動先はアートボードを指定してください`);
    }
    targetArtboardId = parentId;
    fromArtboardId = node.parentId;
    if (fromArtboardId !== targetArtboardId && getArtboard(doc, fromArtboardId).children.length === 1) {
      throw new CommandError('constraint', `アートボード ${quote(fromArtboardId)} の最後のレイヤーは移動できません`);
    }
  } else {
    const target = getContainer(doc, parentId);
    assertUnlocked(doc, target.id);
    if (subtreeIds(doc, node.id).includes(target.id)) {
      throw new CommandError('constraint', `${quote(node.id)} を自分自身の内側へは移動できません`);
    }
    targetArtboardId = artboardIdOf(doc, target.id);
    fromArtboardId = artboardIdOf(doc, node.id);
  }
  let next = detachNode(doc, node.id, node.parentId);
  next = putNodes(next, [{ ...node, parentId }]);
  next = insertChildren(next, parentId, [node.id], index);
  return moveBetweenArtboards(next, node.id, fromArtboardId, targetArtboardId);
}

function moveToParent(doc: Document, command: CommandOf<'moveToParent'>) {
  const list = sortByZOrder(doc, normalizeIds(doc, command.ids));
  let next = doc;
  list.forEach((id, k) => {
    const node = getNode(next, id);
    if (node.type !== 'layer') assertUnlocked(next, id);
    next = moveOne(next, node, command.parentId, command.index === undefined ? undefined : command.index + k);
  });
  return { doc: next, createdIds: [] };
}

registerCommand('reorderNodes', reorderNodes);
registerCommand('moveToParent', moveToParent);
