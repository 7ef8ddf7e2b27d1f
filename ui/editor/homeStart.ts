// The home list's first step: the core's listing and its kept thumbnails. The page's entry asks
// for the first list as soon as the home screen's frame is painted, while the interface's code is
// still on its way, so this module holds the storage calls alone.

import { storageApi, type DocumentEntry } from '../document/storageApi';

/**
 * One card: a document to show (its thumbnail null while it is still being drawn, "" when it
 * cannot be drawn), or one that could not be read or parsed.
 */
export type HomeCard = { entry: DocumentEntry; name: string; thumbnail: string | null } | { entry: DocumentEntry; error: string };

/** The cards of the current listing, with the kept thumbnails; the others wait to be drawn. */
export async function loadCards(): Promise<HomeCard[]> {
  // The start-up benchmark reads these marks.
  performance.mark('vd-list-asked');
  // A failure to fetch kept thumbnails only means drawing them again.
  const [entries, kept] = await Promise.all([
    storageApi.list().then((entries) => (performance.mark('vd-list-answered'), entries)),
    storageApi.thumbnails().then(
      (kept) => (performance.mark('vd-thumbnails-answered'), kept),
      () => [],
    ),
  ]);
  const thumbnails = new Map((Array.isArray(kept) ? kept : []).map((t) => [t.fileName, t]));
  return entries.map((entry): HomeCard => {
    // A file the core found cannot be opened is shown broken from its answer, never read here.
    if (typeof entry.failure === 'string') return { entry, error: entry.failure };
    const stored = thumbnails.get(entry.fileName);
    const thumbnail = entry.summary && stored && entry.stamp && stored.stamp === entry.stamp ? stored.thumbnail : null;
    return { entry, name: entry.summary?.name ?? entry.fileName, thumbnail };
  });
}

let started: Promise<HomeCard[]> | null = null;
// The started list once it has arrived, while no screen has taken it.
let arrived: HomeCard[] | null = null;

/** Starts loading the list for the first home screen. */
export function startFirstCards(): void {
  if (started) return;
  const loading = loadCards();
  started = loading;
  loading.then(
    (cards) => {
      if (started === loading) arrived = cards;
    },
    // A failure is reported by the screen that takes the list; until then it is not unhandled.
    () => {},
  );
}

/**
 * The started list when it has already arrived (the first screen then shows its grid in its first
 * render), else null. It is still handed out by `takeCards`.
 */
export function arrivedCards(): HomeCard[] | null {
  return arrived;
}

/** The list started by `startFirstCards`, handed out once; afterwards a fresh load. */
export function takeCards(): Promise<HomeCard[]> {
  const first = started;
  started = null;
  arrived = null;
  return first ?? loadCards();
}
