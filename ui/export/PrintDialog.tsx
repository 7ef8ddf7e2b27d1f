// The print dialog "印刷": a job from an artboard, all artboards or a sequence, a printer and
// its options, copies, pages and the finish, with thumbnails and the first problem; it also
// serves the agent's print requests and reports what became of each one exactly once.

import { useEffect, useMemo, useRef, useState } from 'react';
import type { Document } from '../document/model';
import { prewarpImages } from '../document/warpedImageCache';
import type { PrintDialogProps } from '../editor/editorSlots';
import { errorText } from '../editor/errorText';
import { useEscapeToClose } from '../editor/escapeStack';
import { useOneAtATime } from '../shell/useOneAtATime';
import { buildPrintSpec } from './exportJobs';
import type { PdfPage, PrintFinish, PrintSpec } from './exportTypes';
import { printApi, type PrinterInfo } from './printApi';
import { checkPrinterOptions, countPageRanges, cropMarksPaper, printerOptionsWithDefaults, trimSizes } from './printing';
import { choiceLabel, orderedOptions, PRINT_OPTION_LABELS, printerStatusLine } from './printLabels';
import { updatePrintRequest, type PrintRequest } from './printRequests';
import { printSpecSummary } from './jobSummaries';
import { CUSTOM_TARGET, parseTargetValue, printRequestTargetValue, rangeEntries } from './targetValues';

/** The height of every thumbnail in CSS pixels. */
export const PRINT_THUMB_HEIGHT = 120;
/** At most this many pages are shown as thumbnails. */
export const MAX_PRINT_THUMBS = 12;
/** The PageSize entry that prints at actual size with crop marks on larger paper. */
export const CUT_PAPER_VALUE = 'cut';

const NO_PAPER_FOR_MARKS = 'このページを刷って切れる大きい用紙が、このプリンターにありません';

/** The copies a typed text asks for: max(1, floor(value)), 1 for anything unreadable. */
export function copiesFromText(text: string): number {
  const value = Math.floor(Number(text));
  return text.trim() !== '' && Number.isFinite(value) ? Math.max(1, value) : 1;
}

function buildSpec(document: Document, target: Parameters<typeof buildPrintSpec>[1]): { spec: PrintSpec } | { error: string } {
  try {
    return { spec: buildPrintSpec(document, target) };
  } catch (error) {
    return { error: errorText(error) };
  }
}

// A page drawn as an image of its SVG, never as inline markup.
function Thumbnail({ page, index }: { page: PdfPage; index: number }) {
  const url = useMemo(() => 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(page.svg), [page.svg]);
  const width = (PRINT_THUMB_HEIGHT * page.widthMm) / page.heightMm;
  return (
    <div className="print-thumb">
      <div className="print-thumb-page" style={{ width, height: PRINT_THUMB_HEIGHT }}>
        <img src={url} alt={`p${index + 1}`} />
      </div>
      {`p${index + 1}`}
    </div>
  );
}

// The document once its distorted images are warped (null until then); drawn either way after that,
// since a failed warp falls back to the unwarped image.
function useWarped(document: Document): Document | null {
  const [ready, setReady] = useState<Document | null>(null);
  useEffect(() => {
    let current = true;
    prewarpImages(document)
      .catch(() => undefined)
      .then(() => {
        if (current) setReady(document);
      });
    return () => {
      current = false;
    };
  }, [document]);
  return ready;
}

