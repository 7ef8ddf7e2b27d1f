// The export dialog "書き出し": format, range, size, colour and file name become export
// items, summarised as they will be written, and written through the core's save dialog
// or folder picker.

import { useEffect, useMemo, useState } from 'react';
import { prewarpImages } from '../document/warpedImageCache';
import type { ExportDialogProps } from '../editor/editorSlots';
import { errorText } from '../editor/errorText';
import { useEscapeToClose } from '../editor/escapeStack';
import { useOneAtATime } from '../shell/useOneAtATime';
import { exportApi } from './exportApi';
import { buildExportItems } from './exportJobs';
import { COLOR_MODES, EXPORT_FORMATS, type ColorMode, type ExportFormat, type ExportItem, type ExportRequest } from './exportTypes';
import { exportItemSummary } from './jobSummaries';
import { parseTargetValue, rangeEntries } from './targetValues';

/** The scale buttons of raster exports. */
export const SCALE_PRESETS = [1, 2, 3] as const;

/** How the PDF colour modes are shown. */
export const COLOR_MODE_LABELS: Readonly<Record<ColorMode, string>> = {
  cmyk: 'CMYK（印刷）',
  rgb: 'RGB（画面）',
};

type ExportSize = { scale: number } | { width: number };

function buildItems(request: ExportRequest, document: ExportDialogProps['document'], cmykProfile: boolean): { items: ExportItem[] } | { error: string } {
  try {
    return { items: buildExportItems(document, request, { cmykProfile }) };
  } catch (error) {
    return { error: errorText(error) };
  }
}

