// Commands that group and ungroup nodes, and clip a group by its frontmost shape.

import { CommandError, quote } from '../commandError';
import type { CommandEnv } from '../commandEnv';
import { registerCommand } from '../commandRegistry';
import type { CommandOf } from '../commandSchema';
import { artboardIdOf, assertIdUnused, assertUnlocked, childIdsOf, getNode, nextAutoName, normalizeIds, sortByZOrder } from '../lookup';
import type { Document, GroupNode, Id } from '../model';
import { TYPE_LABELS, isShape } from '../model';
import { insertChildren, putNodes, removeNodes, setChildren } from '../update';
import { detachAll, moveBetweenArtboards } from './treeOperations';

const CLIP_GROUP_LABEL = '切り抜きグループ';

/**
 * Puts the nodes into a new group that takes the frontmost node's place in its parent;
 * nodes of other artboards keep their world position. Answers the document and the group id.
 */
function groupNodes(doc: Document, ids: readonly Id[], env: CommandEnv, chosenId: Id | undefined, name: string | undefined) {
  const list = sortByZOrder(doc, normalizeIds(doc, ids));
  for (const id of list) {
    if (getNode(doc, id).type === 'layer') throw new CommandError('wrong_type', `レイヤー ${quote(id)} はグループ化できません`);
    assertUnlocked(doc, id);
  }
  const groupId = chosenId ?? env.newId('group');
  assertIdUnused(doc, groupId);
  const groupName = name ?? nextAutoName(doc, TYPE_LABELS.group);
  const targetArtboardId = artboardIdOf(doc, list[list.length - 1]);
  let next = doc;
  for (const id of list) next = moveBetweenArtboards(next, id, artboardIdOf(next, id), targetArtboardId);
  const place = detachAll(next, list);
  next = place.doc;
  const group: GroupNode = {
    id: groupId,
    name: groupName,
    parentId: place.parentId,
    visible: true,
    locked: false,
    type: 'group',
    children: [...list],
  };
  next = putNodes(next, [group, ...list.map((id) => ({ ...getNode(next, id), parentId: groupId }))]);
  next = insertChildren(next, place.parentId, [groupId], place.index);
  return { doc: next, groupId };
}

function group(doc: Document, command: CommandOf<'group'>, env: CommandEnv) {
  const result = groupNodes(doc, command.ids, env, command.id, command.name);
  return { doc: result.doc, createdIds: [result.groupId] };
}

function ungroup(doc: Document, command: CommandOf<'ungroup'>) {
  let next = doc;
  for (const id of normalizeIds(doc, command.ids)) {
    const node = getNode(next, id);
    if (node.type !== 'group') throw new CommandError('wrong_type', `${quote(id)} はグループではありません（${node.type}）`);
    assertUnlocked(next, id);
    const siblings = childIdsOf(next, node.parentId);
    const at = siblings.indexOf(id);
    next = putNodes(next, node.children.map((childId) => ({ ...getNode(next, childId), parentId: node.parentId })));
    next = setChildren(next, node.parentId, [...siblings.slice(0, at), ...node.children, ...siblings.slice(at + 1)]);
    next = removeNodes(next, [id]);
  }
  return { doc: next, createdIds: [] };
}

function clipNodes(doc: Document, command: CommandOf<'clipNodes'>, env: CommandEnv) {
  const list = sortByZOrder(doc, normalizeIds(doc, command.ids));
  if (list.length < 2) {
    throw new CommandError(
      'invalid_input',
      '切り抜きには形と中身の 2 つ以上の図形が必要です',
      'グループの中の図形と外の図形を一緒に選ぶと 1 つにまとまります',
    );
  }
  const front = getNode(doc, list[list.length - 1]);
  if (!isShape(front)) {
    throw new CommandError(
      'wrong_type',
      `いちばん前の ${quote(front.name)}（${front.type}）は切り抜きの形にできません`,
      '切り抜きの形（矩形・楕円・パス）をいちばん前に置いてください（reorderNodes の to: "front"）',
    );
  }
  const result = groupNodes(doc, list, env, command.id, command.name ?? nextAutoName(doc, CLIP_GROUP_LABEL));
  const created = getNode(result.doc, result.groupId) as GroupNode;
  return { doc: putNodes(result.doc, [{ ...created, clipMaskId: front.id }]), createdIds: [result.groupId] };
}

function releaseClip(doc: Document, command: CommandOf<'releaseClip'>) {
  const groups: GroupNode[] = [];
  for (const id of normalizeIds(doc, command.ids)) {
    const node = getNode(doc, id);
    if (node.type !== 'group' || node.clipMaskId === undefined) {
      throw new CommandError('wrong_type', `${quote(id)} は切り抜きグループではありません（${node.type}）`);
    }
    assertUnlocked(doc, id);
    groups.push(node);
  }
  const released = groups.map(({ clipMaskId: _mask, ...rest }) => rest);
  return { doc: putNodes(doc, released), createdIds: [] };
}

registerCommand('group', group);
registerCommand('ungroup', ungroup);
registerCommand('clipNodes', clipNodes);
registerCommand('releaseClip', releaseClip);