/** The print dialog. */
export function PrintDialog({ document, initialTarget, request, onClose, onDone, onError }: PrintDialogProps) {
  const [range, setRange] = useState(() => (request ? printRequestTargetValue(request) : initialTarget));
  const [printers, setPrinters] = useState<PrinterInfo[] | null>(null);
  const [printersError, setPrintersError] = useState<string | null>(null);
  const [printerName, setPrinterName] = useState('');
  const [settings, setSettings] = useState<Record<string, string>>({});
  const [copiesText, setCopiesText] = useState(String(request?.copies ?? 1));
  const [rangesText, setRangesText] = useState(request?.pageRanges ?? '');
  const [bleed, setBleed] = useState(request?.finish === 'bleed');
  const [marks, setMarks] = useState(request?.finish === 'marks');
  const [busy, setBusy] = useState(false);
  const once = useOneAtATime();
  const reported = useRef(false);

  useEffect(() => {
    let current = true;
    printApi.printers().then(
      (list) => {
        if (!current) return;
        setPrinters(list);
        setPrintersError(null);
        const chosen = list.find((p) => p.name === request?.printer) ?? list.find((p) => p.isDefault) ?? list[0];
        setPrinterName(chosen?.name ?? '');
        setSettings(chosen ? printerOptionsWithDefaults(chosen, request?.options ?? {}) : {});
      },
      (error: unknown) => {
        if (current) setPrintersError(errorText(error));
      },
    );
    return () => {
      current = false;
    };
  }, [request]);

  const warped = useWarped(document);
  const printer = printers?.find((p) => p.name === printerName) ?? null;
  const title = request?.title ?? document.name;
  const finish: PrintFinish = marks ? 'marks' : bleed ? 'bleed' : 'trim';
  const targetOf = (value: string) => (value === CUSTOM_TARGET && request ? request.target : parseTargetValue(value));
  // Built again once the distorted images are warped, so the thumbnails show them.
  const built = useMemo(
    () => buildSpec(document, { target: targetOf(range), title, finish }),
    [warped, document, range, request, title, finish],
  );
  const spec = 'spec' in built ? built.spec : null;

  const pageSize = printer?.options.find((o) => o.key === 'PageSize');
  const computedPaper = spec && pageSize ? cropMarksPaper(trimSizes(spec), pageSize.choices) : null;
  const requestPaper = request?.finish === 'marks' ? request.options?.PageSize : undefined;
  const paper = requestPaper ?? computedPaper?.paper;
  const settingsSent = marks && paper !== undefined ? { ...settings, PageSize: paper } : settings;
  const copies = copiesFromText(copiesText);
  const ranges = rangesText.trim();
  const pageCount = spec?.pdf.pages.length ?? 0;

  let problem: string | null = 'error' in built ? built.error : null;
  let printedPages = pageCount;
  if (spec) {
    if (marks && printer && paper === undefined) problem = NO_PAPER_FOR_MARKS;
    if (ranges !== '') {
      const counted = countPageRanges(ranges, pageCount);
      if (counted === null) problem = `ページの範囲 "${ranges}" が正しくありません（1〜${pageCount}、例: 1-2,4）`;
      else printedPages = counted;
    }
  }
  if (problem === null) {
    if (printer) problem = checkPrinterOptions(printer, settingsSent);
    else if (printersError !== null) problem = printersError;
    else problem = printers !== null && printers.length === 0 ? 'プリンターがありません（デスクトップのプリンターの設定か CUPS の画面 http://localhost:631 で追加してください）' : 'プリンターを調べています…';
  }
  const status = printer ? printerStatusLine(printer) : null;

  let preview = problem ?? '';
  if (problem === null && spec) {
    preview = printSpecSummary(spec) + (ranges !== '' ? `（うち ${printedPages} ページを刷る）` : '') + `・${copies} 部`;
  }
  if (status !== null) preview += '\n' + status;

  const report = (outcome: { status: 'printed'; jobId: string } | { status: 'cancelled' }) => {
    if (!request || reported.current) return;
    reported.current = true;
    updatePrintRequest({ id: request.id, ...outcome });
  };
  const cancel = () => {
    report({ status: 'cancelled' });
    onClose();
  };
  useEscapeToClose(true, cancel);

  const submit = async () => {
    if (!printer) return;
    setBusy(true);
    try {
      await prewarpImages(document);
      const fresh = buildPrintSpec(document, { target: targetOf(range), title, finish });
      const jobId = await printApi.submit(fresh, {
        printer: printer.name,
        copies,
        options: settingsSent,
        fitToPage: !marks,
        ...(ranges !== '' ? { pageRanges: ranges } : {}),
      });
      onDone(`プリンターに送りました（${printer.name}・受付番号 ${jobId}）`);
      report({ status: 'printed', jobId });
      onClose();
    } catch (error) {
      onError(`印刷できませんでした: ${errorText(error)}`);
    } finally {
      setBusy(false);
    }
  };

  const rangeList = rangeEntries(document, 'すべてのアートボード', (name, pages) => `並び: ${name}（${pages} ページ）`);
  if (range === CUSTOM_TARGET) rangeList.unshift({ value: CUSTOM_TARGET, label: 'Claude が選んだページ' });

  const cutLabel =
    requestPaper !== undefined && requestPaper !== computedPaper?.paper
      ? `フチなし仕上げ（${requestPaper} に刷って切る）`
      : computedPaper?.label ?? 'フチなし仕上げ（刷って切る）';
  const pages = spec?.pdf.pages ?? [];

  return (
    <div className="modal-overlay" onClick={cancel}>
      <div className="modal print-dialog" role="dialog" aria-modal="true" aria-labelledby="print-dialog-title" onClick={(event) => event.stopPropagation()}>
        <div className="modal-title" id="print-dialog-title">
          印刷
        </div>
        {request && <div className="print-request">Claude が印刷を頼んでいます。設定を確かめて「印刷」を押すと刷ります。</div>}
        <div className="print-columns">
          <div className="print-settings">
            <label className="modal-field">
              範囲
              <select className="modal-select" value={range} onChange={(event) => setRange(event.target.value)}>
                {rangeList.map((entry) => (
                  <option key={entry.value} value={entry.value}>
                    {entry.label}
                  </option>
                ))}
              </select>
            </label>
            <label className="modal-field">
              プリンター
              <select
                className="modal-select"
                value={printerName}
                disabled={!printers || printers.length === 0}
                onChange={(event) => {
                  const next = printers?.find((p) => p.name === event.target.value);
                  setPrinterName(event.target.value);
                  setSettings(next ? printerOptionsWithDefaults(next, {}) : {});
                }}
              >
                {(printers ?? []).map((p) => (
                  <option key={p.name} value={p.name}>
                    {p.isDefault ? `${p.name}（既定）` : p.name}
                  </option>
                ))}
              </select>
            </label>
            {printer &&
              orderedOptions(printer).map((option) => {
                const isPaper = option.key === 'PageSize';
                const offerCut = isPaper && (marks || computedPaper !== null);
                const has = Object.hasOwn(settings, option.key);
                const value = isPaper && marks ? CUT_PAPER_VALUE : has ? settings[option.key] : '';
                const label = Object.hasOwn(PRINT_OPTION_LABELS, option.key) ? PRINT_OPTION_LABELS[option.key] : option.label;
                return (
                  <label className="modal-field" key={option.key}>
                    {label}
                    <select
                      className="modal-select"
                      value={value}
                      onChange={(event) => {
                        const chosen = event.target.value;
                        if (isPaper && chosen === CUT_PAPER_VALUE) {
                          setMarks(true);
                          return;
                        }
                        if (isPaper) setMarks(false);
                        if (chosen !== '') setSettings((all) => ({ ...all, [option.key]: chosen }));
                      }}
                    >
                      {!has && <option value="">（プリンターに任せる）</option>}
                      {offerCut && <option value={CUT_PAPER_VALUE}>{cutLabel}</option>}
                      {option.choices.map((choice) => (
                        <option key={choice} value={choice}>
                          {choiceLabel(option.key, choice)}
                        </option>
                      ))}
                    </select>
                  </label>
                );
              })}
            <div className="print-row">
              <label className="modal-field">
                部数
                <input
                  type="number"
                  min={1}
                  value={copiesText}
                  onChange={(event) => setCopiesText(event.target.value)}
                  onBlur={() => setCopiesText(String(copiesFromText(copiesText)))}
                />
              </label>
              <label className="modal-field">
                ページ（空ならすべて）
                <input type="text" placeholder="例: 1-2,4" value={rangesText} onChange={(event) => setRangesText(event.target.value)} />
              </label>
            </div>
            {marks ? (
              <div className="print-note">
                原寸で刷り、四隅のトンボ（切る位置の印）に合わせて切ると仕上がりの大きさになります。端まで絵があるページは塗り足し（印刷の設定）を付けておくと、少しずれて切っても白が出ません。
              </div>
            ) : (
              <label className="modal-check">
                <input type="checkbox" checked={bleed} onChange={(event) => setBleed(event.target.checked)} />
                塗り足しごと刷る（フチなしの用紙向け）
              </label>
            )}
          </div>
          <div className="print-thumbs" aria-label="ページ">
            {pages.slice(0, MAX_PRINT_THUMBS).map((page, index) => (
              <Thumbnail key={index} page={page} index={index} />
            ))}
            {pages.length > MAX_PRINT_THUMBS && <div className="print-more">{`ほか ${pages.length - MAX_PRINT_THUMBS} ページ`}</div>}
          </div>
        </div>
        <pre className="export-preview" aria-label="印刷する内容">
          {preview}
        </pre>
        <div className="modal-actions">
          <button type="button" className="text-button" onClick={cancel}>
            キャンセル
          </button>
          <button type="button" className="primary-button" disabled={busy || problem !== null || !printer} onClick={() => once(submit)}>
            {busy ? '送っています…' : '印刷'}
          </button>
        </div>
      </div>
    </div>
  );
}
