// The tools that read and edit the open document: get_document, apply_commands, focus_view,
// undo and redo (get_snapshot and export_file have files of their own).

import { getActiveStore } from '../document/activeEditor';
import { listedEchoes, LISTED_ECHOES } from '../document/commandError';
import type { Box } from '../document/geometry';
import { unionBounds } from '../document/geometry';
import { selectionBounds } from '../document/geometryBounds';
import type { Document, Id } from '../document/model';
import { getOwn, hasOwn } from '../document/ownMap';
import { serializeDocumentForAgent } from './documentView';
import { artboardOrderHint } from './artboardHints';
import { fontsNeededByBatch } from './batchFonts';
import { parseArguments } from './parseArguments';
import type { StoreToolContext } from './toolContext';
import { applyCommandsArgs, focusViewArgs, getDocumentArgs, noArgs } from './toolSchemas';
import { indentedJsonContent } from './indentedJson';
import { commandFailureResult, errorResult, failedValueResult, quoted, valueResult } from './toolResults';
import type { ToolResult } from './toolTypes';

// The last answer of get_document, while its document is the open editor's present one, for a
// while after its last use: a large document's view takes seconds to build, and an agent often
// reads it again before changing anything. Documents are never changed in place, so the same
// object is the same text. It goes as soon as its document is left (an edit, another document):
// it holds that whole document besides its text, and a heap that large slows every later task.
let lastView: { doc: Document; key: string; text: string } | null = null;
let lastViewTimer: ReturnType<typeof setTimeout> | null = null;
let lastViewUsed = 0;
/** How long an answer is kept after it was last given (its text may be tens of megabytes). */
export const KEPT_VIEW_MS = 60_000;
/** How often a kept answer's document is looked at. */
export const VIEW_CHECK_MS = 1000;

function keepView(view: typeof lastView): void {
  lastView = view;
  lastViewUsed = Date.now();
  if (view !== null && lastViewTimer === null) lastViewTimer = setTimeout(checkView, VIEW_CHECK_MS);
}

/** The document whose get_document answer is kept, or null. */
export function keptViewDocument(): Document | null {
  return lastView?.doc ?? null;
}

function checkView(): void {
  lastViewTimer = null;
  if (lastView === null) return;
  if (getActiveStore()?.getState().history.present !== lastView.doc || Date.now() - lastViewUsed >= KEPT_VIEW_MS) lastView = null;
  else lastViewTimer = setTimeout(checkView, VIEW_CHECK_MS);
}

/** get_document: the agent's view of the present document. */
export function handleGetDocument(args: unknown, context: StoreToolContext): ToolResult {
  const { detail, artboardId } = parseArguments(getDocumentArgs, args);
  const state = context.store.getState();
  const doc = state.history.present;
  if (artboardId && !hasOwn(doc.artboards, artboardId)) {
    return errorResult(`アートボード ${quoted(artboardId)} が見つかりません`, artboardOrderHint(doc));
  }
  const key = JSON.stringify([detail ?? 'concise', artboardId || null, state.selection]);
  if (lastView === null || lastView.doc !== doc || lastView.key !== key) {
    // Compact: the agent reads it indented by two spaces, as valueResult writes it.
    const text = JSON.stringify(serializeDocumentForAgent(doc, { detail, artboardId, selection: state.selection }));
    keepView({ doc, key, text });
  } else {
    keepView(lastView);
  }
  return { content: [indentedJsonContent(lastView!.text)] };
}

/** apply_commands: loads the fonts the commands need, then runs them as one undo step. */
export async function handleApplyCommands(args: unknown, context: StoreToolContext): Promise<ToolResult> {
  const { commands } = parseArguments(applyCommandsArgs, args);
  const notices = await context.ensureFonts(fontsNeededByBatch(context.store.getState().history.present, commands));
  const result = await context.store.execute(commands);
  if (!result.ok) return commandFailureResult(result.error);
  return valueResult({ ok: true, createdIds: result.createdIds, ...(notices.length > 0 ? { warnings: notices } : {}) });
}

/** The ids that are not in `has`, each in double quotes and cut, joined by ", "; at most `LISTED_ECHOES` of them. */
function quotedMissing(ids: readonly Id[], has: (id: Id) => boolean): string {
  const missing = ids.filter((id) => !has(id)).slice(0, LISTED_ECHOES + 1);
  return listedEchoes(missing.map(quoted)).join(', ');
}

/** focus_view: shows artboards and nodes in the editor's view and selects them; the history stays. */
export function handleFocusView(args: unknown, context: StoreToolContext): ToolResult {
  const parsed = parseArguments(focusViewArgs, args);
  const artboardIds = parsed.artboardIds ?? [];
  const nodeIds = parsed.nodeIds ?? [];
  if (artboardIds.length === 0 && nodeIds.length === 0) return errorResult('artboardIds か nodeIds を 1 つ以上指定してください');
  const doc = context.store.getState().history.present;
  const missingArtboards = quotedMissing(artboardIds, (id) => hasOwn(doc.artboards, id));
  if (missingArtboards !== '') return errorResult(`アートボード ${missingArtboards} が見つかりません`, artboardOrderHint(doc));
  const missingNodes = quotedMissing(nodeIds, (id) => doc.nodes.has(id));
  if (missingNodes !== '') return errorResult(`図形 ${missingNodes} が見つかりません`, 'get_document で現在の id を確認してください');

  const frames: (Box | null)[] = artboardIds.map((id) => {
    const artboard = getOwn(doc.artboards, id)!;
    return { x: artboard.x, y: artboard.y, width: artboard.width, height: artboard.height };
  });
  if (nodeIds.length > 0) frames.push(selectionBounds(doc, nodeIds));
  const bounds = unionBounds(frames);
  if (bounds === null) return errorResult('指定した図形に中身がないので、表示を合わせられません');

  if (!context.focus(bounds)) {
    return errorResult('キャンバスが表示されていないので、表示を合わせられません', 'アプリで編集画面が開いているか確認してください');
  }
  if (nodeIds.length > 0) {
    context.store.setSelection(nodeIds);
    return valueResult({ ok: true, selected: { kind: 'nodes', ids: nodeIds } });
  }
  if (artboardIds.length === 1) {
    context.store.selectArtboard(artboardIds[0]);
    return valueResult({ ok: true, selected: { kind: 'artboard', id: artboardIds[0] } });
  }
  return valueResult({ ok: true, selected: null });
}

/** undo and redo on the history the user's own edits share. */
export async function handleHistoryTool(name: 'undo' | 'redo', args: unknown, context: StoreToolContext): Promise<ToolResult> {
  parseArguments(noArgs, args);
  const ok = name === 'undo' ? await context.store.undo() : await context.store.redo();
  const { history } = context.store.getState();
  const answer = { ok, canUndo: history.past.length > 0, canRedo: history.future.length > 0 };
  return ok ? valueResult(answer) : failedValueResult(answer);
}
