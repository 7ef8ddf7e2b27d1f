// What a tool works with: the active editor's store and the core's services, built anew for
// every request. Tests build their own with fakes.

import type { Box } from '../document/geometry';
import type { Document } from '../document/model';
import type { DocumentsService } from '../document/documentsService';
import type { EditorStore } from '../editor/editorStore';
import type { AgentStore, GrantChange } from './changeGrant';
import type { ImagePayload } from '../editor/imageApi';
import type { ExportItem } from '../export/exportTypes';
import type { PrinterInfo, PrintJob } from '../export/printApi';
import type { PrintRequestInput, PrintRequestStatus } from '../export/printRequests';
import type { BackgroundRemovalResult, TraceOptions, TraceResult } from '../convert';
import type { FontFamilyEntry, FontRequest } from '../render/fonts';
import type { OutlinedGlyph } from '../render/outlineTexts';

/** What a script run answers: the emitted commands, the returned value and the log lines. */
export interface ScriptOutput {
  commands: unknown[];
  result: unknown;
  logs: string[];
}

/** The print operations the print tools use. */
export interface PrintingServices {
  printers(): Promise<PrinterInfo[]>;
  jobs(): Promise<PrintJob[]>;
  cancel(jobId: string): Promise<void>;
  /** Opens the print dialog for the request; answers its id or throws. */
  request(request: PrintRequestInput): string;
  requests(): PrintRequestStatus[];
}

/** Everything a tool may use; built for each request. */
export interface McpToolContext {
  /** The active editor's store when the request arrived, or null without an open document. */
  store: EditorStore | null;
  /** Base64 PNG of SVG text at a scale (`rasterize_png`). */
  rasterize(svg: string, scale: number): Promise<string>;
  /** Writes an item into the default (null) or an allowed folder, once the core grants the call its write; answers the path. */
  exportFile(item: ExportItem, folder: string | null, overwrite: boolean): Promise<string>;
  /** Whether the CMYK profile is there, so a PDF may default to CMYK. */
  cmykProfileFound(): Promise<boolean>;
  printing: PrintingServices;
  documents: DocumentsService;
  /** Shows world bounds in the active editor's view; false when it cannot. */
  focus(bounds: Box): boolean;
  /** Reads an image file inside the readable folders (`image_read_allowed`). */
  readImage(path: string): Promise<ImagePayload>;
  /** The system's font families (`fonts_list`). */
  listFonts(): Promise<FontFamilyEntry[]>;
  /** Loads faces into the web view; answers the notices of the ones that failed. */
  ensureFonts(list: readonly FontRequest[]): Promise<string[]>;
  /** Prepares the warped rasters of the document's distorted images. */
  ensureWarps(doc: Document): Promise<void>;
  traceImage(data: string, options: TraceOptions): Promise<TraceResult>;
  removeBackground(data: string): Promise<BackgroundRemovalResult>;
  outlineText(svg: string): Promise<OutlinedGlyph[]>;
  /** Runs a script in a fresh worker with a time limit in milliseconds. */
  runScript(code: string, doc: Document, timeoutMs: number): Promise<ScriptOutput>;
  /** Asked right before a change is committed: the core lets the call change something, or it throws. */
  grantChange: GrantChange;
}

/** The context of a tool that needs an open document: its store commits only what the core grants. */
export type StoreToolContext = Omit<McpToolContext, 'store'> & { store: AgentStore };
