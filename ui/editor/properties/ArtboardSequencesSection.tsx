import { sequenceMemberships } from '../../document/lookup';
import type { Artboard } from '../../document/model';
import type { SectionProps } from './sectionProps';
import { nextSequenceName } from './sequenceItems';

const NEW_SEQUENCE = 'new';

/** The sequences a selected artboard is in, and adding it to another or a new one. */
export function ArtboardSequencesSection({ doc, run, artboard }: SectionProps & { artboard: Artboard }) {
  if (artboard.kind === 'reference') {
    return (
      <section className="panel-section">
        <h3 className="panel-title">並び</h3>
        <p className="panel-hint">素材置き場は並びに入れられません</p>
      </section>
    );
  }
  const id = artboard.id;
  const memberships = sequenceMemberships(doc).get(id) ?? [];
  const others = (doc.sequences ?? []).filter((sequence) => !memberships.some((m) => m.sequenceId === sequence.id));
  const choose = (value: string) => {
    if (value === NEW_SEQUENCE) {
      run([{ type: 'createSequence', name: nextSequenceName(doc), items: [{ artboardIds: [id] }] }]);
      return;
    }
    const sequence = others[Number(value)];
    if (sequence) run([{ type: 'addToSequence', id: sequence.id, artboardIds: [id] }]);
  };
  return (
    <section className="panel-section">
      <h3 className="panel-title">並び</h3>
      {memberships.map((membership, index) => (
        <div key={`${membership.sequenceId}:${index}`} className="sequence-member button-row">
          <span className="sequence-badge">{`${membership.name} p${membership.page}`}</span>
          <button
            type="button"
            className="text-button small"
            title="この並びから外す"
            onClick={() => run([{ type: 'removeFromSequence', id: membership.sequenceId, artboardIds: [id] }])}
          >
            外す
          </button>
        </div>
      ))}
      <select className="modal-select" aria-label="並びに追加" value="" onChange={(event) => choose(event.target.value)}>
        <option value="">並びに追加…</option>
        {others.map((sequence, index) => (
          <option key={sequence.id} value={String(index)}>{`${sequence.name}（最後に）`}</option>
        ))}
        <option value={NEW_SEQUENCE}>新しい並びを作って追加</option>
      </select>
    </section>
  );
}
