// What a batch of edit commands runs with: an id generator, a text measurer
// and a geometry engine.

import type { Contour, Id } from './model';
import { fallbackMeasurer, type TextMeasurer } from './textLayout';

/** The region operations of `GeometryEngine.boolean`. */
export type BooleanOperation = 'unite' | 'intersect' | 'subtract' | 'exclude';

/** One separate region of a division and the index of the operand whose style it takes. */
export interface DividedRegion {
  contours: Contour[];
  source: number;
}

/** Boolean operations and division of even-odd filled contour sets (one set per operand). */
export interface GeometryEngine {
  /** The operation folded over the sets from back to front; no contours for an empty result. */
  boolean(operation: BooleanOperation, contourSets: readonly Contour[][]): Contour[];
  /** Every separate piece of the sets' overlaps, split into regions. */
  divide(contourSets: readonly Contour[][]): DividedRegion[];
}

/** The environment of a batch: `newId` (prefix), an optional measurer and geometry engine. */
export interface CommandEnv {
  newId(prefix: string): Id;
  text?: TextMeasurer;
  geometry?: GeometryEngine;
}

const ID_ALPHABET = 'abcdefghijklmnopqrstuvwxyz0123456789';
const ID_LENGTH = 8;

/** Prefix, "_" and 8 characters of [a-z0-9] from a cryptographic random source. */
export function randomId(prefix: string): Id {
  const bytes = new Uint8Array(ID_LENGTH);
  globalThis.crypto.getRandomValues(bytes);
  let suffix = '';
  for (const byte of bytes) suffix += ID_ALPHABET[byte % ID_ALPHABET.length];
  return `${prefix}_${suffix}`;
}

/** Random ids, no measurer, no geometry engine: the default environment. */
export const randomIdEnv: CommandEnv = { newId: randomId };

/** A fresh environment numbering ids per prefix from 1, measuring with `fallbackMeasurer`. */
export function deterministicEnv(): CommandEnv {
  const counters = new Map<string, number>();
  return {
    newId(prefix: string): Id {
      const next = (counters.get(prefix) ?? 0) + 1;
      counters.set(prefix, next);
      return `${prefix}_${next}`;
    },
    text: fallbackMeasurer,
  };
}
