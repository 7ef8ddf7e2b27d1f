import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { registerFieldCommit } from '../../document/fieldCommits';
import type { Id, Sequence } from '../../document/model';
import { getOwn } from '../../document/ownMap';
import type { SectionProps } from './sectionProps';
import { itemPageLabels, spreadState, swapItems } from './sequenceItems';

/** What a sequence editor is given besides the section's props. */
export interface SequenceEditorProps extends SectionProps {
  sequence: Sequence;
  onPreviewSequence(id: Id): void;
  onExportSequence(id: Id): void;
}

/** The name field of a sequence: commits a trimmed, changed name on leaving, then shows the stored name. */
function SequenceName({ sequence, run }: Pick<SequenceEditorProps, 'sequence' | 'run'>) {
  // Bumped after every leave so that the input starts again from the stored name.
  const [revision, setRevision] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const unregister = useRef<(() => void) | null>(null);
  // The name last sent, so that a flush and the leave that follows rename once.
  const sent = useRef<string | null>(null);
  useEffect(() => () => unregister.current?.(), []);
  const commit = () => {
    const name = input.current?.value.trim() ?? '';
    if (name === '' || name === sequence.name || name === sent.current) return;
    sent.current = name;
    run([{ type: 'updateSequence', id: sequence.id, name }]);
  };
  return (
    <input
      key={`${revision}:${sequence.name}`}
      ref={input}
      className="name-input sequence-name"
      aria-label="並びの名前"
      defaultValue={sequence.name}
      onFocus={() => {
        sent.current = null;
        unregister.current?.();
        unregister.current = registerFieldCommit(commit);
      }}
      onBlur={() => {
        unregister.current?.();
        unregister.current = null;
        commit();
        setRevision((r) => r + 1);
      }}
      onKeyDown={(event: KeyboardEvent<HTMLInputElement>) => {
        if (event.key === 'Enter') event.currentTarget.blur();
      }}
    />
  );
}

/** One sequence: its name, preview, export and delete, and its pages in order. */
export function SequenceEditor({ store, doc, run, sequence, onPreviewSequence, onExportSequence }: SequenceEditorProps) {
  const id = sequence.id;
  const items = sequence.items;
  const empty = items.length === 0;
  const labels = itemPageLabels(items);
  const move = (index: number, step: -1 | 1) => {
    const next = swapItems(items, index, step);
    if (next) run([{ type: 'updateSequence', id, items: next }]);
  };
  return (
    <div className="sequence-block">
      <div className="sequence-head button-row">
        <SequenceName sequence={sequence} run={run} />
      </div>
      <div className="button-row">
        <button type="button" className="text-button small" title="ページ順に並べて見る（見るだけ）" disabled={empty} onClick={() => onPreviewSequence(id)}>
          プレビュー
        </button>
        <button type="button" className="text-button small" title="この並びを PDF に書き出す" disabled={empty} onClick={() => onExportSequence(id)}>
          書き出す…
        </button>
        <button type="button" className="text-button small danger" title="並びを消す（アートボードは消えない）" onClick={() => run([{ type: 'deleteSequence', id }])}>
          削除
        </button>
      </div>
      {empty ? (
        <p className="panel-hint">ページがありません</p>
      ) : (
        items.map((item, index) => {
          const spread = spreadState(items, index);
          return (
            <div key={`${index}:${item.artboardIds.join('\n')}`} className="sequence-row button-row">
              <span className="sequence-page">{labels[index]}</span>
              <span className="sequence-pages">
                {item.artboardIds.map((artboardId, k) => (
                  <button
                    key={`${k}:${artboardId}`}
                    type="button"
                    className="text-button small sequence-page-name"
                    title="このアートボードを選ぶ"
                    onClick={() => store.selectArtboard(artboardId)}
                  >
                    {getOwn(doc.artboards, artboardId)?.name ?? artboardId}
                  </button>
                ))}
              </span>
              <button type="button" className="text-button small" title="前へ" disabled={index === 0} onClick={() => move(index, -1)}>
                ↑
              </button>
              <button type="button" className="text-button small" title="後ろへ" disabled={index === items.length - 1} onClick={() => move(index, 1)}>
                ↓
              </button>
              <button
                type="button"
                className={spread.on ? 'text-button small on' : 'text-button small'}
                title={spread.on ? '見開きを解く' : '次のページと見開きにする'}
                disabled={!spread.enabled}
                onClick={() => run([{ type: 'setSpread', id, artboardId: item.artboardIds[0], spread: !spread.on }])}
              >
                見開き
              </button>
              <button
                type="button"
                className="text-button small danger"
                title="並びから外す"
                onClick={() => run([{ type: 'removeFromSequence', id, artboardIds: [...item.artboardIds] }])}
              >
                ✕
              </button>
            </div>
          );
        })
      )}
    </div>
  );
}
