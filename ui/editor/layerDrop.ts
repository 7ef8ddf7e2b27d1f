// Dropping dragged rows of the layers panel: which row and zone lies under the pointer, and the
// move that a drop there makes.

import type { EditCommandInput } from '../document/commandSchema';
import { childIdsOf } from '../document/lookup';
import type { Document, Id } from '../document/model';

/** Where a drop lands relative to its row. */
export type DropPosition = 'above' | 'inside' | 'below';

/** The row under the pointer and the zone of it. */
export interface DropTarget {
  id: Id;
  position: DropPosition;
}

/** The zone of a row at `fraction` of its height from the top: containers split in quarters, other rows in halves. */
export function dropZone(type: string | null, fraction: number): DropPosition {
  if (type === 'layer' || type === 'group') {
    if (fraction < 0.25) return 'above';
    if (fraction >= 0.75) return 'below';
    return 'inside';
  }
  return fraction < 0.5 ? 'above' : 'below';
}

/** The row element (or artboard header) under the point and its zone; null over anything else. */
export function dropTargetAt(x: number, y: number): DropTarget | null {
  const hit = document.elementFromPoint(x, y);
  const row = hit?.closest('[data-row-id]');
  if (!row) return null;
  const id = row.getAttribute('data-row-id');
  if (id === null) return null;
  const box = row.getBoundingClientRect();
  const fraction = box.height > 0 ? (y - box.top) / box.height : 0;
  return { id, position: dropZone(row.getAttribute('data-row-type'), fraction) };
}

// The insertion index beside `target` among the parent's children without the dragged ones.
function indexBeside(doc: Document, parentId: Id, target: Id, dragged: ReadonlySet<Id>, position: DropPosition): number {
  const at = childIdsOf(doc, parentId)
    .filter((id) => !dragged.has(id))
    .indexOf(target);
  return position === 'below' ? at : at + 1;
}

/**
 * The batch that drops the dragged rows on a row: layers move only among layers, other nodes
 * into a layer, into a group ("inside") or beside the target. Null for drops that make no sense.
 */
export function dropCommands(doc: Document, ids: readonly Id[], target: Id, position: DropPosition): EditCommandInput[] | null {
  const targetNode = doc.nodes.get(target);
  if (!targetNode || ids.includes(target)) return null;
  const dragged = new Set(ids);
  const layers = ids.filter((id) => doc.nodes.get(id)?.type === 'layer');
  if (layers.length > 0) {
    if (targetNode.type !== 'layer') return null;
    const index = indexBeside(doc, targetNode.parentId, target, dragged, position);
    return [{ type: 'moveToParent', ids: layers, parentId: targetNode.parentId, index }];
  }
  const nodes = ids.filter((id) => doc.nodes.has(id));
  if (nodes.length === 0) return null;
  if (targetNode.type === 'layer' || (targetNode.type === 'group' && position === 'inside')) {
    return [{ type: 'moveToParent', ids: nodes, parentId: target }];
  }
  const index = indexBeside(doc, targetNode.parentId, target, dragged, position);
  return [{ type: 'moveToParent', ids: nodes, parentId: targetNode.parentId, index }];
}
