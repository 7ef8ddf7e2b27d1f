// How a guide is named and where "ページに合わせる" puts it.

import { GUIDE_LABELS } from '../../document/geometryGuides';
import type { Document, Guide, Id } from '../../document/model';
import { getOwn } from '../../document/ownMap';

/** The guide's kind label, with its 1-based place among the guides of that kind when there are several. */
export function guideTitle(doc: Document, guide: Guide): string {
  const sameKind = (doc.guides ?? []).filter((g) => g.kind === guide.kind);
  const label = GUIDE_LABELS[guide.kind];
  if (sameKind.length <= 1) return label;
  return `${label} ${sameKind.findIndex((g) => g.id === guide.id) + 1}`;
}

/** The artboard a guide fits to: the topmost one holding its centre, else the first; null without artboards. */
export function guideFitArtboard(doc: Document, guide: Guide): Id | null {
  const cx = guide.x + guide.width / 2;
  const cy = guide.y + guide.height / 2;
  const existing = doc.artboardOrder.filter((id) => getOwn(doc.artboards, id) !== undefined);
  for (let i = existing.length - 1; i >= 0; i--) {
    const a = getOwn(doc.artboards, existing[i]);
    if (a && cx >= a.x && cx <= a.x + a.width && cy >= a.y && cy <= a.y + a.height) return existing[i];
  }
  return existing[0] ?? null;
}
