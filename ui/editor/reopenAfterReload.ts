// The file of the open editor, kept for the life of the window's page session. The page is only
// ever loaded again in the same window when its process died (the window offers no reload), so a
// file found here at start is the document that was open at that moment: the root reopens it.

/** The web storage key that holds the open editor's file name. */
export const OPEN_FILE_KEY = 'vantrel-open-file';

/** The notice shown when the page was loaded again and the document reopened. */
export const RELOADED_NOTICE = '表示が止まったため、読み込み直しました';

// Web storage can be missing or refuse (a sandboxed page): nothing is remembered then.
function session(): Storage | null {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
}

/** Remembers the file the editor now shows. */
export function rememberOpenFile(fileName: string): void {
  try {
    session()?.setItem(OPEN_FILE_KEY, fileName);
  } catch {
    // A full or refusing storage only costs the reopening after a crash.
  }
}

/** Forgets it (the editor was left). */
export function forgetOpenFile(): void {
  try {
    session()?.removeItem(OPEN_FILE_KEY);
  } catch {
    // As above.
  }
}

/** The file the editor showed before this page was loaded again, or null. */
export function rememberedOpenFile(): string | null {
  try {
    const fileName = session()?.getItem(OPEN_FILE_KEY) ?? null;
    return fileName === '' ? null : fileName;
  } catch {
    return null;
  }
}
