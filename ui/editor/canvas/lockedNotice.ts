// The notice shown when a click lands on a locked node.

import { ancestorsOf } from '../../document/lookup';
import type { Document, Id } from '../../document/model';

/** The notice for a locked node and the node that holds the lock; null when the node is not locked. */
export function lockedNotice(doc: Document, id: Id): { text: string; lockingId: Id } | null {
  const node = doc.nodes.get(id);
  if (!node) return null;
  const locking = node.locked ? node : ancestorsOf(doc, id).find((ancestor) => ancestor.locked);
  if (!locking) return null;
  const source = locking === node ? '' : `（「${locking.name}」がロック中）`;
  return { text: `「${node.name}」はロックされているので選べません${source}。レイヤーパネルの 🔒 を押すと解除できます`, lockingId: locking.id };
}
