// The print commands of the core and the records they answer.

import { invokeCommand } from '../shell/bridge';
import type { PrintSpec } from './exportTypes';

/** How a job is printed: destination, copies, CUPS options, page ranges and scaling. */
export interface PrintSettings {
  printer: string;
  copies: number;
  /** CUPS option keyword → choice. */
  options?: Record<string, string>;
  /** Pages to print, as "1-2,4"; all pages when absent. */
  pageRanges?: string | null;
  /** Scale each page to the paper (the core's default); false prints at actual size. */
  fitToPage?: boolean;
}

/** One printer option with its choices and default. */
export interface PrinterOption {
  key: string;
  label: string;
  choices: string[];
  default: string | null;
}

/** A printer as `printers_list` answers it. */
export interface PrinterInfo {
  name: string;
  isDefault: boolean;
  state: 'idle' | 'printing' | 'stopped';
  acceptingJobs: boolean;
  stateReasons: string[];
  options: PrinterOption[];
}

/** A job of the print spooler, unfinished ("waiting") or finished ("completed"). */
export interface PrintJob {
  id: string;
  submitted: string;
  status: 'waiting' | 'completed';
}

/** The print commands; each rejects with the core's error text. */
export const printApi = {
  /** Renders the job and hands it to the spooler; answers the job id. */
  submit(spec: PrintSpec, settings: PrintSettings): Promise<string> {
    return invokeCommand<string>('print_submit', { spec: spec.pdf, title: spec.title, settings });
  },
  /** The printers with their options. */
  printers(): Promise<PrinterInfo[]> {
    return invokeCommand<PrinterInfo[]>('printers_list');
  },
  /** The unfinished jobs and the last few finished ones. */
  jobs(): Promise<PrintJob[]> {
    return invokeCommand<PrintJob[]>('print_jobs');
  },
  /** Cancels an unfinished job. */
  async cancel(jobId: string): Promise<void> {
    await invokeCommand('print_cancel', { jobId });
  },
};
