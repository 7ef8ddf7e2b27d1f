import type { Artboard, ArtboardPrint } from '../../document/model';
import { pageSizeMm } from '../../document/geometryPrint';
import { NumberField } from '../fields';
import { DEFAULT_ARTBOARD_PRINT, unitOptions } from './propertyOptions';
import type { SectionProps } from './sectionProps';

const oneDecimal = (mm: number) => String(Math.round(mm * 10) / 10);

/** The size hint of a printable artboard: trim and page in millimetres. */
export function printSizeHint(artboard: Artboard): string {
  const { page, trim } = pageSizeMm(artboard);
  return `仕上がり ${oneDecimal(trim.width)}×${oneDecimal(trim.height)}mm（塗り足し込み ${oneDecimal(page.width)}×${oneDecimal(page.height)}mm）。 赤い線が仕上がり、青い線が安全域（書き出されない）`;
}

/** The print settings of a selected artboard. */
export function PrintSection({ run, artboard }: SectionProps & { artboard: Artboard }) {
  const print = artboard.print;
  const id = artboard.id;
  const setPrint = (change: Partial<ArtboardPrint>) => print && run([{ type: 'updateArtboard', id, print: { ...print, ...change } }]);
  const units = print ? unitOptions(print.mmPerUnit) : [];
  return (
    <section className="panel-section">
      <h3 className="panel-title">印刷</h3>
      <label className="modal-check">
        <input
          type="checkbox"
          checked={print !== undefined}
          onChange={(event) => run([{ type: 'updateArtboard', id, print: event.target.checked ? { ...DEFAULT_ARTBOARD_PRINT } : null }])}
        />
        印刷用（塗り足し込みのページとして扱う）
      </label>
      {print && (
        <>
          <label className="field">
            <span className="field-label">1 単位</span>
            <select
              className="field-input"
              aria-label="1 単位"
              value={String(units.findIndex((unit) => unit.selected))}
              onChange={(event) => {
                const unit = units[Number(event.target.value)];
                if (unit && !unit.selected) setPrint({ mmPerUnit: unit.mmPerUnit });
              }}
            >
              {units.map((unit, index) => (
                <option key={unit.label} value={String(index)}>
                  {unit.label}
                </option>
              ))}
            </select>
          </label>
          <div className="field-grid">
            <NumberField label="塗り足し" suffix="mm" min={0} value={print.bleedMm} onCommit={(bleedMm) => setPrint({ bleedMm })} />
            <NumberField label="安全域" suffix="mm" min={0} value={print.safeMm} onCommit={(safeMm) => setPrint({ safeMm })} />
          </div>
          <p className="panel-hint">{printSizeHint(artboard)}</p>
        </>
      )}
    </section>
  );
}
