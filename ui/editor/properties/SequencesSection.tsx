import type { Id } from '../../document/model';
import type { SectionProps } from './sectionProps';
import { SequenceEditor } from './SequenceEditor';
import { nextSequenceName } from './sequenceItems';

/** The document's sequences, shown when nothing is selected. */
export function SequencesSection(props: SectionProps & { onPreviewSequence(id: Id): void; onExportSequence(id: Id): void }) {
  const { doc, run } = props;
  const sequences = doc.sequences ?? [];
  return (
    <section className="panel-section">
      <h3 className="panel-title">並び（刷るもの）</h3>
      {sequences.length === 0 && <p className="panel-hint">アートボードを選んで「並びに追加」すると、ページ順の並びができます（★ 採用とは別）</p>}
      {sequences.map((sequence) => (
        <SequenceEditor key={sequence.id} {...props} sequence={sequence} />
      ))}
      <div className="button-row">
        <button type="button" className="text-button small" onClick={() => run([{ type: 'createSequence', name: nextSequenceName(doc) }])}>
          ＋ 並び
        </button>
      </div>
    </section>
  );
}
