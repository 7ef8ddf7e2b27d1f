// The home screen's list of stored documents. Kept free of React so that the first list can be
// asked for while the rest of the interface is still being evaluated.

import type { Document } from '../document/model';
import { parseDocument } from '../document/parseDocument';
import { storageApi, type DocumentEntry } from '../document/storageApi';
import { errorText } from './errorText';
import { thumbnailSource } from './thumbnailSource';

/** One card: a document that was read and parsed, or one that could not be. */
export type HomeCard = { entry: DocumentEntry; doc: Document } | { entry: DocumentEntry; error: string };

/** Reads every listed document concurrently, keeping the listing's order; `beforeReads` runs between listing and reading. */
export async function loadCards(beforeReads?: () => Promise<void>): Promise<HomeCard[]> {
  const entries = await storageApi.list();
  await beforeReads?.();
  return Promise.all(
    entries.map(async (entry): Promise<HomeCard> => {
      try {
        const doc = parseDocument(await storageApi.read(entry.fileName));
        thumbnailSource(doc);
        return { entry, doc };
      } catch (error) {
        return { entry, error: errorText(error) };
      }
    }),
  );
}

let started: Promise<HomeCard[]> | null = null;

// The answers to many reads keep the web view busy enough to hold back its first paint; the
// screen's frame is painted first. A hidden window paints no frames, so a timer stands in.
const PAINT_WAIT_LIMIT_MS = 100;

function afterNextPaint(): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, PAINT_WAIT_LIMIT_MS);
    if (typeof requestAnimationFrame !== 'function') return;
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(timer);
        resolve();
      }, 0),
    );
  });
}

/** Starts loading the list for the first home screen. */
export function startFirstCards(): void {
  if (started) return;
  started = loadCards(afterNextPaint);
  // A failure is reported by the screen that takes the list; until then it is not unhandled.
  started.catch(() => {});
}

/** The list started by `startFirstCards`, handed out once; afterwards a fresh load. */
export function takeCards(): Promise<HomeCard[]> {
  const first = started;
  started = null;
  return first ?? loadCards();
}
