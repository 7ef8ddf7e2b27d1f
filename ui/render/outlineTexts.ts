// Text to outline paths: the core sets each text with the export fonts and answers its glyph
// outlines; the texts are then replaced by one path per glyph in a single undoable batch.

import type { EditCommandInput } from '../document/commandSchema';
import { artboardIdOf, childIdsOf, getArtboard, subtreeIds } from '../document/lookup';
import type { Anchor, Document, Id, TextNode } from '../document/model';
import type { EditorStore } from '../editor/editorStore';
import { invokeCommand } from '../shell/bridge';
import { textNodeSvg } from './documentToSvg';
import { mergeGlyphContours } from './outlineContours';

/** One glyph of the core's answer: the characters it stands for and its closed rings. */
export interface OutlinedGlyph {
  text: string;
  contours: Anchor[][];
}

/** The outline operation: SVG text in, glyphs out; rejects with the core's error text. */
export type OutlineText = (svg: string) => Promise<OutlinedGlyph[]>;

/** What outlining needs of a store; an agent's store commits only once its call is granted. */
export type OutlineStore = Pick<EditorStore, 'getState'> & {
  execute(...args: Parameters<EditorStore['execute']>): ReturnType<EditorStore['execute']> | Promise<ReturnType<EditorStore['execute']>>;
};

/** A failure of outlining itself, with an optional hint for the agent. */
export class OutlineError extends Error {
  readonly hint?: string;

  constructor(message: string, hint?: string) {
    super(message);
    this.name = 'OutlineError';
    if (hint !== undefined) this.hint = hint;
  }
}

/** The core's `outline_text` of one stand-alone text SVG. */
export function outlineText(svg: string): Promise<OutlinedGlyph[]> {
  return invokeCommand<OutlinedGlyph[]>('outline_text', { svg });
}

/** The text nodes in the subtrees of the ids, each once, in walk order; unknown ids are skipped. */
export function textsInSubtrees(doc: Document, ids: readonly Id[]): TextNode[] {
  const seen = new Set<Id>();
  const texts: TextNode[] = [];
  for (const id of ids) {
    if (!doc.nodes.has(id)) continue;
    for (const below of subtreeIds(doc, id)) {
      const node = doc.nodes.get(below);
      if (node?.type !== 'text' || seen.has(below)) continue;
      seen.add(below);
      texts.push(node);
    }
  }
  return texts;
}

const OUTLINE_PREFIX = 'outline_';
const NAME_LENGTH = 20;
const FALLBACK_NAME = 'アウトライン';

// Every id createShape and group would refuse, as far as it could begin with the prefix.
function idsWithPrefix(doc: Document, prefix: string): Id[] {
  const found: Id[] = [];
  const consider = (id: Id) => {
    if (id.startsWith(prefix)) found.push(id);
  };
  for (const id of doc.nodes.keys()) consider(id);
  Object.keys(doc.artboards).forEach(consider);
  for (const guide of doc.guides ?? []) consider(guide.id);
  for (const sequence of doc.sequences ?? []) consider(sequence.id);
  return found;
}

/** A fresh "outline_" base id: not in `taken` and not the beginning of any id in the document. */
export function newOutlineBaseId(doc: Document, taken: Iterable<Id>, random: () => number = Math.random): Id {
  const used = new Set(taken);
  const existing = idsWithPrefix(doc, OUTLINE_PREFIX);
  for (;;) {
    const base = OUTLINE_PREFIX + random().toString(36).slice(2, 8);
    if (!used.has(base) && !existing.some((id) => id.startsWith(base))) return base;
  }
}

/** The text's blanks folded and trimmed, cut to 20 UTF-16 units; "アウトライン" when nothing remains. */
export function outlineBaseName(content: string): string {
  let name = content.replace(/\s+/g, ' ').trim().slice(0, NAME_LENGTH);
  // A cut through a surrogate pair would leave half a character in the name.
  if (/[\uD800-\uDBFF]$/.test(name)) name = name.slice(0, -1);
  return name === '' ? FALLBACK_NAME : name;
}

/** The batch that puts the glyphs' paths (grouped when more than one) in the text's place and deletes it. */
export function outlineCommands(
  doc: Document,
  text: TextNode,
  glyphs: readonly OutlinedGlyph[],
  base: Id,
): { commands: EditCommandInput[]; rootId: Id } {
  const n = glyphs.length;
  const k = childIdsOf(doc, text.parentId).indexOf(text.id);
  const baseName = outlineBaseName(text.content);
  const pathIds = glyphs.map((_, i) => `${base}_g${i}`);
  const commands: EditCommandInput[] = glyphs.map((glyph, i) => ({
    type: 'createShape',
    parentId: text.parentId,
    id: pathIds[i],
    index: k + i,
    shape: {
      type: 'path',
      name: n > 1 ? glyph.text : baseName,
      fill: text.fill,
      stroke: null,
      opacity: text.opacity,
      contours: mergeGlyphContours(glyph.contours).map((anchors) => ({ closed: true, anchors })),
    },
  }));
  const groupId = `${base}_group`;
  if (n > 1) commands.push({ type: 'group', ids: pathIds, id: groupId, name: baseName });
  commands.push({ type: 'deleteNodes', ids: [text.id] });
  return { commands, rootId: n > 1 ? groupId : pathIds[0] };
}

/**
 * Replaces the texts in the subtrees of `ids` by their outlines in one undo step and selects
 * them; answers the root ids in text order. Throws `OutlineError` (no text, refused batch) or
 * the outline operation's rejection; nothing changes on failure.
 */
export async function outlineSelectedTexts(store: OutlineStore, ids: readonly Id[], outline: OutlineText = outlineText): Promise<Id[]> {
  const doc = store.getState().history.present;
  const texts = textsInSubtrees(doc, ids);
  if (texts.length === 0) throw new OutlineError('アウトライン化する文字がありません', '文字（またはそれを含むグループ）を選んでください');
  const glyphLists = await Promise.all(
    texts.map(async (text) => {
      const artboard = getArtboard(doc, artboardIdOf(doc, text.id));
      return outline(textNodeSvg(text, artboard.width, artboard.height));
    }),
  );

  // The user may have edited while the core worked: build on the document as it is now.
  const present = store.getState().history.present;
  const bases = new Set<Id>();
  const commands: EditCommandInput[] = [];
  const rootIds: Id[] = [];
  texts.forEach((text, i) => {
    const node = present.nodes.get(text.id);
    if (node?.type !== 'text' || glyphLists[i].length === 0) return;
    const base = newOutlineBaseId(present, bases);
    bases.add(base);
    const built = outlineCommands(present, node, glyphLists[i], base);
    commands.push(...built.commands);
    rootIds.push(built.rootId);
  });
  if (commands.length === 0) return [];
  const result = await store.execute(commands, { select: rootIds });
  if (!result.ok) throw new OutlineError(result.error.message, result.error.hint);
  return rootIds;
}

/** How the editor shows a failed outlining: the error and its hint, else the failure after a prefix. */
export function outlineErrorText(error: unknown): string {
  if (error instanceof OutlineError) return error.hint === undefined ? error.message : `${error.message} — ${error.hint}`;
  return `アウトライン化できませんでした: ${error instanceof Error ? error.message : String(error)}`;
}
