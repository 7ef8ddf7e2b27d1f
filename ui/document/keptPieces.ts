// Saves that name the pictures the core already holds. A photo document is tens of megabytes of
// base64, and sending all of it across the bridge on every save is most of the save's time; the
// core keeps each long picture text under its SHA-256 (from the read that opened the document,
// or from an earlier save), so a save sends the document's own text and the pictures' keys.

import type { Asset } from './model';
import { KEPT_TEXT_MISSING, type TextPiece } from './storageApi';

/** Picture texts at least this long are named rather than sent (the core keeps no shorter ones from a read). */
export const KEPT_TEXT_MIN = 1 << 16;

// Text JSON writes as it is between quotes: printable ASCII but the quote and the backslash.
const PLAIN = /^[\x20\x21\x23-\x5b\x5d-\x7e]*$/;

const keys = new WeakMap<Asset, string | null>();
const running = new WeakMap<Asset, Promise<string | null>>();

async function sha256Hex(text: string): Promise<string | null> {
  const subtle = globalThis.crypto?.subtle;
  if (subtle === undefined) return null;
  const digest = new Uint8Array(await subtle.digest('SHA-256', new TextEncoder().encode(text)));
  let hex = '';
  for (const byte of digest) hex += byte.toString(16).padStart(2, '0');
  return hex;
}

/** The key of `asset`'s data if it is worked out already: null when the data is written as it is. */
export function knownDataKey(asset: Asset): string | null | undefined {
  return keys.get(asset);
}

/** Works out the key of `asset`'s data, once per asset value (assets are never changed in place). */
export function dataKey(asset: Asset): Promise<string | null> {
  const known = keys.get(asset);
  if (known !== undefined) return Promise.resolve(known);
  let work = running.get(asset);
  if (work === undefined) {
    const data = asset.data;
    const key = data.length >= KEPT_TEXT_MIN && PLAIN.test(data) ? sha256Hex(data) : Promise.resolve(null);
    work = key
      .catch(() => null)
      .then((value) => {
        keys.set(asset, value);
        running.delete(asset);
        return value;
      });
    running.set(asset, work);
  }
  return work;
}

/** A document's text in pieces, with the text behind each key it names (or what makes it). */
export interface DocumentPieces {
  pieces: TextPiece[];
  texts: Map<string, string | (() => string)>;
}

function textOf(doc: DocumentPieces, key: string): string | undefined {
  const text = doc.texts.get(key);
  return typeof text === 'function' ? text() : text;
}

/** The whole text the pieces stand for. */
export function joinPieces(doc: DocumentPieces): string {
  return doc.pieces.map((piece) => (typeof piece === 'string' ? piece : textOf(doc, piece.kept)!)).join('');
}

/** The storage commands a write in pieces uses. */
export interface PieceStorage {
  write(fileName: string, content: string): Promise<string | null>;
  writePieces(fileName: string, pieces: TextPiece[]): Promise<string | null>;
  keepText(text: string): Promise<string>;
}

function missingKeys(error: unknown): string[] | null {
  const text = typeof error === 'string' ? error : error instanceof Error ? error.message : null;
  return text !== null && text.startsWith(KEPT_TEXT_MISSING) ? text.slice(KEPT_TEXT_MISSING.length).split(',') : null;
}

/**
 * Writes `doc` to `fileName`: texts the core does not keep (a new picture, or one it let go) are
 * sent once and the write is tried again; if one is still missing, the whole text is written.
 */
export async function writeInPieces(storage: PieceStorage, fileName: string, doc: DocumentPieces): Promise<string | null> {
  if (doc.texts.size === 0) return storage.write(fileName, joinPieces(doc));
  for (let attempt = 0; attempt < 2; attempt++) {
    try {
      return await storage.writePieces(fileName, doc.pieces);
    } catch (error) {
      const missing = missingKeys(error);
      if (missing === null) throw error;
      if (attempt === 0) {
        await Promise.all(
          missing.map(async (key) => {
            const text = textOf(doc, key);
            if (text !== undefined) await storage.keepText(text);
          }),
        );
      }
    }
  }
  return storage.write(fileName, joinPieces(doc));
}
