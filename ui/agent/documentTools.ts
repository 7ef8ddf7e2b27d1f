// The tools that work without an open document: list, open, create and import documents.

import { CommandError } from '../document/commandError';
import type { DocumentsService } from '../document/documentsService';
import { STRING_BOUND_HINT, tooLongText } from '../document/stringBounds';
import { rethrowIfTooLate } from './changeGrant';
import { parseArguments } from './parseArguments';
import { createDocumentArgs, importLegacyArgs, noArgs, openDocumentArgs } from './toolSchemas';
import { cutEchoes, errorResult, failureText, valueResult } from './toolResults';
import type { ToolResult } from './toolTypes';

/** The names `handleDocumentTool` answers. */
export const DOCUMENT_TOOL_NAMES: readonly string[] = ['list_documents', 'open_document', 'create_document', 'import_legacy'];

/** Runs one of the four document tools through the documents service. */
export async function handleDocumentTool(name: string, args: unknown, documents: DocumentsService): Promise<ToolResult> {
  switch (name) {
    case 'list_documents': {
      parseArguments(noArgs, args);
      return valueResult(await documents.list());
    }
    case 'open_document': {
      const { fileName } = parseArguments(openDocumentArgs, args);
      try {
        const opened = await documents.open(fileName);
        return valueResult({ ok: true, fileName: opened.fileName, name: opened.name, alreadyOpen: opened.alreadyOpen });
      } catch (e) {
        rethrowIfTooLate(e);
        return errorResult(cutEchoes(failureText(e), [fileName]), 'list_documents で fileName を確認してください');
      }
    }
    case 'create_document': {
      const { name: docName, width, height, open } = parseArguments(createDocumentArgs, args);
      const tooLong = tooLongText('name', docName, 'name');
      if (tooLong !== null) return errorResult(tooLong, STRING_BOUND_HINT);
      try {
        const created = await documents.create(docName, width, height, open ?? true);
        return valueResult({ ok: true, fileName: created.fileName, name: created.name, artboardId: created.artboardId, opened: created.opened });
      } catch (e) {
        rethrowIfTooLate(e);
        // A refused size carries its own hint (the range); the folder-and-name hint is for the write.
        const hint = e instanceof CommandError && e.hint !== undefined ? e.hint : '保存フォルダに書き込めるか、名前にファイル名に使えない文字がないか確認してください';
        return errorResult(cutEchoes(failureText(e), [docName]), hint);
      }
    }
    case 'import_legacy': {
      const { projectId, open } = parseArguments(importLegacyArgs, args);
      try {
        const imported = await documents.importLegacy(projectId, open ?? true);
        return valueResult({ ok: true, fileName: imported.fileName, name: imported.name, warnings: imported.warnings, opened: imported.opened });
      } catch (e) {
        rethrowIfTooLate(e);
        return errorResult(cutEchoes(failureText(e), [projectId]), 'list_documents の legacy[].projectId を確認してください');
      }
    }
    default:
      throw new Error(`handleDocumentTool: not a document tool: ${name}`);
  }
}
