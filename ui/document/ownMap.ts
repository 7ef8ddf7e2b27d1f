// Ids are data, not property names: maps are read and written through these
// helpers so that ids such as "__proto__" or "constructor" behave like any other.

/** The value stored under `key` as an own property, or undefined. */
export function getOwn<T>(map: Readonly<Record<string, T>>, key: string): T | undefined {
  return Object.hasOwn(map, key) ? map[key] : undefined;
}

/** True when `key` is an own property of `map`. */
export function hasOwn(map: Readonly<Record<string, unknown>>, key: string): boolean {
  return Object.hasOwn(map, key);
}

/** Stores `value` under `key` as an own property (never through the prototype setter). */
export function setOwn<T>(map: Record<string, T>, key: string, value: T): void {
  if (key === '__proto__') {
    Object.defineProperty(map, key, { value, writable: true, enumerable: true, configurable: true });
  } else {
    map[key] = value;
  }
}
