// The strict runtime schemas of the 20 tools' arguments: the same keys as the published
// input schemas, unknown keys refused, and tighter where the published schema is loose
// (non-empty strings, integers, ranges).

import { z } from 'zod';
import { MAX_ASKED_SCRIPT_TIMEOUT_MS, MIN_SCRIPT_TIMEOUT_MS } from './scriptLimits';

const nonEmpty = z.string().min(1);
const positive = z.number().positive();
const nonEmptyList = z.array(nonEmpty).min(1);

/** list_documents, list_printers, undo and redo take nothing. */
export const noArgs = z.strictObject({});

/** open_document. */
export const openDocumentArgs = z.strictObject({ fileName: nonEmpty });

/** create_document. */
export const createDocumentArgs = z.strictObject({
  name: z.string().trim().min(1, { error: '名前を入力してください' }),
  width: positive,
  height: positive,
  open: z.boolean().optional(),
});

/** import_legacy. */
export const importLegacyArgs = z.strictObject({ projectId: nonEmpty, open: z.boolean().optional() });

/** get_document. */
export const getDocumentArgs = z.strictObject({
  detail: z.enum(['concise', 'detailed']).optional(),
  artboardId: z.string().optional(),
});

/** get_snapshot. */
export const getSnapshotArgs = z.strictObject({ artboardId: z.string().optional(), scale: positive.optional() });

/** apply_commands: the commands themselves are checked by the apply pipeline. */
export const applyCommandsArgs = z.strictObject({ commands: z.array(z.unknown()).min(1) });

/** export_file. */
export const exportFileArgs = z.strictObject({
  format: z.enum(['png', 'jpg', 'svg', 'pdf']),
  fileName: nonEmpty,
  artboardId: z.string().optional(),
  artboardIds: z.array(z.string()).min(1).optional(),
  sequenceId: nonEmpty.optional(),
  colorMode: z.enum(['rgb', 'cmyk']).optional(),
  scale: positive.optional(),
  width: positive.optional(),
  transparent: z.boolean().optional(),
  folder: z.string().optional(),
  overwrite: z.boolean().optional(),
});

/** focus_view. */
export const focusViewArgs = z.strictObject({
  artboardIds: z.array(z.string()).optional(),
  nodeIds: z.array(z.string()).optional(),
});

/** place_image. */
export const placeImageArgs = z.strictObject({
  path: nonEmpty,
  parentId: nonEmpty.optional(),
  x: z.number().optional(),
  y: z.number().optional(),
  width: positive.optional(),
  height: positive.optional(),
  name: nonEmpty.optional(),
});

/** trace_image. */
export const traceImageArgs = z.strictObject({
  imageId: nonEmpty,
  preset: z.enum(['bw', 'few', 'many']).optional(),
  colorPrecision: z.int().min(1).max(8).optional(),
  layerDifference: z.int().min(1).max(255).optional(),
  filterSpeckle: z.int().min(0).max(128).optional(),
  cornerThreshold: z.int().min(0).max(180).optional(),
});

/** remove_background. */
export const removeBackgroundArgs = z.strictObject({ imageId: nonEmpty });

/** list_fonts. */
export const listFontsArgs = z.strictObject({ query: z.string().optional() });

/** outline_text. */
export const outlineTextArgs = z.strictObject({ ids: nonEmptyList });

/** print. */
export const printArgs = z.strictObject({
  artboardIds: nonEmptyList.optional(),
  sequenceId: nonEmpty.optional(),
  printer: nonEmpty.optional(),
  copies: z.int().min(1).optional(),
  options: z.record(z.string(), z.string()).optional(),
  pageRanges: nonEmpty.optional(),
  finish: z.enum(['trim', 'bleed', 'marks']).optional(),
  title: nonEmpty.optional(),
});

/** cancel_print_job. */
export const cancelPrintJobArgs = z.strictObject({ jobId: nonEmpty });

/** run_script. */
export const runScriptArgs = z.strictObject({
  code: nonEmpty,
  timeoutMs: z.int().min(MIN_SCRIPT_TIMEOUT_MS).max(MAX_ASKED_SCRIPT_TIMEOUT_MS).optional(),
});

/** Every tool's runtime schema by tool name. */
export const toolArgumentSchemas = {
  list_documents: noArgs,
  open_document: openDocumentArgs,
  create_document: createDocumentArgs,
  import_legacy: importLegacyArgs,
  place_image: placeImageArgs,
  trace_image: traceImageArgs,
  remove_background: removeBackgroundArgs,
  run_script: runScriptArgs,
  list_printers: noArgs,
  print: printArgs,
  cancel_print_job: cancelPrintJobArgs,
  list_fonts: listFontsArgs,
  outline_text: outlineTextArgs,
  get_document: getDocumentArgs,
  get_snapshot: getSnapshotArgs,
  apply_commands: applyCommandsArgs,
  export_file: exportFileArgs,
  focus_view: focusViewArgs,
  undo: noArgs,
  redo: noArgs,
} as const;

/** The name of one of the 20 tools. */
export type ToolName = keyof typeof toolArgumentSchemas;
