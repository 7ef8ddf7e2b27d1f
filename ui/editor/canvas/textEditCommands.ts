// What committing the text editing overlay does to the document.

import type { EditCommandInput } from '../../document/commandSchema';
import type { Document } from '../../document/model';
import type { TextEditing } from '../editorState';

/** The typed text with CR LF and CR made LF and one trailing LF removed. */
export function normalizeEditedText(text: string): string {
  const unified = text.replace(/\r\n?/g, '\n');
  return unified.endsWith('\n') ? unified.slice(0, -1) : unified;
}

/**
 * The batch that commits `text`: a new text is created unless blank; an edited text is updated,
 * deleted when emptied, and left alone when unchanged or no longer a text.
 */
export function textEditCommands(doc: Document, editing: TextEditing, text: string): EditCommandInput[] {
  const blank = text.trim() === '';
  if (editing.kind === 'new') {
    if (blank) return [];
    const { parentId, x, y, width } = editing;
    const sized = width === undefined ? {} : { width, sizing: 'autoHeight' as const };
    return [{ type: 'createShape', parentId, shape: { type: 'text', x, y, content: text, ...sized } }];
  }
  const node = doc.nodes.get(editing.nodeId);
  if (!node || node.type !== 'text' || node.content === text) return [];
  if (blank) return [{ type: 'deleteNodes', ids: [node.id] }];
  return [{ type: 'updateNode', id: node.id, props: { content: text } }];
}
