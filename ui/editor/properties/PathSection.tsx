import type { Id } from '../../document/model';
import { BOOLEAN_OPERATIONS, booleanSelection } from '../menuCommands';
import type { SectionProps } from './sectionProps';

/** Boolean operations on the selected shapes and their conversion into paths. */
export function PathSection({ store, doc, run, onError, selection, shapes }: SectionProps & { selection: readonly Id[]; shapes: readonly Id[] }) {
  const convertible = shapes.some((id) => doc.nodes.get(id)?.type !== 'path');
  return (
    <section className="panel-section">
      <h3 className="panel-title">パス</h3>
      <div className="button-row wrap">
        {BOOLEAN_OPERATIONS.map((entry) => (
          <button
            key={entry.operation}
            type="button"
            className="chip-button"
            title={entry.title}
            disabled={shapes.length < 2}
            onClick={() => {
              const error = booleanSelection(store, entry.operation);
              if (error !== null) onError(error);
            }}
          >
            {entry.label}
          </button>
        ))}
      </div>
      {convertible && (
        <div className="button-row">
          <button type="button" className="text-button small" onClick={() => run([{ type: 'convertToPath', ids: [...selection] }])}>
            パスに変換
          </button>
        </div>
      )}
    </section>
  );
}
