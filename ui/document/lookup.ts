// Look-ups and checks shared by every command, with their exact messages.

import { CommandError, cutEcho, quote } from './commandError';
import type { Artboard, ContainerNode, Document, Id, Node, Sequence, ShapeNode } from './model';
import { TYPE_LABELS, isContainer, isShape } from './model';
import { getOwn, hasOwn } from './ownMap';
import { AutoNameIndex } from './autoNameIndex';
import { currentWriteScope } from './writeScope';

/** The node `id`, or `not_found`. */
export function getNode(doc: Document, id: Id): Node {
  const node = doc.nodes.get(id);
  if (node) return node;
  if (hasOwn(doc.artboards, id)) {
    throw new CommandError(
      'not_found',
      `ノード ${quote(id)} が見つかりません`,
      `${quote(id)} はアートボードです。アートボード用のコマンドを使ってください`,
    );
  }
  throw new CommandError('not_found', `ノード ${quote(id)} が見つかりません`, 'get_document で現在の id を確認してください');
}

/** The artboard `id`, or `not_found` listing the existing ones. */
export function getArtboard(doc: Document, id: Id): Artboard {
  const artboard = getOwn(doc.artboards, id);
  if (artboard) return artboard;
  const existing = doc.artboardOrder.length > 0 ? doc.artboardOrder.map(cutEcho).join(', ') : '(なし)';
  throw new CommandError('not_found', `アートボード ${quote(id)} が見つかりません`, `存在するアートボード: ${existing}`);
}

/** The layer or group `id`; any other node is `wrong_type`. */
export function getContainer(doc: Document, id: Id): ContainerNode {
  const node = getNode(doc, id);
  if (isContainer(node)) return node;
  throw new CommandError(
    'wrong_type',
    `${quote(id)} は ${node.type} なので子要素を持てません`,
    '親にはレイヤーまたはグループの id を指定してください',
  );
}

/** The children of the artboard or container `id`; an empty list for anything else. */
export function childIdsOf(doc: Document, id: Id): Id[] {
  const artboard = getOwn(doc.artboards, id);
  if (artboard) return artboard.children;
  const node = doc.nodes.get(id);
  return node && isContainer(node) ? node.children : [];
}

/** The parent nodes of `id`, nearest first, ending with its layer; empty for an unknown id. */
export function ancestorsOf(doc: Document, id: Id): Node[] {
  const chain: Node[] = [];
  let node = doc.nodes.get(id);
  // The bound only matters for a malformed tree whose parents form a loop.
  let steps = doc.nodes.size;
  while (node && node.type !== 'layer' && steps-- > 0) {
    const parent = doc.nodes.get(node.parentId);
    if (!parent) break;
    chain.push(parent);
    node = parent;
  }
  return chain;
}

/** The artboard that holds `id` (through its layer), or `constraint`. */
export function artboardIdOf(doc: Document, id: Id): Id {
  const node = getNode(doc, id);
  if (node.type === 'layer') return node.parentId;
  const layer = ancestorsOf(doc, id).find((ancestor) => ancestor.type === 'layer');
  if (layer) return layer.parentId;
  throw new CommandError('constraint', `${quote(id)} がどのレイヤーにも属していません`);
}

function firstLocked(doc: Document, id: Id): Node | undefined {
  const node = doc.nodes.get(id);
  if (!node) return undefined;
  if (node.locked) return node;
  return ancestorsOf(doc, id).find((ancestor) => ancestor.locked);
}

/** True when the node or any ancestor node is locked. */
export function isLocked(doc: Document, id: Id): boolean {
  return firstLocked(doc, id) !== undefined;
}

/** Fails with `locked` naming the nearest locked one of the node and its ancestors. */
export function assertUnlocked(doc: Document, id: Id): void {
  const locking = firstLocked(doc, id);
  if (!locking) return;
  throw new CommandError(
    'locked',
    `${quote(id)} はロックされています（ロック元: ${quote(locking.id)}）`,
    `updateNode で ${quote(locking.id)} の locked を false にしてから操作してください`,
  );
}

/** The node's id and, for a container, every id below it, depth first. */
export function subtreeIds(doc: Document, id: Id): Id[] {
  getNode(doc, id);
  return collectSubtree(doc, [id]);
}

// Iterative depth-first walk: a deep chain of groups must not exhaust the stack.
function collectSubtree(doc: Document, roots: readonly Id[]): Id[] {
  const out: Id[] = [];
  const stack: Id[] = [...roots].reverse();
  while (stack.length > 0) {
    const id = stack.pop() as Id;
    out.push(id);
    const node = doc.nodes.get(id);
    if (node && isContainer(node)) {
      for (let i = node.children.length - 1; i >= 0; i--) stack.push(node.children[i]);
    }
  }
  return out;
}

/** Every node id of the document, back to front. */
export function documentZOrder(doc: Document): Id[] {
  const layers: Id[] = [];
  for (const artboardId of doc.artboardOrder) {
    const artboard = getOwn(doc.artboards, artboardId);
    if (artboard) layers.push(...artboard.children);
  }
  return collectSubtree(doc, layers);
}

