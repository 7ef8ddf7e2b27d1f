// Job builders: the open document and a request become the records the core's
// export and print commands take. Pure except that they read the document; every
// refusal is an ExportError. Callers run `prewarpImages` first so that distorted
// images are drawn.

import { DEFAULT_MM_PER_UNIT } from '../document/geometry';
import { cutEcho, quote } from '../document/commandError';
import { pageSizeMm } from '../document/geometryPrint';
import { artboardIdOf, sequencePages } from '../document/lookup';
import type { Artboard, Document, Id } from '../document/model';
import { getOwn } from '../document/ownMap';
import { documentToSvg } from '../render/documentToSvg';
import { ExportError } from './exportError';
import {
  type ColorMode,
  type ExportItem,
  type ExportRequest,
  type ExportTarget,
  type ImageExportItem,
  MAX_EXPORT_SIDE,
  type PdfExportItem,
  type PdfPage,
  type PrintFinish,
  type PrintSpec,
} from './exportTypes';
import { sanitizeFileName } from './sanitizeFileName';

/** What `defaultExportTarget` reads of an editor store. */
export interface ExportTargetSource {
  getState(): { history: { present: Document }; selection: readonly Id[] };
}

/** A print job as the print dialog and the agent ask for it. */
export interface PrintJobRequest {
  target: ExportTarget;
  title: string;
  /** "trim" when absent. */
  finish?: PrintFinish;
}

function isExportable(artboard: Artboard | undefined): artboard is Artboard {
  return artboard !== undefined && artboard.kind !== 'reference';
}

/** The ids of the artboards in artboard order, reference boards left out. */
export function exportableArtboards(doc: Document): Id[] {
  return doc.artboardOrder.filter((id) => isExportable(getOwn(doc.artboards, id)));
}

/** The page ids of the sequence `sequenceId`; ExportError when it is missing or has no pages. */
export function sequencePagesOrThrow(doc: Document, sequenceId: Id): Id[] {
  const sequences = doc.sequences ?? [];
  const sequence = sequences.find((s) => s.id === sequenceId);
  if (!sequence) {
    const listed = sequences.length > 0 ? sequences.map((s) => `${cutEcho(s.id)}（${cutEcho(s.name)}）`).join(', ') : '(なし)';
    throw new ExportError(`並び ${quote(sequenceId)} が見つかりません`, `文書の並び: ${listed}`);
  }
  const pages = sequencePages(sequence);
  if (pages.length === 0) {
    throw new ExportError(`並び「${cutEcho(sequence.name)}」にページがありません`, 'addToSequence でアートボードを足してから書き出してください');
  }
  return pages;
}

/** The artboard ids a target names, in order, duplicates kept; ExportError for missing or reference boards. */
export function resolveExportTargets(doc: Document, target: ExportTarget): Id[] {
  let ids: readonly Id[];
  if (target === 'all') ids = exportableArtboards(doc);
  else if (typeof target === 'string') ids = [target];
  else if (Array.isArray(target)) ids = target;
  else ids = sequencePagesOrThrow(doc, (target as { sequenceId: Id }).sequenceId);
  if (ids.length === 0) {
    throw new ExportError(
      '書き出せるアートボードがありません',
      '素材置き場（kind: reference）は書き出さないので、デザインのアートボードを作ってください',
    );
  }
  for (const id of ids) {
    const artboard = getOwn(doc.artboards, id);
    if (!artboard) throw new ExportError(`アートボード ${quote(id)} が見つかりません`);
    if (artboard.kind === 'reference') {
      throw new ExportError(
        `「${cutEcho(artboard.name)}」は素材置き場なので書き出せません`,
        '書き出すなら updateArtboard で kind を null にして素材置き場の印を外すか、copyNodes でデザインのアートボードに複製してください',
      );
    }
  }
  return [...ids];
}

// Only after resolveExportTargets: every id names an artboard.
function artboardOf(doc: Document, id: Id): Artboard {
  return getOwn(doc.artboards, id) as Artboard;
}

/** What the builder knows of the system: whether the CMYK profile was found (taken as found when not said). */
export interface ExportEnvironment {
  cmykProfile?: boolean;
}

