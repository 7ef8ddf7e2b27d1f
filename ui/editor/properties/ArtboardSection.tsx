import type { Artboard } from '../../document/model';
import { statusMark } from '../../render/artboardStatus';
import { NoteInput, NumberField } from '../fields';
import { ARTBOARD_STATUS_OPTIONS } from './propertyOptions';
import type { SectionProps } from './sectionProps';

/** The section of a selected artboard: size, status, reference flag and note. */
export function ArtboardSection({ run, artboard }: SectionProps & { artboard: Artboard }) {
  const mark = statusMark(artboard.status);
  const id = artboard.id;
  return (
    <section className="panel-section">
      <h3 className="panel-title">{mark === '' ? artboard.name : `${mark} ${artboard.name}`}</h3>
      <div className="field-grid">
        <NumberField label="W" min={1} value={artboard.width} onCommit={(width) => run([{ type: 'updateArtboard', id, width }])} />
        <NumberField label="H" min={1} value={artboard.height} onCommit={(height) => run([{ type: 'updateArtboard', id, height }])} />
      </div>
      <label className="field">
        <span className="field-label">状態</span>
        <select
          className="field-input"
          aria-label="状態"
          value={artboard.status ?? ''}
          onChange={(event) => run([{ type: 'updateArtboard', id, status: event.target.value === '' ? null : event.target.value }])}
        >
          {ARTBOARD_STATUS_OPTIONS.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
      </label>
      <label className="modal-check">
        <input
          type="checkbox"
          checked={artboard.kind === 'reference'}
          onChange={(event) => run([{ type: 'updateArtboard', id, kind: event.target.checked ? 'reference' : null }])}
        />
        素材置き場（書き出さない）
      </label>
      <NoteInput
        value={artboard.note ?? ''}
        placeholder="この案を作った理由・前の案との違いなど"
        onCommit={(note) => run([{ type: 'updateArtboard', id, note }])}
      />
    </section>
  );
}
