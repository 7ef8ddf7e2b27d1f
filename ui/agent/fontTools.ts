// list_fonts and outline_text.

import type { FontFamilyEntry } from '../render/fonts';
import { rethrowIfTooLate, type AgentStore } from './changeGrant';
import { parseArguments } from './parseArguments';
import type { McpToolContext } from './toolContext';
import { listFontsArgs, outlineTextArgs } from './toolSchemas';
import { cutEchoes, errorResult, failureText, valueResult } from './toolResults';
import type { ToolResult } from './toolTypes';

/**
 * The font list of `load`, asked once: the core reads the system's fonts once per run, so its
 * list does not change while the page lives. A failed answer is not kept; the next call asks again.
 */
export function fontListOnce(load: () => Promise<FontFamilyEntry[]>): () => Promise<FontFamilyEntry[]> {
  let list: Promise<FontFamilyEntry[]> | null = null;
  return () =>
    (list ??= load().catch((e: unknown) => {
      list = null;
      throw e;
    }));
}

/** list_fonts (no document needed) and outline_text (its own no-document answer). */
export async function handleFontTool(
  name: 'list_fonts' | 'outline_text',
  args: unknown,
  context: Pick<McpToolContext, 'listFonts' | 'outlineText'> & { store: AgentStore | null },
): Promise<ToolResult> {
  if (name === 'list_fonts') {
    const { query } = parseArguments(listFontsArgs, args);
    const filter = (query ?? '').trim().toLowerCase();
    const families = await context.listFonts();
    const fonts = filter === '' ? families : families.filter((entry) => [entry.family, ...entry.otherNames].some((n) => n.toLowerCase().includes(filter)));
    return valueResult({ count: fonts.length, fonts });
  }
  const { ids } = parseArguments(outlineTextArgs, args);
  if (context.store === null) return errorResult('文書が開かれていません', 'open_document で文書を開いてください');
  // Outlining brings the path engine; listing fonts must not wait for it.
  const { OutlineError, outlineSelectedTexts } = await import('../render/outlineTexts');
  try {
    return valueResult({ ok: true, createdIds: await outlineSelectedTexts(context.store, ids, context.outlineText) });
  } catch (e) {
    rethrowIfTooLate(e);
    if (e instanceof OutlineError) return errorResult(cutEchoes(e.message, ids), e.hint);
    return errorResult(`アウトライン化できませんでした: ${cutEchoes(failureText(e), ids)}`);
  }
}
