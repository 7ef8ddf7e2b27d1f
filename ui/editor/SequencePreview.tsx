// The sequence preview: a full-screen, read-only view of one sequence as printed pages and
// spreads. A page jumps to its artboard; the sequence can be exported from here.

import { useEffect, useMemo, useState } from 'react';
import { sequencePages } from '../document/lookup';
import type { Artboard, Document, Id, Sequence } from '../document/model';
import { getOwn } from '../document/ownMap';
import { prewarpImages } from '../document/warpedImageCache';
import { documentToSvg } from '../render/documentToSvg';
import type { EditorStore } from './editorStore';
import { useEscapeToClose } from './escapeStack';
import { useStoreSelector } from './useStoreSelector';

/** The height of every shown page, in CSS pixels. */
export const PREVIEW_PAGE_HEIGHT = 320;

/** What the preview is given. */
export interface SequencePreviewProps {
  store: EditorStore;
  sequenceId: Id;
  onChangeSequence(id: Id): void;
  onOpenPage(artboardId: Id): void;
  onExport(sequenceId: Id): void;
  onClose(): void;
}

/** The caption of each item: "p{first}" or "p{first}–{last}" for a spread, counted across the items, and the names (ids of missing artboards). */
export function previewCaptions(doc: Document, sequence: Sequence): { pages: string; names: string }[] {
  let next = 1;
  return sequence.items.map((item) => {
    const first = next;
    next += item.artboardIds.length;
    const pages = item.artboardIds.length === 2 ? `p${first}–${first + 1}` : `p${first}`;
    const names = item.artboardIds.map((id) => getOwn(doc.artboards, id)?.name ?? id).join(' ｜ ');
    return { pages, names };
  });
}

/** A page's shown size: 320 high, as wide as the artboard's proportions give. */
export function previewPageSize(artboard: Pick<Artboard, 'width' | 'height'>): { width: number; height: number } {
  return { width: (PREVIEW_PAGE_HEIGHT * artboard.width) / artboard.height, height: PREVIEW_PAGE_HEIGHT };
}

// The artboard drawn with its background, as an image URL (never inline markup).
function pageUrl(doc: Document, artboardId: Id): string {
  try {
    return 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(documentToSvg(doc, { artboardId, background: true }));
  } catch {
    return '';
  }
}

// The document whose distorted images are warped; a later document's run replaces an earlier one's.
function useWarpedDocument(doc: Document): Document | null {
  const [ready, setReady] = useState<Document | null>(null);
  useEffect(() => {
    let current = true;
    // Drawn either way: a failed warp falls back to the unwarped image.
    prewarpImages(doc)
      .catch(() => undefined)
      .then(() => {
        if (current) setReady(doc);
      });
    return () => {
      current = false;
    };
  }, [doc]);
  return ready === doc ? ready : null;
}

function SequencePages({ doc, sequence, ready, onOpenPage }: { doc: Document; sequence: Sequence; ready: boolean; onOpenPage(id: Id): void }) {
  const urls = useMemo(() => {
    const out = new Map<Id, string>();
    if (!ready) return out;
    for (const id of sequencePages(sequence)) if (!out.has(id) && getOwn(doc.artboards, id)) out.set(id, pageUrl(doc, id));
    return out;
  }, [doc, sequence, ready]);
  const captions = previewCaptions(doc, sequence);

  return (
    <>
      {sequence.items.map((item, i) => (
        <figure key={i} className="preview-item">
          <div className="preview-spread">
            {item.artboardIds.map((id, j) => {
              const artboard = getOwn(doc.artboards, id);
              if (!artboard) return null;
              const url = urls.get(id);
              return (
                <button key={j} type="button" className="preview-page" style={previewPageSize(artboard)} title={`${artboard.name}（クリックでこのアートボードへ）`} onClick={() => onOpenPage(id)}>
                  {url ? <img src={url} alt={artboard.name} width="100%" height="100%" draggable={false} /> : null}
                </button>
              );
            })}
          </div>
          <figcaption className="preview-caption">
            {captions[i].pages} <span className="preview-name">{captions[i].names}</span>
          </figcaption>
        </figure>
      ))}
    </>
  );
}

/** The full-screen preview of one sequence. */
export function SequencePreview({ store, sequenceId, onChangeSequence, onOpenPage, onExport, onClose }: SequencePreviewProps) {
  const doc = useStoreSelector(store, (state) => state.history.present);
  const ready = useWarpedDocument(doc) !== null;
  const sequences = doc.sequences ?? [];
  const sequence = sequences.find((entry) => entry.id === sequenceId);

  useEscapeToClose(true, onClose);

  return (
    <div className="preview-screen" role="dialog" aria-modal="true" aria-label={sequence?.name ?? '並びのプレビュー'}>
      <div className="preview-bar">
        <select className="modal-select" aria-label="並び" value={sequenceId} onChange={(event) => onChangeSequence(event.target.value)}>
          {sequences.map((entry) => (
            <option key={entry.id} value={entry.id}>
              {`${entry.name}（${sequencePages(entry).length} ページ）`}
            </option>
          ))}
        </select>
        <span className="preview-hint">見るだけ。ページをクリックするとそのアートボードへ</span>
        <button type="button" className="primary-button" disabled={!sequence || sequence.items.length === 0} onClick={() => onExport(sequenceId)}>
          書き出す…
        </button>
        <button type="button" className="text-button" onClick={onClose}>
          閉じる（Esc）
        </button>
      </div>
      <div className="preview-pages">
        {!sequence ? (
          <p className="preview-hint">並びが見つかりません</p>
        ) : sequence.items.length === 0 ? (
          <p className="preview-hint">この並びにはページがありません</p>
        ) : (
          <SequencePages doc={doc} sequence={sequence} ready={ready} onOpenPage={onOpenPage} />
        )}
      </div>
    </div>
  );
}
