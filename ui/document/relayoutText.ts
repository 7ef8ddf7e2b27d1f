// Keeping text boxes in step with their content after a command.

import { CommandError } from './commandError';
import type { CommandEnv } from './commandEnv';
import type { Document, Id, Node, TextNode } from './model';
import { layoutText } from './textLayout';
import { putNodes } from './update';

const SIZE_TOLERANCE = 0.001;

/** One text to lay out, and whether a record under its id existed before the change. */
export interface RelayoutCandidate {
  id: Id;
  existedBefore: boolean;
}

// A text whose box follows its content: every one not sized "fixed".
function followsContent(node: Node | undefined): node is TextNode {
  return node?.type === 'text' && node.sizing !== 'fixed';
}

/** `after` with the text nodes that changed since `before` laid out again. */
export function relayoutChangedText(before: Document, after: Document, env: CommandEnv): Document {
  if (before.nodes === after.nodes) return after;
  const candidates: RelayoutCandidate[] = [];
  for (const [id, previous] of after.nodes.changesSince(before.nodes)) {
    if (after.nodes.has(id)) candidates.push({ id, existedBefore: previous !== undefined });
  }
  return relayoutTexts(after, candidates, env);
}

/** `doc` with every text that is not "fixed" laid out again (none is shifted). */
export function relayoutAllText(doc: Document, env: CommandEnv): Document {
  // Only the texts are named: a list of every id, each looked up again, cost an open of 100,000
  // shapes about 0.1 s.
  const candidates: RelayoutCandidate[] = [];
  for (const node of doc.nodes.values()) if (followsContent(node)) candidates.push({ id: node.id, existedBefore: false });
  return relayoutTexts(doc, candidates, env);
}

/**
 * Lays out the candidates that are texts not sized "fixed" and writes the ones whose size
 * moved by 0.001 or more. An "autoWidth" text that existed before keeps its right edge
 * ("right") or centre ("center"). Fails with `constraint` when a text needs a measurer and
 * the environment has none.
 */
export function relayoutTexts(doc: Document, candidates: Iterable<RelayoutCandidate>, env: CommandEnv): Document {
  const texts: [TextNode, boolean][] = [];
  for (const { id, existedBefore } of candidates) {
    const node: Node | undefined = doc.nodes.get(id);
    if (followsContent(node)) texts.push([node, existedBefore]);
  }
  if (texts.length === 0) return doc;
  const measurer = env.text;
  if (!measurer) {
    throw new CommandError('constraint', 'この環境では文字を扱えません（文字幅の計測が設定されていません）');
  }
  const changed: TextNode[] = [];
  for (const [node, existedBefore] of texts) {
    const { width, height } = layoutText(node, measurer);
    if (Math.abs(width - node.width) < SIZE_TOLERANCE && Math.abs(height - node.height) < SIZE_TOLERANCE) continue;
    let shift = 0;
    if (node.sizing === 'autoWidth' && existedBefore) {
      if (node.align === 'right') shift = node.width - width;
      else if (node.align === 'center') shift = (node.width - width) / 2;
    }
    changed.push({ ...node, width, height, x: node.x + shift });
  }
  return putNodes(doc, changed);
}
