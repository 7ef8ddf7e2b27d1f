import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { registerCommand } from './commandRegistry';
import { getNode } from './lookup';
import type { RectNode } from './model';
import { applyToHistory, canRedo, canUndo, createHistory, HISTORY_LIMIT, redoHistory, undoHistory, type History } from './history';
import { sampleDocument } from './testFixtures';
import { putNodes } from './update';

let restore: () => void;

beforeAll(() => {
  // A stand-in translate that changes nothing for a zero move.
  restore = registerCommand('translateNodes', (doc, command) => {
    const moved = command.ids.map((id) => getNode(doc, id) as RectNode).map((n) => (command.dx === 0 ? n : { ...n, x: n.x + command.dx }));
    return { doc: putNodes(doc, moved), createdIds: [] };
  });
});

afterAll(() => restore());

const move = (dx: number) => [{ type: 'translateNodes', ids: ['r1'], dx, dy: 0 }];
const xOf = (history: History) => (history.present.nodes.get('r1') as RectNode).x;

function step(history: History, dx: number): History {
  const result = applyToHistory(history, move(dx));
  if (!result.ok) throw new Error(result.error.message);
  return result.history;
}

describe('history', () => {
  it('keeps at most 200 earlier documents', () => {
    let history = createHistory(sampleDocument());
    for (let i = 0; i < 250; i++) history = step(history, 1);
    expect(history.past).toHaveLength(HISTORY_LIMIT);
    for (let i = 0; i < 200; i++) history = undoHistory(history);
    expect(xOf(history)).toBe(50);
    expect(canUndo(history)).toBe(false);
    expect(undoHistory(history)).toBe(history);
    history = redoHistory(history);
    expect(xOf(history)).toBe(51);
  });

  it('records no step for a batch that changes nothing and keeps the redo list', () => {
    const undone = undoHistory(step(createHistory(sampleDocument()), 1));
    expect(canRedo(undone)).toBe(true);
    const empty = applyToHistory(undone, []);
    expect(empty.ok && empty.history).toBe(undone);
    const noop = applyToHistory(undone, move(0));
    expect(noop.ok && noop.history).toBe(undone);
  });

  it('empties the redo list on a changing batch', () => {
    const undone = undoHistory(step(createHistory(sampleDocument()), 1));
    const next = step(undone, 2);
    expect(canRedo(next)).toBe(false);
    expect(xOf(next)).toBe(2);
    expect(redoHistory(next)).toBe(next);
  });

  it('answers a failure with the history given', () => {
    const history = step(createHistory(sampleDocument()), 1);
    const result = applyToHistory(history, [{ type: 'translateNodes', ids: ['zz'], dx: 1, dy: 0 }]);
    expect(result.ok).toBe(false);
    expect(result.history).toBe(history);
  });

  it('restores the exact documents on undo and redo', () => {
    const start = createHistory(sampleDocument());
    const changed = step(start, 1);
    expect(undoHistory(changed).present).toBe(start.present);
    expect(redoHistory(undoHistory(changed)).present).toBe(changed.present);
  });
});
