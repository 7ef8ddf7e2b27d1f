// The 20 tools as the agent sees them in `tools/list`: name, title, description, the
// published input schema and the annotations, in registration order.

import { commandJsonSchema } from '../document/commandJsonSchema';
import { toolDescriptions } from './toolDescriptions';
import { MAX_ASKED_SCRIPT_TIMEOUT_MS, MIN_SCRIPT_TIMEOUT_MS } from './scriptLimits';
import type { ToolName } from './toolSchemas';
import type { ToolAnnotations, ToolDefinition } from './toolTypes';

type JsonSchema = Record<string, unknown>;

function objectSchema(properties: Record<string, JsonSchema>, required: string[] = []): JsonSchema {
  return { type: 'object', properties, ...(required.length > 0 ? { required } : {}), additionalProperties: false };
}

const string = (description?: string): JsonSchema => (description === undefined ? { type: 'string' } : { type: 'string', description });
const number = (description?: string): JsonSchema => (description === undefined ? { type: 'number' } : { type: 'number', description });
const positiveNumber = (description?: string): JsonSchema => ({ ...number(description), exclusiveMinimum: 0 });
const boolean = (description: string): JsonSchema => ({ type: 'boolean', description });
const stringList = (description: string, minItems?: number): JsonSchema => ({
  type: 'array',
  items: { type: 'string' },
  ...(minItems === undefined ? {} : { minItems }),
  description,
});
const integer = (minimum: number, maximum?: number, description?: string): JsonSchema => ({
  type: 'integer',
  minimum,
  ...(maximum === undefined ? {} : { maximum }),
  ...(description === undefined ? {} : { description }),
});

function tool(name: ToolName, title: string, inputSchema: JsonSchema, annotations?: ToolAnnotations): ToolDefinition {
  return { name, title, description: toolDescriptions[name], inputSchema, ...(annotations ? { annotations } : {}) };
}

const readOnly: ToolAnnotations = { readOnlyHint: true };
const destructive: ToolAnnotations = { destructiveHint: true };
const additive: ToolAnnotations = { destructiveHint: false };

/** list_documents, open_document, create_document, import_legacy. */
export const documentTools: ToolDefinition[] = [
  tool('list_documents', '文書の一覧', objectSchema({}), readOnly),
  tool('open_document', '文書を開く', objectSchema({ fileName: string() }, ['fileName'])),
  tool(
    'create_document',
    '文書を新しく作る',
    objectSchema(
      {
        name: string('文書の名前（ファイル名にもなる）'),
        width: positiveNumber('最初のアートボードの幅'),
        height: positiveNumber('最初のアートボードの高さ'),
        open: boolean('作った文書を開く（既定 true）'),
      },
      ['name', 'width', 'height'],
    ),
  ),
  tool(
    'import_legacy',
    '前のバージョンのデータを取り込む',
    objectSchema({ projectId: string('list_documents の legacy[].projectId'), open: boolean('取り込んだ文書を開く（既定 true）') }, ['projectId']),
  ),
];

/** place_image. */
export const placeImageTools: ToolDefinition[] = [
  tool(
    'place_image',
    '画像を配置する',
    objectSchema(
      {
        path: string('画像ファイルの絶対パス（PNG / JPEG）'),
        parentId: string('置き先のレイヤーかグループの id'),
        x: number(),
        y: number(),
        width: positiveNumber(),
        height: positiveNumber(),
        name: string(),
      },
      ['path'],
    ),
    additive,
  ),
];

/** trace_image, remove_background. */
export const imageTools: ToolDefinition[] = [
  tool(
    'trace_image',
    '画像をパスにする',
    objectSchema(
      {
        imageId: string('トレースする画像ノードの id'),
        preset: { type: 'string', enum: ['bw', 'few', 'many'] },
        colorPrecision: integer(1, 8),
        layerDifference: integer(1, 255),
        filterSpeckle: integer(0, 128),
        cornerThreshold: integer(0, 180),
      },
      ['imageId'],
    ),
    additive,
  ),
  tool('remove_background', '画像の背景を消す', objectSchema({ imageId: string('背景を消す画像ノードの id') }, ['imageId']), additive),
];

/** run_script. */
export const scriptTools: ToolDefinition[] = [
  tool(
    'run_script',
    'スクリプトでまとめて変更する',
    objectSchema(
      { code: string('関数の本体（vd と console が使える）'), timeoutMs: integer(MIN_SCRIPT_TIMEOUT_MS, MAX_ASKED_SCRIPT_TIMEOUT_MS) },
      ['code'],
    ),
    destructive,
  ),
];

