// The artboard review vocabulary shared by the canvas labels and the panels, and the texts of
// an artboard's label and sequence badge.

import type { Artboard, ArtboardStatus } from '../document/model';
import type { SequenceMembership } from '../document/lookup';

/** The review statuses, in menu order. */
export const ARTBOARD_STATUSES: readonly ArtboardStatus[] = ['adopted', 'candidate', 'rejected'];

/** The name of each status. */
export const STATUS_LABELS: Readonly<Record<ArtboardStatus, string>> = {
  adopted: '採用',
  candidate: '候補',
  rejected: '没',
};

/** The mark of each status, shown before an artboard's name. */
export const STATUS_MARKS: Readonly<Record<ArtboardStatus, string>> = {
  adopted: '★',
  candidate: '○',
  rejected: '✕',
};

/** The mark of a reference board. */
export const REFERENCE_MARK = '📦';

/** Label colour of an adopted artboard. */
export const ADOPTED_LABEL_COLOR = '#3E8E2E';
/** Label colour of every other artboard. */
export const LABEL_COLOR = '#888888';

const BADGE_NAME_LIMIT = 10;
const BADGE_LISTED = 2;

/** The status's mark, or "" without a status. */
export function statusMark(status: ArtboardStatus | null | undefined): string {
  return status ? STATUS_MARKS[status] : '';
}

/** The label colour for an artboard's status: green when adopted, grey otherwise. */
export function artboardLabelColor(status: ArtboardStatus | null | undefined): string {
  return status === 'adopted' ? ADOPTED_LABEL_COLOR : LABEL_COLOR;
}

/** The label above an artboard: reference mark, status mark, name and " ✎" when it has a note. */
export function artboardLabel(artboard: Pick<Artboard, 'name' | 'kind' | 'status' | 'note'>): string {
  let label = artboard.kind === 'reference' ? `${REFERENCE_MARK} ` : '';
  if (artboard.status) label += `${statusMark(artboard.status)} `;
  label += artboard.name;
  if (artboard.note) label += ' ✎';
  return label;
}

function badgeName(name: string): string {
  const chars = Array.from(name);
  return chars.length > BADGE_NAME_LIMIT ? `${chars.slice(0, BADGE_NAME_LIMIT).join('')}…` : name;
}

/** The badge of an artboard's sequences: the first two as "name pN", then "+N" for the rest; "" for none. */
export function sequenceBadge(memberships: readonly SequenceMembership[]): string {
  const parts = memberships.slice(0, BADGE_LISTED).map((m) => `${badgeName(m.name)} p${m.page}`);
  if (memberships.length > BADGE_LISTED) parts.push(`+${memberships.length - BADGE_LISTED}`);
  return parts.join(' · ');
}
