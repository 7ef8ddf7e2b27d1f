// The editor's half of the interface: the screen with its canvas, panels and dialogs, and the road
// from a parsed document to an open editor. The home screen does not need it, so it is loaded on
// its own once the home screen shows (or when a document is opened first).

import { AgentIndicator } from '../agent/AgentIndicator';
import type { Document } from '../document/model';
import { relayoutAllText } from '../document/relayoutText';
import { registerExportDialogs } from '../export/registerExportDialogs';
import { appCommandEnv } from '../render/appCommandEnv';
import { ensureFonts, fontsUsedBy } from '../render/fonts';
import { registerEditorSlots } from './editorSlots';
import { registerSidePanels } from './registerSidePanels';

export { EditorScreen } from './EditorScreen';
export { createEditorView } from './editorView';

/**
 * Loads the fonts a document uses and lays its text out again; answers the re-laid document and
 * the notice lines (the given notice first, then the font notices).
 */
export async function prepareDocument(doc: Document, notice?: string): Promise<{ doc: Document; notice?: string }> {
  const fontNotices = await ensureFonts(fontsUsedBy(doc));
  const lines = [notice ?? '', ...fontNotices].filter((line) => line !== '');
  return { doc: relayoutAllText(doc, appCommandEnv), notice: lines.length > 0 ? lines.join('\n') : undefined };
}

/** Puts the export and print dialogs, the side panels and the agent indicator into the editor screen. */
export function registerEditorParts(): void {
  registerExportDialogs();
  registerSidePanels();
  registerEditorSlots({ AgentIndicator });
}
