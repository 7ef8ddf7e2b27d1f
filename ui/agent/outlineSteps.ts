// Text outlining as the agent's outline_text tool runs it: every glyph of a text becomes one
// path in the text's place (grouped when there are several) and the text is deleted, in one
// undo step. The glyph outlines come from the core, which sets the text with the same system
// fonts as every export.

import { artboardIdOf, childIdsOf, subtreeIds } from '../document/lookup';
import type { Document, Id, TextNode } from '../document/model';
import { getOwn } from '../document/ownMap';
import type { EditorStore } from '../editor/editorStore';
import { textNodeSvg } from '../render/documentToSvg';
import type { OutlinedGlyph } from './toolContext';

/** A refused outlining: a message and an optional hint for the agent. */
export class OutlineError extends Error {
  readonly hint?: string;
  constructor(message: string, hint?: string) {
    super(message);
    this.name = 'OutlineError';
    if (hint !== undefined) this.hint = hint;
  }
}

const BASE_NAME_LENGTH = 20;
const BASE_ID_DIGITS = 6;

/** The text nodes in the subtrees of `ids`, each once, in walk order. */
export function textsInSubtrees(doc: Document, ids: readonly Id[]): TextNode[] {
  const seen = new Set<Id>();
  const texts: TextNode[] = [];
  for (const id of ids) {
    if (!doc.nodes.has(id)) continue;
    for (const nodeId of subtreeIds(doc, id)) {
      const node = doc.nodes.get(nodeId);
      if (node?.type !== 'text' || seen.has(nodeId)) continue;
      seen.add(nodeId);
      texts.push(node);
    }
  }
  return texts;
}

/** The name of a text's outline: its content with white space runs as one blank, trimmed, at most 20 units. */
export function outlineBaseName(content: string): string {
  const name = content.replace(/\s+/g, ' ').trim().slice(0, BASE_NAME_LENGTH);
  return name === '' ? 'アウトライン' : name;
}

/** A fresh "outline_" base id: not in `taken` and not the beginning of any node id. */
export function newOutlineBaseId(doc: Document, taken: ReadonlySet<string>, random: () => number = Math.random): string {
  for (;;) {
    const base = `outline_${random().toString(36).slice(2, 2 + BASE_ID_DIGITS)}`;
    if (taken.has(base)) continue;
    let used = false;
    for (const id of doc.nodes.keys()) {
      if (id.startsWith(base)) {
        used = true;
        break;
      }
    }
    if (!used) return base;
  }
}

/** The commands that replace one text by its glyph paths (grouped when several), and the id of what replaces it. */
export function outlineCommands(doc: Document, text: TextNode, glyphs: readonly OutlinedGlyph[], base: string): { commands: unknown[]; rootId: Id } {
  const baseName = outlineBaseName(text.content);
  const index = childIdsOf(doc, text.parentId).indexOf(text.id);
  const several = glyphs.length > 1;
  const pathIds = glyphs.map((_, i) => `${base}_g${i}`);
  const commands: unknown[] = glyphs.map((glyph, i) => ({
    type: 'createShape',
    parentId: text.parentId,
    id: pathIds[i],
    index: index + i,
    shape: {
      type: 'path',
      name: several ? glyph.text : baseName,
      fill: text.fill,
      stroke: null,
      opacity: text.opacity,
      contours: glyph.contours.map((ring) => ({ closed: true, anchors: ring })),
    },
  }));
  const rootId = several ? `${base}_group` : pathIds[0];
  if (several) commands.push({ type: 'group', ids: pathIds, id: rootId, name: baseName });
  commands.push({ type: 'deleteNodes', ids: [text.id] });
  return { commands, rootId };
}

/**
 * Outlines the texts in the subtrees of `ids` as one batch and selects the results; answers
 * their root ids in text order. Throws OutlineError, or the core's error text when it refuses a text.
 */
export async function outlineSelectedTexts(store: EditorStore, ids: readonly Id[], outlineText: (svg: string) => Promise<OutlinedGlyph[]>): Promise<Id[]> {
  const before = store.getState().history.present;
  const texts = textsInSubtrees(before, ids);
  if (texts.length === 0) throw new OutlineError('アウトライン化する文字がありません', '文字（またはそれを含むグループ）を選んでください');
  const outlines = await Promise.all(
    texts.map((text) => {
      const artboard = getOwn(before.artboards, artboardIdOf(before, text.id))!;
      return outlineText(textNodeSvg(text, artboard.width, artboard.height));
    }),
  );

  // The user may have edited while the core worked: build on the document of this moment.
  const doc = store.getState().history.present;
  const taken = new Set<string>();
  const commands: unknown[] = [];
  const rootIds: Id[] = [];
  texts.forEach((text, i) => {
    const node = doc.nodes.get(text.id);
    if (node?.type !== 'text' || outlines[i].length === 0) return;
    const base = newOutlineBaseId(doc, taken);
    taken.add(base);
    const built = outlineCommands(doc, node, outlines[i], base);
    commands.push(...built.commands);
    rootIds.push(built.rootId);
  });
  const applied = store.execute(commands, { select: rootIds });
  if (!applied.ok) throw new OutlineError(applied.error.message, applied.error.hint);
  return rootIds;
}
