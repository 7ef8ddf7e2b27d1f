// The structural invariants of a document: one tree per artboard, ids unique,
// references that resolve.

import type { Document, Id } from './model';
import { getOwn, hasOwn } from './ownMap';
import { quote } from './commandError';
import { sequencePages } from './lookup';

interface Frame {
  parentId: Id;
  isArtboard: boolean;
  children: readonly Id[];
  next: number;
}

/** Every structural problem of `doc`, in checking order; empty when the document is well formed. */
export function validateDocumentStructure(doc: Document): string[] {
  const problems: string[] = [];

  // A map key must name its own record; every later check relies on it.
  for (const [key, artboard] of Object.entries(doc.artboards)) {
    if (artboard.id !== key) problems.push(`アートボード ${quote(key)} の id が ${quote(artboard.id)} になっています`);
  }
  for (const [key, node] of doc.nodes) {
    if (node.id !== key) problems.push(`ノード ${quote(key)} の id が ${quote(node.id)} になっています`);
  }

  const order = new Set(doc.artboardOrder);
  if (order.size !== doc.artboardOrder.length) problems.push('artboardOrder に重複があります');
  for (const artboardId of Object.keys(doc.artboards)) {
    if (!order.has(artboardId)) problems.push(`アートボード ${quote(artboardId)} が artboardOrder に含まれていません`);
  }

  const reachedFrom = new Map<Id, Id>();
  for (const artboardId of doc.artboardOrder) {
    const artboard = getOwn(doc.artboards, artboardId);
    if (!artboard) {
      problems.push(`artboardOrder に存在しないアートボード ${quote(artboardId)} があります`);
      continue;
    }
    if (artboard.children.length === 0) problems.push(`アートボード ${quote(artboardId)} にレイヤーがありません`);
    walkTree(doc, artboardId, artboard.children, reachedFrom, problems);
  }

  // Only nodes are reached, each once: as many reached as there are nodes means all were. Both
  // lists go over every node (a large document's hundred thousand) only to say which.
  if (reachedFrom.size !== doc.nodes.size) {
    for (const nodeId of doc.nodes.keys()) {
      if (!reachedFrom.has(nodeId)) problems.push(`ノード ${quote(nodeId)} がどこからも参照されていません`);
    }
  }
  if (Object.keys(doc.artboards).some((artboardId) => doc.nodes.has(artboardId))) {
    for (const nodeId of doc.nodes.keys()) {
      if (hasOwn(doc.artboards, nodeId)) problems.push(`id ${quote(nodeId)} がアートボードとノードで重複しています`);
    }
  }

  const takenByTree = (candidate: Id) => doc.nodes.has(candidate) || hasOwn(doc.artboards, candidate);
  const guideIds = new Set<Id>();
  for (const guide of doc.guides ?? []) {
    if (guideIds.has(guide.id) || takenByTree(guide.id)) problems.push(`構図ガイドの id ${quote(guide.id)} が重複しています`);
    guideIds.add(guide.id);
  }

  const sequenceIds = new Set<Id>();
  for (const sequence of doc.sequences ?? []) {
    if (sequenceIds.has(sequence.id) || guideIds.has(sequence.id) || takenByTree(sequence.id)) {
      problems.push(`並びの id ${quote(sequence.id)} が重複しています`);
    }
    sequenceIds.add(sequence.id);
    const pages = sequencePages(sequence);
    if (new Set(pages).size !== pages.length) problems.push(`並び ${quote(sequence.id)} に同じアートボードが複数あります`);
    for (const artboardId of pages) {
      const artboard = getOwn(doc.artboards, artboardId);
      if (!artboard) problems.push(`並び ${quote(sequence.id)} に存在しないアートボード ${quote(artboardId)} があります`);
      else if (artboard.kind === 'reference') problems.push(`並び ${quote(sequence.id)} に素材置き場 ${quote(artboardId)} があります`);
    }
  }
  return problems;
}

// Depth first in children order, with an explicit stack so that a deep chain of groups
// cannot overflow the call stack. Each node is entered at most once.
function walkTree(doc: Document, artboardId: Id, layers: readonly Id[], reachedFrom: Map<Id, Id>, problems: string[]): void {
  const stack: Frame[] = [{ parentId: artboardId, isArtboard: true, children: layers, next: 0 }];
  while (stack.length > 0) {
    const frame = stack[stack.length - 1];
    if (frame.next >= frame.children.length) {
      stack.pop();
      continue;
    }
    const childId = frame.children[frame.next++];
    const parentId = frame.parentId;
    const child = doc.nodes.get(childId);
    if (!child) {
      problems.push(`${quote(parentId)} の children に存在しない ${quote(childId)} があります`);
      continue;
    }
    const earlier = reachedFrom.get(childId);
    if (earlier !== undefined) {
      problems.push(`${quote(childId)} が複数の親（${quote(earlier)}, ${quote(parentId)}）に含まれています`);
      continue;
    }
    reachedFrom.set(childId, parentId);
    if (child.parentId !== parentId) {
      problems.push(`${quote(childId)} の parentId が ${quote(child.parentId)} ですが、実際の親は ${quote(parentId)} です`);
    }
    if (frame.isArtboard && child.type !== 'layer') {
      problems.push(`アートボード ${quote(parentId)} の直下に ${child.type} ${quote(childId)} があります`);
    }
    if (!frame.isArtboard && child.type === 'layer') {
      problems.push(`レイヤー ${quote(childId)} がアートボード以外（${quote(parentId)}）の下にあります`);
    }
    if (child.type === 'image' && !(doc.assets && hasOwn(doc.assets, child.assetId))) {
      problems.push(`画像 ${quote(childId)} の画像データ ${quote(child.assetId)} がありません`);
    }
    if (child.type === 'layer' || child.type === 'group') {
      stack.push({ parentId: childId, isArtboard: false, children: child.children, next: 0 });
    }
  }
}