/** The export dialog. */
export function ExportDialog({ document, initialTarget, initialFormat, onClose, onDone, onError }: ExportDialogProps) {
  const [format, setFormat] = useState<ExportFormat>(initialFormat ?? 'png');
  const [range, setRange] = useState(initialTarget);
  const [size, setSize] = useState<ExportSize>({ scale: 1 });
  const [transparent, setTransparent] = useState(false);
  const [colorMode, setColorMode] = useState<ColorMode | undefined>(undefined);
  const [baseName, setBaseName] = useState(document.name);
  const [busy, setBusy] = useState(false);
  const once = useOneAtATime();
  // Undefined while the core is asked; null when the CMYK profile is there, else why it cannot be used.
  const [profileProblem, setProfileProblem] = useState<string | null | undefined>(undefined);

  const checkProfile = () => {
    void exportApi.cmykProfileProblem().then(setProfileProblem);
  };
  useEffect(checkProfile, []);

  useEscapeToClose(true, onClose);

  const cmykProfile = profileProblem === null;
  const request: ExportRequest = { format, target: parseTargetValue(range), baseName, transparent, colorMode, ...size };
  // Serialising every page is the costly part, so the items follow the request's parts, not each render.
  const built = useMemo(
    () => buildItems({ format, target: parseTargetValue(range), baseName, transparent, colorMode, ...size }, document, cmykProfile),
    [document, format, range, size, transparent, colorMode, baseName, cmykProfile],
  );
  const isPdf = format === 'pdf';
  const effectiveColorMode = 'items' in built && built.items[0]?.format === 'pdf' ? built.items[0].pdf.colorMode : colorMode;
  // CMYK chosen without its profile cannot be written: the reason shows before anything is tried.
  const cmykBlocked = isPdf && effectiveColorMode === 'cmyk' && typeof profileProblem === 'string' ? profileProblem : null;
  const ranges = rangeEntries(
    document,
    isPdf ? 'すべてのアートボード（1 つの PDF）' : 'すべてのアートボード（別々のファイル）',
    (name, pages) => (isPdf ? `並び: ${name}（${pages} ページ、1 つの PDF）` : `並び: ${name}（${pages} ページ、別々のファイル）`),
  );

  const write = async () => {
    setBusy(true);
    try {
      await prewarpImages(document);
      const items = buildExportItems(document, request, { cmykProfile });
      const paths = await exportApi.withDialog(items);
      // An empty answer is a cancelled system dialog: the user may pick again.
      if (paths.length === 0) return;
      onDone(paths.length === 1 ? `書き出しました: ${paths[0]}` : `${paths.length} 個のファイルを書き出しました`);
      onClose();
    } catch (error) {
      onError(`書き出せませんでした: ${errorText(error)}`);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="modal-overlay" onClick={onClose}>
      <div className="modal" role="dialog" aria-modal="true" aria-labelledby="export-dialog-title" onClick={(event) => event.stopPropagation()}>
        <div className="modal-title" id="export-dialog-title">
          書き出し
        </div>
        <div className="modal-field">
          形式
          <div className="segmented" role="group" aria-label="形式">
            {EXPORT_FORMATS.map((each) => (
              <button key={each} type="button" className={each === format ? 'active' : undefined} aria-pressed={each === format} onClick={() => setFormat(each)}>
                {each.toUpperCase()}
              </button>
            ))}
          </div>
        </div>
        <label className="modal-field">
          範囲
          <select className="modal-select" value={range} onChange={(event) => setRange(event.target.value)}>
            {ranges.map((entry) => (
              <option key={entry.value} value={entry.value}>
                {entry.label}
              </option>
            ))}
          </select>
        </label>
        {(format === 'png' || format === 'jpg') && (
          <div className="modal-field">
            大きさ
            <div className="segmented" role="group" aria-label="大きさ">
              {SCALE_PRESETS.map((scale) => {
                const active = 'scale' in size && size.scale === scale;
                return (
                  <button key={scale} type="button" className={active ? 'active' : undefined} aria-pressed={active} onClick={() => setSize({ scale })}>
                    {`${scale}x`}
                  </button>
                );
              })}
              <input
                type="number"
                min={1}
                placeholder="幅 px"
                aria-label="幅 px"
                className={'width' in size ? 'active' : undefined}
                value={'width' in size ? String(size.width) : ''}
                onChange={(event) => {
                  const width = Number(event.target.value);
                  setSize(event.target.value.trim() !== '' && width > 0 ? { width } : { scale: 1 });
                }}
              />
            </div>
          </div>
        )}
        {isPdf && (
          <div className="modal-field">
            色
            <div className="segmented" role="group" aria-label="色">
              {COLOR_MODES.map((mode) => (
                <button
                  key={mode}
                  type="button"
                  className={mode === effectiveColorMode ? 'active' : undefined}
                  aria-pressed={mode === effectiveColorMode}
                  onClick={() => {
                    setColorMode(mode);
                    // The profile may have been put in place since the dialog opened.
                    if (mode === 'cmyk') checkProfile();
                  }}
                >
                  {COLOR_MODE_LABELS[mode]}
                </button>
              ))}
            </div>
          </div>
        )}
        {cmykBlocked !== null && (
          <div className="home-error" role="alert">
            {cmykBlocked}
          </div>
        )}
        {(format === 'png' || format === 'svg') && (
          <label className="modal-check">
            <input type="checkbox" checked={transparent} onChange={(event) => setTransparent(event.target.checked)} />
            背景を透明にする
          </label>
        )}
        <label className="modal-field">
          ファイル名
          <input type="text" value={baseName} onChange={(event) => setBaseName(event.target.value)} />
        </label>
        <pre className="export-preview" aria-label="書き出す内容">
          {'items' in built ? built.items.map(exportItemSummary).join('\n') : built.error}
        </pre>
        <div className="modal-actions">
          <button type="button" className="text-button" onClick={onClose}>
            キャンセル
          </button>
          <button type="button" className="primary-button" disabled={busy || cmykBlocked !== null} onClick={() => once(write)}>
            {busy ? '書き出し中…' : '書き出す…'}
          </button>
        </div>
      </div>
    </div>
  );
}
