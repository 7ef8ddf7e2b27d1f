// The state of one batch of writes (runWriteScope): what it may write in place and the caches
// it keeps up to date, so that each command of a long batch costs about the size of its change.

import type { AutoNameIndex } from './autoNameIndex';
import type { Artboard, Id } from './model';

/** What the current batch owns and remembers; dropped when the batch ends. */
export interface WriteScope {
  /** Maps created by this batch, written in place by later writes. */
  owned: WeakSet<object>;
  /** Artboards written since the last take, each with its record before the first write. */
  artboardWrites: Map<Id, Artboard | undefined>;
  /** The children list this batch made for each parent; inserts into it are made in place. */
  ownedChildren: Map<Id, Id[]>;
  /** Automatic-name numbers of the nodes: absent before the first automatic name, null after it, built for the second. */
  names?: AutoNameIndex | null;
}

let scope: WriteScope | null = null;

/** Runs `fn` with copy-on-write maps shared by all its writes; for the apply pipeline. */
export function runWriteScope<T>(fn: () => T): T {
  const outer = scope;
  scope = { owned: new WeakSet(), artboardWrites: new Map(), ownedChildren: new Map() };
  try {
    return fn();
  } finally {
    scope = outer;
  }
}

/** The batch being written, or null outside one. */
export function currentWriteScope(): WriteScope | null {
  return scope;
}
