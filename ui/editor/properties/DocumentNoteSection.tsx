import { NoteInput } from '../fields';
import type { SectionProps } from './sectionProps';

/** The document's note, shown when nothing is selected. */
export function DocumentNoteSection({ doc, run }: SectionProps) {
  return (
    <section className="panel-section">
      <h3 className="panel-title">文書のメモ</h3>
      <NoteInput value={doc.note ?? ''} placeholder="今の状況・どの案を採用したかなど" onCommit={(note) => run([{ type: 'setDocumentNote', note }])} />
    </section>
  );
}
