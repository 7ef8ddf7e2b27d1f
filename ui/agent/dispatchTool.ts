// Routing a tool call to its handler, and turning every outcome into a tool answer.

import { ClosingError, closingResult, grantedStore, TooLateError, tooLateResult } from './changeGrant';
import { handleApplyCommands, handleFocusView, handleGetDocument, handleHistoryTool } from './coreTools';
import { DOCUMENT_TOOL_NAMES, handleDocumentTool } from './documentTools';
import { handleExportFile } from './exportFileTool';
import { handleFontTool } from './fontTools';
import { handleImageTool, handlePlaceImage } from './imageTools';
import { ArgumentError } from './parseArguments';
import { handlePrintTool } from './printTools';
import { runScriptTool } from './runScriptTool';
import { handleGetSnapshot } from './snapshotTool';
import type { McpToolContext, StoreToolContext } from './toolContext';
import { TOOL_NAMES } from './toolDefinitions';
import { errorResult, failureText, quoted } from './toolResults';
import type { ToolResult } from './toolTypes';

/** The answer of a tool that needs an open document when none is open. */
export function noDocumentResult(): ToolResult {
  return errorResult(
    'アプリでドキュメントが開かれていません',
    'list_documents で一覧を見て open_document で開くか、ユーザーに開いてもらってから、もう一度呼んでください',
  );
}

/** Runs the tool `name`; may throw (argument errors, unexpected failures). */
export async function dispatchTool(name: string, args: unknown, context: McpToolContext): Promise<ToolResult> {
  if (DOCUMENT_TOOL_NAMES.includes(name)) return handleDocumentTool(name, args, context.documents);
  if (name === 'list_printers' || name === 'cancel_print_job') return handlePrintTool(name, args, context.printing, null);
  // Every change a tool makes goes through this store, which commits it only once the core grants it.
  const store = context.store === null ? null : grantedStore(context.store, context.grantChange);
  if (name === 'list_fonts' || name === 'outline_text') {
    return handleFontTool(name, args, { listFonts: context.listFonts, outlineText: context.outlineText, store });
  }
  if (store === null) return noDocumentResult();
  const withStore: StoreToolContext = { ...context, store };
  switch (name) {
    case 'place_image':
      return handlePlaceImage(args, withStore);
    case 'trace_image':
    case 'remove_background':
      return handleImageTool(name, args, withStore);
    case 'run_script':
      return runScriptTool(withStore, args);
    case 'print':
      return handlePrintTool('print', args, context.printing, context.store);
    case 'get_document':
      return handleGetDocument(args, withStore);
    case 'get_snapshot':
      return handleGetSnapshot(args, withStore);
    case 'apply_commands':
      return handleApplyCommands(args, withStore);
    case 'export_file':
      return handleExportFile(args, withStore);
    case 'focus_view':
      return handleFocusView(args, withStore);
    case 'undo':
    case 'redo':
      return handleHistoryTool(name, args, withStore);
    default:
      return errorResult(`ツール ${quoted(name)} はありません`, `使えるツール: ${TOOL_NAMES.join(', ')}`);
  }
}

/** Runs the tool `name` and answers its result; never throws. */
export async function callTool(name: string, args: unknown, context: McpToolContext): Promise<ToolResult> {
  try {
    return await dispatchTool(name, args, context);
  } catch (e) {
    if (e instanceof ArgumentError) return errorResult(e.message);
    if (e instanceof ClosingError) return closingResult();
    if (e instanceof TooLateError) return tooLateResult();
    return errorResult(`内部エラー: ${failureText(e)}`);
  }
}
