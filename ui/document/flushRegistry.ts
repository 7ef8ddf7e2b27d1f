// Every open editor's flush, so that callers that are about to end the program (installing an
// update, closing the window) can save everything first.

/** Saves an editor's pending changes; rejects when the save failed. */
export type FlushOperation = () => Promise<void>;

const flushes = new Set<{ flush: FlushOperation }>();

/** Adds an editor's flush; answers the function that removes it again. */
export function registerFlush(flush: FlushOperation): () => void {
  const entry = { flush };
  flushes.add(entry);
  return () => {
    flushes.delete(entry);
  };
}

function causeText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Starts every registered flush at once; rejects with "保存できませんでした: " and the cause as soon as one fails. */
export async function flushAllEditors(): Promise<void> {
  try {
    await Promise.all([...flushes].map(async (entry) => entry.flush()));
  } catch (e) {
    throw new Error(`保存できませんでした: ${causeText(e)}`);
  }
}
