// The agent's print requests. An agent never prints by itself: its request opens
// the editor's print dialog, and the dialog reports whether the user printed it.
// The registry lives as long as the interface.

import type { ExportTarget, PrintFinish } from './exportTypes';
import { MAX_PRINT_REQUESTS } from './exportTypes';

/** What the agent asks to print. */
export interface PrintRequestInput {
  target: ExportTarget;
  title: string;
  printer: string;
  copies?: number;
  options?: Record<string, string>;
  pageRanges?: string;
  finish?: PrintFinish;
}

/** An agent's print request with its id ("print-" + n). */
export interface PrintRequest extends PrintRequestInput {
  id: string;
}

/** What became of a request; `jobId` when printed. */
export interface PrintRequestStatus {
  id: string;
  status: 'waiting' | 'printed' | 'cancelled';
  jobId?: string;
}

/** Opens the print dialog for a request; false when it cannot (a dialog is already open). */
export type PrintDialogOpener = (request: PrintRequest) => boolean;

let opener: PrintDialogOpener | null = null;
let counter = 0;
let statuses: PrintRequestStatus[] = [];

/** Registers the editor's print-dialog opener, or removes it (null). */
export function setPrintDialogOpener(next: PrintDialogOpener | null): void {
  opener = next;
}

/**
 * Opens the print dialog for the request and answers its id. Every call takes the next id,
 * refused ones included; throws when no editor can open the dialog.
 */
export function requestPrint(request: PrintRequestInput): string {
  counter += 1;
  const id = `print-${counter}`;
  if (!opener || !opener({ ...request, id })) {
    throw new Error('印刷ダイアログを開けませんでした（エディタが開かれていないか、別のダイアログが開いています）');
  }
  statuses = [{ id, status: 'waiting' as const }, ...statuses].slice(0, MAX_PRINT_REQUESTS);
  return id;
}

/** Records what became of a request; a request no longer listed is ignored. */
export function updatePrintRequest(status: PrintRequestStatus): void {
  if (!statuses.some((s) => s.id === status.id)) return;
  statuses = statuses.map((s) => (s.id === status.id ? { ...status } : s));
}

/** The remembered requests, newest first. */
export function listPrintRequests(): PrintRequestStatus[] {
  return statuses.map((s) => ({ ...s }));
}
