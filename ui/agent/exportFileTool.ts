// export_file: one artboard as PNG, JPEG or SVG, or artboards or a sequence as one PDF,
// written only into the default or an allowed folder.

import type { Id } from '../document/model';
import { hasOwn } from '../document/ownMap';
import { EXPORT_TOO_LATE_TEXT } from '../export/exportApi';
import { ExportError } from '../export/exportError';
import { buildExportItems } from '../export/exportJobs';
import type { ExportTarget } from '../export/exportTypes';
import { artboardNamesHint } from './artboardHints';
import { checkClosing, TooLateError } from './changeGrant';
import { parseArguments } from './parseArguments';
import type { StoreToolContext } from './toolContext';
import { exportFileArgs } from './toolSchemas';
import { cutEchoes, errorResult, failureText, quoted, valueResult } from './toolResults';
import type { ToolResult } from './toolTypes';

/** The file name without a final "." and the format's name in any letter case ("logo.PNG" → "logo"). */
export function exportBaseName(fileName: string, format: 'png' | 'jpg' | 'svg' | 'pdf'): string {
  return fileName.replace(new RegExp(`\\.${format}$`, 'i'), '');
}

function round1(value: number): number {
  return Math.round(value * 10) / 10;
}

/** export_file. */
export async function handleExportFile(args: unknown, context: StoreToolContext): Promise<ToolResult> {
  const parsed = parseArguments(exportFileArgs, args);
  const { format, fileName, artboardId, artboardIds, sequenceId } = parsed;
  if (fileName.includes('/') || fileName.includes('\\')) {
    return errorResult('fileName にフォルダを含めることはできません', '書き出し先のフォルダは folder で指定してください');
  }
  if (artboardIds !== undefined && format !== 'pdf') {
    return errorResult('artboardIds は PDF のときだけ使えます', '画像・SVG は artboardId でアートボードを 1 つずつ指定してください');
  }
  if (sequenceId !== undefined && format !== 'pdf') {
    return errorResult(
      'sequenceId は PDF のときだけ使えます',
      '画像・SVG は get_document の sequences の items にあるアートボードを、artboardId で 1 つずつ書き出してください',
    );
  }
  if (sequenceId !== undefined && (artboardId !== undefined || artboardIds !== undefined)) {
    return errorResult('sequenceId と artboardId / artboardIds は一緒に使えません', '並びを書き出すなら sequenceId だけを指定してください');
  }

  // Read once: the export shows the document as it was when the call arrived.
  const doc = context.store.getState().history.present;
  const hint = artboardNamesHint(doc);
  let candidates: Id[] = [];
  if (artboardIds !== undefined) candidates = artboardIds;
  else if (artboardId) candidates = [artboardId];
  else if (doc.artboardOrder.length === 1) candidates = [doc.artboardOrder[0]];

  let target: ExportTarget;
  if (sequenceId !== undefined) {
    target = { sequenceId };
  } else {
    const missing = candidates.find((id) => !hasOwn(doc.artboards, id));
    if (missing !== undefined) return errorResult(`アートボード ${quoted(missing)} が見つかりません`, hint);
    if (candidates.length === 0) {
      return errorResult(`アートボードが複数あるので ${format === 'pdf' ? 'artboardIds' : 'artboardId'} を指定してください`, hint);
    }
    target = format === 'pdf' ? candidates : candidates[0];
  }

  await context.ensureWarps(doc);
  // Without the profile a PDF defaults to RGB rather than failing in the core.
  const environment = format === 'pdf' && parsed.colorMode === undefined ? { cmykProfile: await context.cmykProfileFound() } : {};
  let item;
  try {
    [item] = buildExportItems(doc, {
      format,
      target,
      baseName: exportBaseName(fileName, format),
      colorMode: parsed.colorMode,
      scale: parsed.scale,
      width: parsed.width,
      transparent: parsed.transparent,
    }, environment);
  } catch (e) {
    if (!(e instanceof ExportError)) throw e;
    return errorResult(e.message, e.hint ?? (format === 'pdf' ? hint : 'scale か width を小さくしてください'));
  }

  // The file is worked out; the core writes it only once it grants the call.
  checkClosing();
  let path: string;
  try {
    path = await context.exportFile(item, parsed.folder ?? null, parsed.overwrite ?? false);
  } catch (e) {
    // The core did not grant the write and wrote nothing: answered as any refused change is.
    if (failureText(e) === EXPORT_TOO_LATE_TEXT) throw new TooLateError();
    return errorResult(cutEchoes(failureText(e), [fileName, parsed.folder]));
  }
  if (item.format === 'pdf') {
    const pages = item.pdf.pages.map((page) => ({ widthMm: round1(page.widthMm), heightMm: round1(page.heightMm), bleedMm: page.bleedMm }));
    return valueResult({ ok: true, path, colorMode: item.pdf.colorMode, pages });
  }
  return valueResult({ ok: true, path, width: item.width, height: item.height });
}
