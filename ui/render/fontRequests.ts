// Which faces a document or a batch of commands needs, and the weight choice of the text
// properties. Pure functions; loading lives in fonts.ts.

import { commandSchema } from '../document/commandSchema';
import { DEFAULT_TEXT, type Document } from '../document/model';

/** One face to make available to the web view. */
export interface FontRequest {
  family: string;
  weight: number;
}

/** The face's cache key: family, "|" and the weight in decimal. */
export function fontKey(request: FontRequest): string {
  return `${request.family}|${request.weight}`;
}

/** The list without repeated keys, first occurrences in order. */
export function uniqueFonts(list: readonly FontRequest[]): FontRequest[] {
  const seen = new Set<string>();
  const result: FontRequest[] = [];
  for (const request of list) {
    const key = fontKey(request);
    if (seen.has(key)) continue;
    seen.add(key);
    result.push({ family: request.family, weight: request.weight });
  }
  return result;
}

/** The faces of every text node in the document, hidden ones and reference boards included. */
export function fontsUsedBy(doc: Document): FontRequest[] {
  const list: FontRequest[] = [];
  for (const node of doc.nodes.values()) {
    if (node.type === 'text') list.push({ family: node.fontFamily, weight: node.fontWeight });
  }
  return uniqueFonts(list);
}

/**
 * The faces a batch will need, judged against the document before it runs: texts it creates and
 * family or weight changes it makes. Commands the schema refuses need nothing.
 */
export function fontsNeededByCommands(doc: Document, commands: readonly unknown[]): FontRequest[] {
  const list: FontRequest[] = [];
  for (const raw of commands) {
    const parsed = commandSchema.safeParse(raw);
    if (!parsed.success) continue;
    const command = parsed.data;
    if (command.type === 'createShape' && command.shape.type === 'text') {
      list.push({
        family: command.shape.fontFamily ?? DEFAULT_TEXT.fontFamily,
        weight: command.shape.fontWeight ?? DEFAULT_TEXT.fontWeight,
      });
    } else if (command.type === 'updateNode' && (command.props.fontFamily !== undefined || command.props.fontWeight !== undefined)) {
      const node = doc.nodes.get(command.id);
      const current = node?.type === 'text' ? node : null;
      list.push({
        family: command.props.fontFamily ?? current?.fontFamily ?? DEFAULT_TEXT.fontFamily,
        weight: command.props.fontWeight ?? current?.fontWeight ?? DEFAULT_TEXT.fontWeight,
      });
    }
  }
  return uniqueFonts(list);
}

/** The listed weight closest to the wanted one (the earlier on a tie); `wanted` for an empty list. */
export function nearestWeight(weights: readonly number[], wanted: number): number {
  let best = wanted;
  let bestDistance = Infinity;
  for (const weight of weights) {
    const d = Math.abs(weight - wanted);
    if (d < bestDistance) {
      best = weight;
      bestDistance = d;
    }
  }
  return best;
}
