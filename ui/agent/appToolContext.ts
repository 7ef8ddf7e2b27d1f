// The tool context of the running application: the active editor and the core's commands.

import { removeBackground, traceApi } from '../convert';
import { getActiveEditor, getActiveStore, openDocumentForAgent } from '../document/activeEditor';
import { storageApi } from '../document/storageApi';
import { prewarpImages } from '../document/warpedImageCache';
import { imageApi } from '../editor/imageApi';
import { exportApi } from '../export/exportApi';
import { printApi } from '../export/printApi';
import { listPrintRequests, requestPrint } from '../export/printRequests';
import { ensureFonts, type FontFamilyEntry } from '../render/fonts';
import { invokeCommand } from '../shell/bridge';
import type { GrantChange } from './changeGrant';
import { grantedDocuments } from './grantedDocuments';
import { fontListOnce } from './fontTools';
import { runScriptInWorker } from './runScriptInWorker';
import type { McpToolContext } from './toolContext';

const listFonts = fontListOnce(() => invokeCommand<FontFamilyEntry[]>('fonts_list'));

/**
 * The context of call `callId`, whose changes wait for `grantChange`; the active store is read now,
 * so a document opened since the last call is seen.
 */
export function createAppToolContext(grantChange: GrantChange, callId: number): McpToolContext {
  return {
    store: getActiveStore(),
    rasterize: (svg, scale) => invokeCommand<string>('rasterize_png', { svg, scale }),
    // The core grants the call its write once the file is worked out.
    exportFile: (item, folder, overwrite) => exportApi.toAllowed(item, folder, overwrite, callId),
    cmykProfileFound: async () => (await exportApi.cmykProfileProblem()) === null,
    printing: {
      printers: () => printApi.printers(),
      jobs: () => printApi.jobs(),
      cancel: (jobId) => printApi.cancel(jobId),
      request: requestPrint,
      requests: listPrintRequests,
    },
    documents: grantedDocuments(
      {
        storage: storageApi,
        openDocument: openDocumentForAgent,
        // A failed save is left to the switch, which reports it and keeps the open editor.
        saveOpenEditor: async () => getActiveEditor()?.flush().catch(() => undefined),
      },
      grantChange,
    ),
    focus: (bounds) => getActiveEditor()?.focus(bounds) ?? false,
    readImage: (path) => imageApi.readAllowed(path),
    listFonts,
    ensureFonts,
    ensureWarps: prewarpImages,
    traceImage: (data, options) => traceApi.trace(data, options),
    removeBackground,
    // Its module brings the path engine, loaded on the first outline only.
    outlineText: async (svg) => (await import('../render/outlineTexts')).outlineText(svg),
    runScript: (code, doc, timeoutMs) => runScriptInWorker(code, doc, timeoutMs),
    grantChange,
  };
}
