import Ajv2020 from 'ajv/dist/2020';
import { describe, expect, it } from 'vitest';
import type { z } from 'zod';
import { commandJsonSchema } from '../document/commandJsonSchema';
import { toolDefinitions } from './toolDefinitions';
import { toolArgumentSchemas, type ToolName } from './toolSchemas';

const ajv = new Ajv2020({ strict: false, allErrors: true });

describe('the registered tools', () => {
  it('lists the 20 tools in order with their titles and annotations', () => {
    expect(toolDefinitions.map((d) => [d.name, d.title, d.annotations ?? null])).toEqual([
      ['list_documents', '文書の一覧', { readOnlyHint: true }],
      ['open_document', '文書を開く', null],
      ['create_document', '文書を新しく作る', null],
      ['import_legacy', '前のバージョンのデータを取り込む', null],
      ['place_image', '画像を配置する', { destructiveHint: false }],
      ['trace_image', '画像をパスにする', { destructiveHint: false }],
      ['remove_background', '画像の背景を消す', { destructiveHint: false }],
      ['run_script', 'スクリプトでまとめて変更する', { destructiveHint: true }],
      ['list_printers', 'プリンターと印刷の状態を見る', { readOnlyHint: true }],
      ['print', '印刷ダイアログを開く', { destructiveHint: false }],
      ['cancel_print_job', '印刷を取り消す', { destructiveHint: true }],
      ['list_fonts', 'フォントの一覧', { readOnlyHint: true }],
      ['outline_text', '文字をアウトライン化する', { destructiveHint: true }],
      ['get_document', '文書を読む', { readOnlyHint: true }],
      ['get_snapshot', '見た目を確認する', { readOnlyHint: true }],
      ['apply_commands', '文書を変更する', { destructiveHint: true }],
      ['export_file', 'ファイルに書き出す', { destructiveHint: false }],
      ['focus_view', '画面を合わせる', { readOnlyHint: true }],
      ['undo', '取り消す', null],
      ['redo', 'やり直す', null],
    ]);
  });

  it('describes the snapshot sizes from their constants', () => {
    const snapshot = toolDefinitions.find((d) => d.name === 'get_snapshot')!;
    expect(snapshot.description.split('\n')[2]).toBe('scale を省略すると長辺 1024px に収まるよう縮小する（最大 2048px）。');
  });

  it('tells the script limits: 5 s by default, 25 s at most', () => {
    const script = toolDefinitions.find((d) => d.name === 'run_script')!;
    expect(script.description.split('\n')[4]).toMatch(/^同期で書くこと（await 不可）。既定 5 秒で止める（timeoutMs で最大 25 秒）。コマンドは 10000 個まで。/);
  });

  it('speaks of this computer, not of another platform, in every description', () => {
    for (const { description } of toolDefinitions) {
      // The background removal's refusal is true here and kept as it is.
      expect(description.replace('背景の除去は macOS でだけ使えます', '')).not.toMatch(/Mac|Windows|⌘|⇧|⌥/);
    }
  });

  it('gives apply_commands the command schema as its items, without "$schema"', () => {
    const schema = toolDefinitions.find((d) => d.name === 'apply_commands')!.inputSchema as { properties: { commands: { items: unknown } } };
    expect(schema.properties.commands.items).toBe(commandJsonSchema);
    expect(JSON.stringify(schema)).not.toContain('$schema');
  });
});

describe.each(toolDefinitions.map((d) => [d.name, d] as const))('the published schema of %s', (name, definition) => {
  const runtime = toolArgumentSchemas[name as ToolName] as z.ZodObject;
  const published = definition.inputSchema as { type: string; properties: Record<string, unknown>; required?: string[]; additionalProperties: boolean };

  it('compiles, is a closed object and has the runtime keys', () => {
    expect(() => ajv.compile(published)).not.toThrow();
    expect(published.type).toBe('object');
    expect(published.additionalProperties).toBe(false);
    expect(Object.keys(published.properties).sort()).toEqual(Object.keys(runtime.shape).sort());
  });

  it('requires exactly the keys the runtime schema requires', () => {
    const required = Object.entries(runtime.shape)
      .filter(([, field]) => !(field as z.ZodType).safeParse(undefined).success)
      .map(([key]) => key);
    expect([...(published.required ?? [])].sort()).toEqual(required.sort());
  });

  it('refuses an unknown key, as the runtime schema does', () => {
    const validate = ajv.compile(published);
    expect(validate({ unknownKey: 1 })).toBe(false);
    expect(runtime.safeParse({ unknownKey: 1 }).success).toBe(false);
  });
});

// Arguments both schemas accept, and some that only the stricter runtime schema refuses.
const accepted: Array<[ToolName, unknown]> = [
  ['create_document', { name: '案', width: 100, height: 50.5, open: false }],
  ['export_file', { format: 'pdf', fileName: 'a', artboardIds: ['x'], colorMode: 'cmyk', transparent: true, overwrite: false }],
  ['trace_image', { imageId: 'i', preset: 'bw', colorPrecision: 8, layerDifference: 1, filterSpeckle: 0, cornerThreshold: 180 }],
  ['print', { sequenceId: 's', copies: 2, options: { PageSize: 'A4' }, pageRanges: '1-2', finish: 'marks', title: 't' }],
  ['run_script', { code: 'return 1', timeoutMs: 30000 }],
  ['apply_commands', { commands: [{ type: 'deleteNodes', ids: ['a'] }] }],
  ['focus_view', { artboardIds: [], nodeIds: ['n'] }],
];
const refusedByBoth: Array<[ToolName, unknown]> = [
  ['create_document', { name: 'a', width: 0, height: 1 }],
  ['trace_image', { imageId: 'i', colorPrecision: 9 }],
  ['trace_image', { imageId: 'i', cornerThreshold: 1.5 }],
  ['run_script', { code: 'x', timeoutMs: 50 }],
  ['print', { copies: 0 }],
  ['print', { options: { PageSize: 4 } }],
  ['get_document', { detail: 'full' }],
  ['outline_text', { ids: [] }],
];

describe('published and runtime schemas agree', () => {
  const publishedOf = (name: ToolName) => ajv.compile(toolDefinitions.find((d) => d.name === name)!.inputSchema);

  it.each(accepted)('both accept %s %j', (name, args) => {
    expect(publishedOf(name)(args)).toBe(true);
    expect(toolArgumentSchemas[name].safeParse(args).success).toBe(true);
  });

  it.each(refusedByBoth)('both refuse %s %j', (name, args) => {
    expect(publishedOf(name)(args)).toBe(false);
    expect(toolArgumentSchemas[name].safeParse(args).success).toBe(false);
  });

  it.each([
    ['open_document', { fileName: '' }],
    ['create_document', { name: '   ', width: 1, height: 1 }],
    ['place_image', { path: '' }],
  ] as Array<[ToolName, unknown]>)('the runtime schema of %s is tighter on %j', (name, args) => {
    expect(publishedOf(name)(args)).toBe(true);
    expect(toolArgumentSchemas[name].safeParse(args).success).toBe(false);
  });
});
