// The hints that list a document's artboards for the agent.

import type { Document } from '../document/model';
import { cutEcho } from '../document/commandError';
import { getOwn } from '../document/ownMap';

/** "存在するアートボード: " and the artboard ids in order, or "(なし)". */
export function artboardOrderHint(doc: Document): string {
  return `存在するアートボード: ${doc.artboardOrder.length > 0 ? doc.artboardOrder.map(cutEcho).join(', ') : '(なし)'}`;
}

/** "存在するアートボード: " and every artboard as id（name）, or "(なし)". */
export function artboardNamesHint(doc: Document): string {
  const listed = doc.artboardOrder.map((id) => `${cutEcho(id)}（${cutEcho(getOwn(doc.artboards, id)?.name ?? '')}）`);
  return `存在するアートボード: ${listed.length > 0 ? listed.join(', ') : '(なし)'}`;
}
