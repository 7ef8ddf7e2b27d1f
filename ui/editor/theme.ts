// The colour theme: kept in web storage, applied as the root element's `data-theme`.

/** The themes, in the order the select shows them. */
export const THEMES = ['dark', 'light', 'system'] as const;

/** One theme value. */
export type Theme = (typeof THEMES)[number];

/** What the select shows for each theme. */
export const THEME_LABELS: Record<Theme, string> = { dark: '暗い', light: '明るい', system: 'OSに合わせる' };

/** The web-storage key of the chosen theme. */
export const THEME_STORAGE_KEY = 'vantrel-theme';

function isTheme(value: unknown): value is Theme {
  return typeof value === 'string' && (THEMES as readonly string[]).includes(value);
}

/** The stored theme; "dark" when missing, unknown or unreadable. */
export function storedTheme(): Theme {
  try {
    const value = globalThis.localStorage?.getItem(THEME_STORAGE_KEY);
    return isTheme(value) ? value : 'dark';
  } catch {
    return 'dark';
  }
}

/** Sets the page's `data-theme` to the theme when it is known, else "dark". */
export function applyTheme(theme: unknown = storedTheme()): void {
  globalThis.document?.documentElement.setAttribute('data-theme', isTheme(theme) ? theme : 'dark');
}

/** Stores (a failing write is ignored) and applies a known theme; other values are ignored. */
export function setTheme(theme: unknown): void {
  if (!isTheme(theme)) return;
  try {
    globalThis.localStorage?.setItem(THEME_STORAGE_KEY, theme);
  } catch {
    // Storage may be full or denied; the theme still applies for this page.
  }
  applyTheme(theme);
}
