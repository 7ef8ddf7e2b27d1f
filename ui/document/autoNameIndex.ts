// The numbers of automatic names ("長方形 12") held by the nodes, by label, kept in step with
// a node map through its changes so that naming one more node does not read every name.

import type { IdMap } from './idMap';
import type { Node } from './model';

const DIGITS = /^[0-9]+$/;

interface LabelNumbers {
  counts: Map<number, number>;
  largest: number | undefined;
}

/** Counts, per label, the numbers N of node names that read exactly label, a space and the digits of N. */
export class AutoNameIndex {
  #nodes: IdMap<Node>;
  readonly #labels = new Map<string, LabelNumbers>();

  constructor(nodes: IdMap<Node>) {
    this.#nodes = nodes;
    for (const node of nodes.values()) this.#count(node.name, 1);
  }

  /** The largest number after `label` among the names in `nodes` (0 when none). */
  largest(nodes: IdMap<Node>, label: string): number {
    if (nodes !== this.#nodes) {
      for (const [id, previous] of nodes.changesSince(this.#nodes)) {
        if (previous) this.#count(previous.name, -1);
        const node = nodes.get(id);
        if (node) this.#count(node.name, 1);
      }
      this.#nodes = nodes;
    }
    const numbers = this.#labels.get(label);
    if (!numbers) return 0;
    if (numbers.largest === undefined) {
      let largest = 0;
      for (const n of numbers.counts.keys()) if (n > largest) largest = n;
      numbers.largest = largest;
    }
    return numbers.largest;
  }

  // The digits after the last space make the number; everything before it is the label, so a
  // name counts under exactly one label.
  #count(name: string, delta: 1 | -1): void {
    const space = name.lastIndexOf(' ');
    if (space < 0) return;
    const digits = name.slice(space + 1);
    if (!DIGITS.test(digits)) return;
    const label = name.slice(0, space);
    const n = Number(digits);
    let numbers = this.#labels.get(label);
    if (!numbers) {
      numbers = { counts: new Map(), largest: 0 };
      this.#labels.set(label, numbers);
    }
    const count = (numbers.counts.get(n) ?? 0) + delta;
    if (count > 0) numbers.counts.set(n, count);
    else numbers.counts.delete(n);
    if (delta > 0) {
      if (numbers.largest !== undefined && n > numbers.largest) numbers.largest = n;
    } else if (count <= 0 && n === numbers.largest) {
      numbers.largest = undefined;
    }
  }
}