/**
 * One PDF of the artboards `ids` (already resolved), each page on white. The colour mode is
 * the request's, else CMYK when every artboard has print settings and the CMYK profile is
 * there, else RGB.
 */
export function buildPdfItem(
  doc: Document,
  ids: readonly Id[],
  request: Pick<ExportRequest, 'baseName' | 'colorMode'>,
  environment: ExportEnvironment = {},
): PdfExportItem {
  const artboards = ids.map((id) => artboardOf(doc, id));
  const cmykByDefault = environment.cmykProfile !== false && artboards.every((a) => a.print !== undefined);
  const colorMode: ColorMode = request.colorMode !== undefined ? request.colorMode : cmykByDefault ? 'cmyk' : 'rgb';
  const pages = artboards.map((artboard): PdfPage => {
    const size = pageSizeMm(artboard).page;
    return {
      svg: documentToSvg(doc, { artboardId: artboard.id, background: true }),
      mmPerUnit: artboard.print?.mmPerUnit ?? DEFAULT_MM_PER_UNIT,
      bleedMm: artboard.print?.bleedMm ?? 0,
      widthMm: size.width,
      heightMm: size.height,
    };
  });
  return { fileName: `${sanitizeFileName(request.baseName)}.pdf`, format: 'pdf', pdf: { colorMode, pages } };
}

function roundTo2(value: number): number {
  return Math.round(value * 100) / 100;
}

/**
 * The files of an export request: one PDF for all pages, or one SVG, PNG or JPEG per
 * artboard (numbered "-1", "-2", … when there are several). ExportError for a bad target or
 * a raster (SVG included, at scale 1) longer than 16384 pixels on a side.
 */
export function buildExportItems(doc: Document, request: ExportRequest, environment: ExportEnvironment = {}): ExportItem[] {
  const ids = resolveExportTargets(doc, request.target);
  if (request.format === 'pdf') return [buildPdfItem(doc, ids, request, environment)];
  const format = request.format;
  const base = sanitizeFileName(request.baseName);
  const transparent = format !== 'jpg' && request.transparent === true;
  return ids.map((id, i): ImageExportItem => {
    const artboard = artboardOf(doc, id);
    let scale: number;
    if (format === 'svg') scale = 1;
    else if (request.width !== undefined && request.width !== 0) scale = request.width / artboard.width;
    else scale = request.scale !== undefined ? request.scale : 1;
    if (!(scale > 0) || Math.max(artboard.width, artboard.height) * scale > MAX_EXPORT_SIDE) {
      throw new ExportError(`「${cutEcho(artboard.name)}」を ${roundTo2(scale)} 倍にすると大きすぎます（一辺 ${MAX_EXPORT_SIDE}px まで）`);
    }
    return {
      fileName: `${base}${ids.length > 1 ? `-${i + 1}` : ''}.${format}`,
      format,
      svg: documentToSvg(doc, { artboardId: id, background: !transparent }),
      scale,
      width: Math.round(artboard.width * scale),
      height: Math.round(artboard.height * scale),
    };
  });
}

/** A print job of the target's artboards, always RGB, cropped to the trim unless the finish says otherwise. */
export function buildPrintSpec(doc: Document, request: PrintJobRequest): PrintSpec {
  const item = buildPdfItem(doc, resolveExportTargets(doc, request.target), { baseName: request.title, colorMode: 'rgb' });
  const finish = request.finish ?? 'trim';
  return { title: request.title, pdf: { ...item.pdf, cropToTrim: finish === 'trim', cropMarks: finish === 'marks' } };
}

/**
 * The artboard of the first selected node when it is exportable, else the first exportable
 * artboard, else "all".
 */
export function defaultExportTarget(store: ExportTargetSource): ExportTarget {
  const state = store.getState();
  const doc = state.history.present;
  const first = state.selection.find((id) => doc.nodes.has(id));
  if (first !== undefined) {
    let artboardId: Id | null = null;
    try {
      artboardId = artboardIdOf(doc, first);
    } catch {
      // A node outside any layer has no artboard; fall back below.
    }
    if (artboardId !== null && isExportable(getOwn(doc.artboards, artboardId))) return artboardId;
  }
  return exportableArtboards(doc)[0] ?? 'all';
}
