// list_printers, print and cancel_print_job. The agent never prints by itself: print only
// opens the application's print dialog, where the user starts the print.

import type { EditorStore } from '../editor/editorStore';
import { buildPrintSpec } from '../export/exportJobs';
import type { ExportTarget, PrintSpec } from '../export/exportTypes';
import { printSpecSummary } from '../export/jobSummaries';
import type { PrinterInfo } from '../export/printApi';
import { checkPrinterOptions, countPageRanges, cropMarksPaper, trimSizes } from '../export/printing';
import { hasOwn } from '../document/ownMap';
import { ArgumentError, parseArguments } from './parseArguments';
import { artboardNamesHint } from './artboardHints';
import type { PrintingServices } from './toolContext';
import { cancelPrintJobArgs, noArgs, printArgs } from './toolSchemas';
import { cutEchoes, errorResult, failureText, quoted, valueResult } from './toolResults';
import type { ToolResult } from './toolTypes';

/** The names `handlePrintTool` answers. */
export type PrintToolName = 'list_printers' | 'print' | 'cancel_print_job';

// A failure that the print tool words itself, with its hint.
class PrintRefusal extends Error {
  constructor(
    message: string,
    readonly hint: string,
  ) {
    super(message);
  }
}

/** The three print tools: an argument error goes to the frame, any other failure becomes its message without a hint. */
export async function handlePrintTool(name: PrintToolName, args: unknown, printing: PrintingServices, store: EditorStore | null): Promise<ToolResult> {
  // The inputs a core failure text may echo, cut in the answer.
  let echoed: string[] = [];
  try {
    switch (name) {
      case 'list_printers':
        return await listPrinters(args, printing);
      case 'cancel_print_job': {
        const { jobId } = parseArguments(cancelPrintJobArgs, args);
        echoed = [jobId];
        await printing.cancel(jobId);
        return valueResult({ ok: true, cancelled: jobId });
      }
      case 'print':
        return await openPrintRequest(args, printing, store);
    }
  } catch (e) {
    if (e instanceof ArgumentError) throw e;
    if (e instanceof PrintRefusal) return errorResult(e.message, e.hint);
    return errorResult(cutEchoes(failureText(e), echoed));
  }
}

async function listPrinters(args: unknown, printing: PrintingServices): Promise<ToolResult> {
  parseArguments(noArgs, args);
  const [printers, jobs] = await Promise.all([printing.printers(), printing.jobs()]);
  return valueResult({
    printers,
    jobs,
    requests: printing.requests(),
    ...(printers.length === 0 ? { note: 'プリンターがありません。デスクトップのプリンター設定か CUPS（http://localhost:631）でプリンターを追加してもらってください' } : {}),
  });
}

function choosePrinter(printers: readonly PrinterInfo[], name: string | undefined): PrinterInfo {
  const printer = name !== undefined ? printers.find((p) => p.name === name) : (printers.find((p) => p.isDefault) ?? printers[0]);
  if (printer) return printer;
  throw new PrintRefusal(
    name !== undefined ? `プリンター ${quoted(name)} が見つかりません` : 'プリンターがありません',
    `使えるプリンター: ${printers.length > 0 ? printers.map((p) => p.name).join(', ') : '(なし。デスクトップのプリンター設定か CUPS（http://localhost:631）で追加してもらう)'}`,
  );
}

/** print: checks the request, then opens the print dialog with it and answers the request id. */
async function openPrintRequest(args: unknown, printing: PrintingServices, store: EditorStore | null): Promise<ToolResult> {
  const parsed = parseArguments(printArgs, args);
  if (store === null) return errorResult('アプリでドキュメントが開かれていません', 'open_document で開いてから、もう一度呼んでください');
  const doc = store.getState().history.present;
  const { artboardIds, sequenceId } = parsed;
  if (artboardIds !== undefined && sequenceId !== undefined) {
    throw new PrintRefusal(
      'artboardIds と sequenceId は一緒に使えません',
      '並びを刷るなら sequenceId だけ、アートボードを選んで刷るなら artboardIds だけを指定してください',
    );
  }
  if (artboardIds === undefined && sequenceId === undefined) {
    const sequences = doc.sequences ?? [];
    const listed = sequences.length > 0 ? sequences.map((s) => `${s.id}（${s.name}）`).join(', ') : '(なし)';
    throw new PrintRefusal('刷るものを artboardIds か sequenceId で指定してください', `文書の並び: ${listed}`);
  }
  const missing = artboardIds?.find((id) => !hasOwn(doc.artboards, id));
  if (missing !== undefined) throw new PrintRefusal(`アートボード ${quoted(missing)} が見つかりません`, artboardNamesHint(doc));

  const target: ExportTarget = sequenceId !== undefined ? { sequenceId } : (artboardIds as string[]);
  const sequenceName = sequenceId !== undefined ? doc.sequences?.find((s) => s.id === sequenceId)?.name : undefined;
  const title = parsed.title ?? sequenceName ?? doc.name;
  const spec: PrintSpec = buildPrintSpec(doc, { target, title, finish: parsed.finish });
  const pages = spec.pdf.pages.length;

  if (parsed.pageRanges !== undefined && countPageRanges(parsed.pageRanges, pages) === null) {
    throw new PrintRefusal(`ページの範囲 ${quoted(parsed.pageRanges)} が正しくありません`, `1〜${pages} ページの範囲で、"1-2,4" のように書いてください`);
  }

  const printer = choosePrinter(await printing.printers(), parsed.printer);
  const problem = checkPrinterOptions(printer, parsed.options ?? {});
  if (problem !== null) throw new PrintRefusal(cutEchoes(problem, Object.entries(parsed.options ?? {}).flat()), 'list_printers の options にある key と choices の値を使ってください');

  if (parsed.finish === 'marks' && (parsed.options === undefined || !hasOwn(parsed.options, 'PageSize'))) {
    const choices = printer.options.find((option) => option.key === 'PageSize')?.choices ?? [];
    if (cropMarksPaper(trimSizes(spec), choices) === null) {
      throw new PrintRefusal(
        'トンボ付きで刷って切れる用紙が見つかりません',
        'options.PageSize で、ページより縦横 2cm 以上大きい用紙を指定してください（フチなしの用紙があるなら finish: bleed）',
      );
    }
  }

  const requestId = printing.request({
    target,
    title,
    printer: printer.name,
    ...(parsed.copies !== undefined ? { copies: parsed.copies } : {}),
    ...(parsed.options !== undefined ? { options: parsed.options } : {}),
    ...(parsed.pageRanges !== undefined ? { pageRanges: parsed.pageRanges } : {}),
    ...(parsed.finish !== undefined ? { finish: parsed.finish } : {}),
  });
  return valueResult({
    ok: true,
    requestId,
    status: 'waiting',
    printer: printer.name,
    pages: printSpecSummary(spec),
    note: 'アプリの印刷ダイアログを開いた。ユーザーが「印刷」を押したときだけ刷られる。結果は list_printers の requests（printed なら jobId）で確かめる',
  });
}

