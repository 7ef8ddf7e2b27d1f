// Commands on the document itself (name and note) and on its artboards.

import { CommandError, cutEcho, quote } from '../commandError';
import type { CommandEnv } from '../commandEnv';
import { registerCommand } from '../commandRegistry';
import type { CommandOf } from '../commandSchema';
import type { Box } from '../geometry';
import { mapSubtreeShapes, translateNode } from '../geometryTransforms';
import { assertIdUnused, getArtboard, nextAutoName, sequencePages, subtreeIds } from '../lookup';
import type { Artboard, Document, Id, LayerNode, Point } from '../model';
import { putArtboard, putNodes, removeNodes } from '../update';
import { removeFromItems, withSequences } from './documentLists';
import { cloneSubtree, removeArtboardRecord } from './treeOperations';

// Space left between a new artboard and the one before it.
const ARTBOARD_GAP = 100;

const ARTBOARD_LABEL = 'アートボード';

// Where a new artboard goes by default: (0, 0), or right of the last artboard with the gap.
function defaultArtboardPlace(doc: Document): Point {
  const lastId = doc.artboardOrder[doc.artboardOrder.length - 1];
  if (lastId === undefined) return { x: 0, y: 0 };
  const last = getArtboard(doc, lastId);
  return { x: last.x + last.width + ARTBOARD_GAP, y: last.y };
}

// True when the two boxes overlap; touching edges do not.
function boxesOverlap(a: Box, b: Box): boolean {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

function renameDocument(doc: Document, command: CommandOf<'renameDocument'>) {
  return { doc: { ...doc, name: command.name }, createdIds: [] };
}

function setDocumentNote(doc: Document, command: CommandOf<'setDocumentNote'>) {
  const { note: _old, ...rest } = doc;
  return { doc: command.note === '' ? rest : { ...rest, note: command.note }, createdIds: [] };
}

function createArtboard(doc: Document, command: CommandOf<'createArtboard'>, env: CommandEnv) {
  const artboardId = command.id ?? env.newId('artboard');
  const layerId = command.layerId ?? env.newId('layer');
  assertIdUnused(doc, artboardId);
  assertIdUnused(doc, layerId);
  if (artboardId === layerId) throw new CommandError('invalid_input', 'id と layerId には別の値を指定してください');
  const place = defaultArtboardPlace(doc);
  const artboard: Artboard = {
    id: artboardId,
    name: command.name ?? nextAutoName(doc, ARTBOARD_LABEL),
    ...(command.kind !== undefined ? { kind: command.kind } : {}),
    ...(command.print !== undefined ? { print: command.print } : {}),
    x: command.x ?? place.x,
    y: command.y ?? place.y,
    width: command.width,
    height: command.height,
    children: [layerId],
  };
  const layer: LayerNode = {
    id: layerId,
    name: 'レイヤー 1',
    parentId: artboardId,
    visible: true,
    locked: false,
    type: 'layer',
    children: [],
  };
  let next = putNodes(putArtboard(doc, artboard), [layer]);
  next = { ...next, artboardOrder: [...next.artboardOrder, artboardId] };
  return { doc: next, createdIds: [artboardId, layerId] };
}

function updateArtboard(doc: Document, command: CommandOf<'updateArtboard'>) {
  const old = getArtboard(doc, command.id);
  const { type: _type, id: _id, keepContentInPlace, ...given } = command;
  const merged = { ...old, ...given };
  const { note, status, print, kind, ...rest } = merged;
  // The optional fields go last, in this order; null or empty removes them.
  const artboard: Artboard = {
    ...rest,
    ...(note ? { note } : {}),
    ...(status != null ? { status } : {}),
    ...(print != null ? { print } : {}),
    ...(kind != null ? { kind } : {}),
  };
  if (artboard.kind === 'reference') {
    const holding = (doc.sequences ?? []).filter((sequence) => sequencePages(sequence).includes(artboard.id));
    if (holding.length > 0) {
      const names = holding.map((sequence) => `「${cutEcho(sequence.name)}」`).join('');
      throw new CommandError(
        'constraint',
        `アートボード ${quote(artboard.id)} は並び（${names}）に入っているので素材置き場にできません`,
        '先に removeFromSequence で並びから外してください',
      );
    }
  }
  let next = putArtboard(doc, artboard);
  const dx = artboard.x - old.x;
  const dy = artboard.y - old.y;
  if (keepContentInPlace === true && (dx !== 0 || dy !== 0)) {
    next = mapSubtreeShapes(next, artboard.children, (node) => translateNode(node, -dx, -dy));
  }
  return { doc: next, createdIds: [] };
}

function deleteArtboard(doc: Document, command: CommandOf<'deleteArtboard'>) {
  const artboard = getArtboard(doc, command.id);
  // Each layer goes with its whole subtree, so no node is left without a parent.
  const doomed = artboard.children.flatMap((layerId) => subtreeIds(doc, layerId));
  let next = removeArtboardRecord(removeNodes(doc, doomed), artboard.id);
  const sequences = (next.sequences ?? []).map((sequence) =>
    sequencePages(sequence).includes(artboard.id) ? { ...sequence, items: removeFromItems(sequence.items, [artboard.id]) } : sequence,
  );
  next = withSequences(next, sequences);
  return { doc: next, createdIds: [] };
}

function duplicateArtboard(doc: Document, command: CommandOf<'duplicateArtboard'>, env: CommandEnv) {
  const source = getArtboard(doc, command.id);
  const copyId = command.newId ?? env.newId('artboard');
  assertIdUnused(doc, copyId);
  const layers = source.children.map((layerId) => cloneSubtree(doc, layerId, copyId, env));
  const candidate = { x: source.x + source.width + ARTBOARD_GAP, y: source.y, width: source.width, height: source.height };
  const overlapped = doc.artboardOrder.some((artboardId) => boxesOverlap(candidate, getArtboard(doc, artboardId)));
  const place = overlapped ? defaultArtboardPlace(doc) : candidate;
  const { note: _note, status: _status, ...kept } = source;
  const copy: Artboard = {
    ...kept,
    id: copyId,
    name: `${source.name} のコピー`,
    x: command.x ?? place.x,
    y: command.y ?? place.y,
    children: layers.map((layer) => layer.rootId),
  };
  let next = putNodes(
    putArtboard(doc, copy),
    layers.flatMap((layer) => layer.nodes),
  );
  next = { ...next, artboardOrder: [...next.artboardOrder, copyId] };
  return { doc: next, createdIds: [copyId] };
}

registerCommand('renameDocument', renameDocument);
registerCommand('setDocumentNote', setDocumentNote);
registerCommand('createArtboard', createArtboard);
registerCommand('updateArtboard', updateArtboard);
registerCommand('deleteArtboard', deleteArtboard);
registerCommand('duplicateArtboard', duplicateArtboard);
