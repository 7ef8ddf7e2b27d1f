// Text items whose text is JSON indented by two spaces, made from compact JSON text only when read.

import type { ToolContent } from './toolTypes';

// The compact JSON text behind a text item made by `indentedJsonContent`.
const compactTexts = new WeakMap<ToolContent, string>();

/**
 * A text item holding the value that `compact` (JSON.stringify's text without an indent) writes,
 * as JSON indented by two spaces like `textContent`. The indented text is only made when read:
 * the MCP bridge sends the compact text (`compactJsonOf`), and the core writes it indented. For a
 * large document's view the engine writes compact text several times faster, a third of the size.
 */
export function indentedJsonContent(compact: string): ToolContent {
  let indented: string | null = null;
  const item: ToolContent = {
    type: 'text',
    get text(): string {
      indented ??= JSON.stringify(JSON.parse(compact), null, 2);
      return indented;
    },
  };
  compactTexts.set(item, compact);
  return item;
}

/** The compact JSON text of an item made by `indentedJsonContent`, else undefined. */
export function compactJsonOf(item: ToolContent | undefined): string | undefined {
  return item === undefined ? undefined : compactTexts.get(item);
}