/** The ids without repeats, each checked to exist, without those below another listed id. */
export function normalizeIds(doc: Document, ids: readonly Id[]): Id[] {
  const unique = [...new Set(ids)];
  for (const id of unique) getNode(doc, id);
  const listed = new Set(unique);
  return unique.filter((id) => !ancestorsOf(doc, id).some((ancestor) => listed.has(ancestor.id)));
}

/** The ids sorted back to front by their place in `documentZOrder` (stable). */
export function sortByZOrder(doc: Document, ids: readonly Id[]): Id[] {
  // One id needs no walk of the whole tree, and batches are mostly made of single-id commands.
  if (ids.length < 2) return [...ids];
  const position = new Map<Id, number>();
  documentZOrder(doc).forEach((id, index) => {
    if (!position.has(id)) position.set(id, index);
  });
  const rank = (id: Id) => position.get(id) ?? Number.POSITIVE_INFINITY;
  return [...ids].sort((a, b) => {
    const ra = rank(a);
    const rb = rank(b);
    return ra === rb ? 0 : ra < rb ? -1 : 1;
  });
}

/** True when `id` names a node, an artboard, a guide or a sequence. */
export function isIdUsed(doc: Document, id: Id): boolean {
  return (
    doc.nodes.has(id) ||
    hasOwn(doc.artboards, id) ||
    (doc.guides?.some((guide) => guide.id === id) ?? false) ||
    (doc.sequences?.some((sequence) => sequence.id === id) ?? false)
  );
}

/** Fails with `constraint` when `id` already names a node, artboard, guide or sequence. */
export function assertIdUnused(doc: Document, id: Id): void {
  if (!isIdUsed(doc, id)) return;
  throw new CommandError(
    'constraint',
    `id ${quote(id)} はすでに使われています`,
    '別の id を指定するか、省略して自動採番にしてください',
  );
}

// The last batch's index, with the id of the document it followed.
let recentNames: { docId: Id; names: AutoNameIndex } | null = null;

/** `label`, a space and one more than the largest number already used after that label. */
export function nextAutoName(doc: Document, label: string): string {
  const prefix = `${label} `;
  let largest = 0;
  const consider = (name: string) => {
    if (!name.startsWith(prefix)) return;
    const digits = name.slice(prefix.length);
    if (!/^[0-9]+$/.test(digits)) return;
    const n = Number(digits);
    if (n > largest) largest = n;
  };
  // From a batch's second automatic name on, the node names are indexed once and followed
  // through each change; a single name is cheaper to find by reading them.
  const scope = currentWriteScope();
  if (scope && scope.names !== undefined) {
    // The last batch's index follows the maps since it (most often a few versions back), which
    // costs what changed; a new one costs the whole document, as does following another
    // document's map (every entry of both differs), so another document gets a new one.
    scope.names ??= recentNames?.docId === doc.id ? recentNames.names : new AutoNameIndex(doc.nodes);
    recentNames = { docId: doc.id, names: scope.names };
    largest = scope.names.largest(doc.nodes, label);
  } else {
    for (const node of doc.nodes.values()) consider(node.name);
    if (scope) scope.names = null;
  }
  for (const artboard of Object.values(doc.artboards)) consider(artboard.name);
  return `${label} ${largest + 1}`;
}

const NAME_LIMIT = 24;

/** The first non-blank line of `content`, trimmed and shortened to 24 characters; else an automatic name. */
export function textNodeName(doc: Document, content: string): string {
  // Reads no further than the name needs: the content may be a long text.
  for (let start = 0; start <= content.length; ) {
    const newline = content.indexOf('\n', start);
    const end = newline < 0 ? content.length : newline;
    const trimmed = content.slice(start, end).trim();
    if (trimmed !== '') {
      let cut = 0;
      for (let count = 0; count < NAME_LIMIT && cut < trimmed.length; count++) cut += (trimmed.codePointAt(cut) as number) > 0xffff ? 2 : 1;
      return cut < trimmed.length ? `${trimmed.slice(0, cut)}…` : trimmed;
    }
    start = end + 1;
  }
  return nextAutoName(doc, TYPE_LABELS.text);
}

/** The clip shape of a group: its `clipMaskId` child when that is a shape; else null. */
export function clipMaskOf(doc: Document, node: Node): ShapeNode | null {
  if (node.type !== 'group' || node.clipMaskId === undefined) return null;
  if (!node.children.includes(node.clipMaskId)) return null;
  const mask = doc.nodes.get(node.clipMaskId);
  return mask && isShape(mask) ? mask : null;
}

/** The artboard ids of all items of a sequence, in order. */
export function sequencePages(sequence: Sequence): Id[] {
  return sequence.items.flatMap((item) => item.artboardIds);
}

/** One sequence that holds an artboard, with the artboard's page number in it (from 1). */
export interface SequenceMembership {
  sequenceId: Id;
  name: string;
  page: number;
}

/** For every artboard in some sequence, the sequences that hold it, in document order. */
export function sequenceMemberships(doc: Document): Map<Id, SequenceMembership[]> {
  const memberships = new Map<Id, SequenceMembership[]>();
  for (const sequence of doc.sequences ?? []) {
    sequencePages(sequence).forEach((artboardId, index) => {
      const list = memberships.get(artboardId) ?? [];
      list.push({ sequenceId: sequence.id, name: sequence.name, page: index + 1 });
      memberships.set(artboardId, list);
    });
  }
  return memberships;
}
