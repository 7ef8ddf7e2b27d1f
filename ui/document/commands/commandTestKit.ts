// Helpers for the command tests: apply a batch and read its document or its error.

import { applyCommands } from '../applyCommands';
import type { ErrorInfo } from '../commandError';
import { deterministicEnv, type CommandEnv } from '../commandEnv';
import { childIdsOf } from '../lookup';
import type { Document } from '../model';
import { artboard, group, layer, makeDocument, rect } from '../testFixtures';
import './index';

/** The document after the batch; throws with the error report when the batch fails. */
export function applied(doc: Document, commands: unknown[], env: CommandEnv = deterministicEnv()): Document {
  const result = applyCommands(doc, commands, env);
  if (!result.ok) throw new Error(`batch failed: ${JSON.stringify(result.error)}`);
  return result.doc;
}

/** The ids the batch created; throws when it fails. */
export function createdBy(doc: Document, commands: unknown[], env: CommandEnv = deterministicEnv()): string[] {
  const result = applyCommands(doc, commands, env);
  if (!result.ok) throw new Error(`batch failed: ${JSON.stringify(result.error)}`);
  return result.createdIds;
}

/** The error of a batch of one command, without its index; throws when it succeeds. */
export function refusal(doc: Document, command: unknown, env: CommandEnv = deterministicEnv()): Omit<ErrorInfo, 'commandIndex'> {
  const result = applyCommands(doc, [command], env);
  if (result.ok) throw new Error('batch succeeded');
  const { commandIndex: _index, ...error } = result.error;
  return error;
}

/**
 * Two artboards: "a1" at (0, 0) holding layer "l1" (rect "r1", group "g1" with rects "r2"
 * and "r3") and empty layer "l2"; "a2" at (2000, 0) holding layer "l3" with rect "r4".
 */
export function twoBoards(): Document {
  return makeDocument(
    [artboard('a1', ['l1', 'l2'], { width: 1000, height: 1000 }), artboard('a2', ['l3'], { x: 2000, width: 1000, height: 1000 })],
    [
      layer('l1', 'a1', ['r1', 'g1']),
      layer('l2', 'a1'),
      layer('l3', 'a2', ['r4']),
      rect('r1', 'l1'),
      group('g1', 'l1', ['r2', 'r3']),
      rect('r2', 'g1', { x: 20 }),
      rect('r3', 'g1', { x: 40 }),
      rect('r4', 'l3', { x: 100, y: 100 }),
    ],
  );
}

/** The children of the artboard or container `id`. */
export function childrenOf(doc: Document, id: string): string[] {
  return childIdsOf(doc, id);
}
