// What a batch of edit commands runs with: an id generator, a text measurer
// and a geometry engine.

import type { Id } from './model';
import { fallbackMeasurer, type TextMeasurer } from './textLayout';

/** Boolean path operations; the boolean-operation module declares its members here. */
export interface GeometryEngine {}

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
