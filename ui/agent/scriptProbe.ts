import { parseDocument } from '../document/parseDocument';
import { runScriptInWorker } from './runScriptInWorker';
import { ScriptError } from './scriptError';

/** What the probe answers for one run: the output, or the failure's message and lines. */
export type ProbeRun = { ok: true; commandCount: number; result: unknown; logs: string[] } | { ok: false; message: string; logs: string[] };

// Browser tests run scripts in the real worker bundle through this; it joins the bridge probe,
// which exists only when the page runs against the test harness.
export function installScriptProbe(): void {
  const probe = (globalThis as unknown as { __vdTest?: Record<string, unknown> }).__vdTest;
  if (!probe) return;
  probe.runScript = async (code: string, documentText: string, timeoutMs: number): Promise<ProbeRun> => {
    try {
      const output = await runScriptInWorker(code, parseDocument(documentText), timeoutMs);
      return { ok: true, commandCount: output.commands.length, result: output.result, logs: output.logs };
    } catch (error) {
      return { ok: false, message: error instanceof Error ? error.message : String(error), logs: error instanceof ScriptError ? error.logs : [] };
    }
  };
}
