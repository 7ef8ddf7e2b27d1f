// The home screen's list of stored documents, kept free of React.
//
// A card comes from the core's listing: the name from the document's summary, the thumbnail from
// the core's kept thumbnails. Only documents missing either are read, one at a time in the
// background, and their thumbnails handed back to the core for the next time.

import type { Document } from '../document/model';
import { parseDocument } from '../document/parseDocument';
import { storageApi, type DocumentEntry } from '../document/storageApi';
import { errorText } from './errorText';
import type { HomeCard } from './homeStart';
import { drawThumbnail, type Pause } from './thumbnailSource';


/** A document the page still holds in memory, as it last wrote it to its file. */
export interface HeldDocument {
  fileName: string;
  doc: Document;
  /** The stamp that last write answered; without it the file is read. */
  stamp?: string;
}

/** What `drawMissingCards` is given. */
export interface DrawOptions {
  /** Called with each card once it is drawn or found broken. */
  update(card: HomeCard): void;
  /** False once the list was replaced or the screen left: the work stops. */
  live(): boolean;
  /** A document whose thumbnail may be drawn from memory when its file is the one last written. */
  held?: HeldDocument | null;
  /** Lets other work run between steps; the next task by default. */
  pause?: Pause;
}

// A message lets input, answers and rendering run first without the clamp nested timers get.
const nextTask: Pause = () =>
  new Promise((resolve) => {
    if (typeof MessageChannel !== 'function') {
      setTimeout(resolve, 0);
      return;
    }
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });

// The core keeps a thumbnail only for a file that has not changed for a moment; one just
// written is handed over after that moment.
const SETTLE_MS = 200;

function keep(entry: DocumentEntry, thumbnail: string, delayMs = 0): void {
  const stamp = entry.stamp;
  if (!stamp || thumbnail === '') return;
  const put = () => void storageApi.putThumbnail(entry.fileName, stamp, thumbnail).catch(() => false);
  if (delayMs > 0) setTimeout(put, delayMs);
  else put();
}

/**
 * Draws the cards still without a thumbnail, one at a time and pausing between steps so that input
 * and the agent's calls are answered meanwhile: each document is read, parsed and drawn, the card
 * updated, and the thumbnail handed to the core. A document that cannot be read or parsed gives a
 * broken card.
 */
export async function drawMissingCards(cards: readonly HomeCard[], options: DrawOptions): Promise<void> {
  const pause = options.pause ?? nextTask;
  for (const card of cards) {
    if (!('thumbnail' in card) || card.thumbnail !== null) continue;
    await pause();
    if (!options.live()) return;
    const { entry } = card;
    const held = options.held;
    if (held && held.fileName === entry.fileName && held.stamp !== undefined && entry.stamp === held.stamp) {
      const thumbnail = await drawThumbnail(held.doc, pause);
      if (!options.live()) return;
      options.update({ entry, name: held.doc.name, thumbnail });
      keep(entry, thumbnail, SETTLE_MS);
      continue;
    }
    let doc: Document;
    try {
      // Cut as for editing: the page parses only the text around the pictures, and an agent
      // opening the same document meanwhile shares the read.
      const text = await storageApi.readForDrawing(entry.fileName);
      await pause();
      if (!options.live()) return;
      doc = parseDocument(text);
    } catch (error) {
      if (options.live()) options.update({ entry, error: errorText(error) });
      continue;
    }
    await pause();
    if (!options.live()) return;
    const thumbnail = await drawThumbnail(doc, pause);
    if (!options.live()) return;
    options.update({ entry, name: doc.name, thumbnail });
    keep(entry, thumbnail);
  }
}
