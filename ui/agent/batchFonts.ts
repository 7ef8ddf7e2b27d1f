// The faces a batch needs, as `fontsNeededByCommands` finds them, without checking every command
// of a large batch against the schema twice (here and when it runs): only commands that name a
// text face are checked, and of those only until one is accepted for each face they name. A batch
// of thousands of texts in one face checks one of them.

import type { Document } from '../document/model';
import { fontsNeededByCommands, uniqueFonts, type FontRequest } from '../render/fonts';

type Face = { family?: unknown; weight?: unknown };

const record = (value: unknown): Record<string, unknown> | null =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;

const plain = (value: unknown) => value === undefined || typeof value === 'string' || typeof value === 'number';

// What a command names of a face, before it is checked: undefined when it needs none, null when
// it names one that no key can stand for, else a key equal for commands that need the same faces.
function faceKey(raw: unknown): string | null | undefined {
  const command = record(raw);
  if (command === null) return undefined;
  let face: Face;
  let node: unknown;
  if (command.type === 'createShape') {
    const shape = record(command.shape);
    if (shape === null || shape.type !== 'text') return undefined;
    face = { family: shape.fontFamily, weight: shape.fontWeight };
  } else if (command.type === 'updateNode') {
    const props = record(command.props);
    if (props === null || (props.fontFamily === undefined && props.fontWeight === undefined)) return undefined;
    // A change of one of the two pairs it with the node's present other.
    face = { family: props.fontFamily, weight: props.fontWeight };
    node = command.id;
    if (typeof node !== 'string') return null;
  } else {
    return undefined;
  }
  if (!plain(face.family) || !plain(face.weight)) return null;
  return JSON.stringify([command.type, node ?? null, face.family ?? null, face.weight ?? null]);
}

/** The faces `commands` need, judged against `doc` before they run; the same list as `fontsNeededByCommands`. */
export function fontsNeededByBatch(doc: Document, commands: readonly unknown[]): FontRequest[] {
  const found: FontRequest[] = [];
  const settled = new Set<string>();
  for (const command of commands) {
    const key = faceKey(command);
    if (key === undefined || (key !== null && settled.has(key))) continue;
    const needed = fontsNeededByCommands(doc, [command]);
    if (needed.length === 0) continue;
    if (key !== null) settled.add(key);
    found.push(...needed);
  }
  return uniqueFonts(found);
}