/** list_printers, print, cancel_print_job. */
export const printTools: ToolDefinition[] = [
  tool('list_printers', 'プリンターと印刷の状態を見る', objectSchema({}), readOnly),
  tool(
    'print',
    '印刷ダイアログを開く',
    objectSchema({
      artboardIds: stringList('刷るアートボード（この順）。sequenceId とは一緒に使えない', 1),
      sequenceId: string('刷る並びの id（get_document の sequences）'),
      printer: string('プリンターの名前（list_printers。省略で既定のプリンター）'),
      copies: integer(1, undefined, '部数（既定 1）'),
      options: { type: 'object', additionalProperties: { type: 'string' } },
      pageRanges: string(),
      finish: {
        type: 'string',
        enum: ['trim', 'bleed', 'marks'],
        description: '仕上げ方（既定 trim）。trim: 切り落とす / bleed: 塗り足しごと（フチなしの用紙）/ marks: 原寸・トンボ付きで大きい紙に刷って切る',
      },
      title: string('印刷の名前（プリンターの待ち行列に出る。既定: 並びか文書の名前）'),
    }),
    additive,
  ),
  tool('cancel_print_job', '印刷を取り消す', objectSchema({ jobId: string() }, ['jobId']), destructive),
];

/** list_fonts, outline_text. */
export const fontTools: ToolDefinition[] = [
  tool('list_fonts', 'フォントの一覧', objectSchema({ query: string('名前の一部（大文字小文字は区別しない）') }), readOnly),
  tool('outline_text', '文字をアウトライン化する', objectSchema({ ids: stringList('文字かグループの id', 1) }, ['ids']), destructive),
];

/** get_document, get_snapshot, apply_commands, export_file, focus_view, undo, redo. */
export const coreTools: ToolDefinition[] = [
  tool(
    'get_document',
    '文書を読む',
    objectSchema({
      detail: { type: 'string', enum: ['concise', 'detailed'], description: '詳細度（既定: concise）' },
      artboardId: string('指定するとそのアートボードだけを返す'),
    }),
    readOnly,
  ),
  tool('get_snapshot', '見た目を確認する', objectSchema({ artboardId: string(), scale: positiveNumber('1 = 等倍') }), readOnly),
  tool(
    'apply_commands',
    '文書を変更する',
    objectSchema({ commands: { type: 'array', minItems: 1, items: commandJsonSchema } }, ['commands']),
    destructive,
  ),
  tool(
    'export_file',
    'ファイルに書き出す',
    objectSchema(
      {
        format: { type: 'string', enum: ['png', 'jpg', 'svg', 'pdf'] },
        fileName: string('ファイル名（フォルダを含めない。拡張子は省略可）'),
        artboardId: string(),
        artboardIds: stringList('PDF のページにするアートボード（この順）。PDF のときだけ', 1),
        sequenceId: string('PDF にする並びの id（ページ順）。PDF のときだけ。artboardId / artboardIds とは一緒に使えない'),
        colorMode: { type: 'string', enum: ['cmyk', 'rgb'], description: 'PDF の色（既定: すべてのページに print があり CMYK のプロファイルが見つかれば cmyk、ほかは rgb）' },
        scale: positiveNumber('PNG / JPG の倍率（既定 1）'),
        width: positiveNumber('PNG / JPG の幅（px）。指定すると scale より優先'),
        transparent: boolean('背景を透明にする（PNG / SVG。既定 false = 白）'),
        folder: string('許可フォルダの絶対パス（省略時は既定のフォルダ）'),
        overwrite: boolean('同名のファイルを上書きする（既定 false）'),
      },
      ['format', 'fileName'],
    ),
    additive,
  ),
  tool(
    'focus_view',
    '画面を合わせる',
    objectSchema({
      artboardIds: stringList('表示を合わせるアートボードの id'),
      nodeIds: stringList('表示を合わせる図形・グループの id'),
    }),
    readOnly,
  ),
  tool('undo', '取り消す', objectSchema({})),
  tool('redo', 'やり直す', objectSchema({})),
];

/** Every tool in registration order: the order `tools/list` shows. */
export const toolDefinitions: ToolDefinition[] = [
  ...documentTools,
  ...placeImageTools,
  ...imageTools,
  ...scriptTools,
  ...printTools,
  ...fontTools,
  ...coreTools,
];

/** The 20 tool names in registration order. */
export const TOOL_NAMES: readonly string[] = toolDefinitions.map((definition) => definition.name);
