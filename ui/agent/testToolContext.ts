// A tool context of fakes over a real editor store, for the agent tools' tests.

import { applyCommands, createDocumentWithArtboard } from '../document/applyCommands';
import { deterministicEnv } from '../document/commandEnv';
import '../document/commands/index';
import type { DocumentsService } from '../document/documentsService';
import type { Document } from '../document/model';
import { createEditorStore, type EditorStore } from '../editor/editorStore';
import { checkClosing, grantedStore } from './changeGrant';
import type { McpToolContext, StoreToolContext } from './toolContext';

function unexpected(what: string): never {
  throw new Error(`unexpected call: ${what}`);
}

const noDocuments: DocumentsService = {
  list: async () => unexpected('documents.list'),
  open: async () => unexpected('documents.open'),
  create: async () => unexpected('documents.create'),
  importLegacy: async () => unexpected('documents.importLegacy'),
};

/** A document "テスト" with artboard_1 (width × height) holding layer_1, after `commands`. */
export function testDocument(width = 200, height = 100, commands: unknown[] = []): Document {
  const env = deterministicEnv();
  const doc = createDocumentWithArtboard('doc_test', 'テスト', width, height, env);
  const result = applyCommands(doc, commands, env);
  if (!result.ok) throw new Error(result.error.message);
  return result.doc;
}

/** A store over `doc` with deterministic ids. */
export function testStore(doc: Document = testDocument()): EditorStore {
  return createEditorStore(doc, deterministicEnv());
}

/** A context whose services fail unless overridden; the store is given or null. */
export function fakeContext(store: EditorStore | null, overrides: Partial<McpToolContext> = {}): McpToolContext {
  return {
    store,
    rasterize: async () => unexpected('rasterize'),
    exportFile: async () => unexpected('exportFile'),
    cmykProfileFound: async () => true,
    printing: {
      printers: async () => unexpected('printers'),
      jobs: async () => unexpected('jobs'),
      cancel: async () => unexpected('cancel'),
      request: () => unexpected('request'),
      requests: () => [],
    },
    documents: noDocuments,
    focus: () => unexpected('focus'),
    readImage: async () => unexpected('readImage'),
    listFonts: async () => unexpected('listFonts'),
    ensureFonts: async () => [],
    ensureWarps: async () => undefined,
    traceImage: async () => unexpected('traceImage'),
    removeBackground: async () => unexpected('removeBackground'),
    outlineText: async () => unexpected('outlineText'),
    runScript: async () => unexpected('runScript'),
    // Granted, as the core does while the call waits; the window's closing refuses it as the page's own grant does.
    grantChange: async () => checkClosing(),
    ...overrides,
  };
}

/** A context with a store, as the handlers that need a document receive it. */
export function storeContext(store: EditorStore, overrides: Partial<McpToolContext> = {}): StoreToolContext {
  const context = fakeContext(store, overrides);
  return { ...context, store: grantedStore(store, context.grantChange) };
}

/** The JSON value of a result's first text item. */
export function resultValue(result: { content: Array<{ type: string; text?: string }> }): unknown {
  const item = result.content.find((c) => c.type === 'text');
  if (item?.text === undefined) throw new Error('no text item');
  return JSON.parse(item.text);
}
