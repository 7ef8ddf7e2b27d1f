import { IdMap } from './idMap';

/** True when every number inside `value` is finite (walked without recursion). */
export function allFinite(value: unknown): boolean {
  const stack: unknown[] = [value];
  while (stack.length > 0) {
    const item = stack.pop();
    if (typeof item === 'number') {
      if (!Number.isFinite(item)) return false;
    } else if (item instanceof IdMap) {
      for (const entry of item.values()) stack.push(entry);
    } else if (typeof item === 'object' && item !== null) {
      for (const entry of Object.values(item)) if (typeof entry !== 'string') stack.push(entry);
    }
  }
  return true;
}
