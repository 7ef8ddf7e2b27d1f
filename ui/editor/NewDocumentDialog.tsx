import { useEffect, useRef, useState } from 'react';
import { useOneAtATime } from '../shell/useOneAtATime';
import { NEW_DOCUMENT_PRESETS } from './newDocumentPresets';

/** What the dialog needs: create with a trimmed name and a size (until it settles, "作成" does nothing more), or close. */
export interface NewDocumentDialogProps {
  onCreate(name: string, width: number, height: number): Promise<void> | void;
  onClose(): void;
}

/** Typed text as a number; empty text gives 0. */
function sizeValue(text: string): number {
  return text.trim() === '' ? 0 : Number(text);
}

/** The new-document dialog: name, presets and size. */
export function NewDocumentDialog({ onCreate, onClose }: NewDocumentDialogProps) {
  const [name, setName] = useState('無題');
  // The fields keep what was typed; the size is read from it (empty text gives 0).
  const [widthText, setWidthText] = useState('1920');
  const [heightText, setHeightText] = useState('1080');
  const width = sizeValue(widthText);
  const height = sizeValue(heightText);
  const nameInput = useRef<HTMLInputElement>(null);
  const once = useOneAtATime();
  useEffect(() => nameInput.current?.focus(), []);

  const trimmed = name.trim();
  const canCreate = trimmed !== '' && width >= 1 && height >= 1;

  return (
    <div className="modal-overlay" onClick={onClose}>
      <div className="modal" role="dialog" aria-modal="true" aria-labelledby="new-document-title" onClick={(event) => event.stopPropagation()}>
        <div className="modal-title" id="new-document-title">新しいドキュメント</div>
        <label className="modal-field">
          名前
          <input ref={nameInput} type="text" value={name} onChange={(event) => setName(event.target.value)} />
        </label>
        <div className="preset-grid">
          {NEW_DOCUMENT_PRESETS.map((preset) => (
            <button
              key={preset.label}
              type="button"
              className={preset.width === width && preset.height === height ? 'preset active' : 'preset'}
              onClick={() => {
                setWidthText(String(preset.width));
                setHeightText(String(preset.height));
              }}
            >
              {preset.label}
              <small>{`${preset.width}×${preset.height}`}</small>
            </button>
          ))}
        </div>
        <div className="modal-size">
          <label className="modal-field">
            {'W '}
            <input type="number" min={1} value={widthText} onChange={(event) => setWidthText(event.target.value)} />
          </label>
          <label className="modal-field">
            {'H '}
            <input type="number" min={1} value={heightText} onChange={(event) => setHeightText(event.target.value)} />
          </label>
        </div>
        <div className="modal-actions">
          <button type="button" className="text-button" onClick={onClose}>
            キャンセル
          </button>
          <button type="button" className="primary-button" disabled={!canCreate} onClick={() => once(() => onCreate(trimmed, width, height))}>
            作成
          </button>
        </div>
      </div>
    </div>
  );
}
