import { useState } from 'react';
import type { ImageNode } from '../../document/model';
import { NumberField } from '../fields';
import { MAX_TILT_DEGREES } from './propertyOptions';
import type { SectionProps } from './sectionProps';

const clampTilt = (value: number) => Math.min(MAX_TILT_DEGREES, Math.max(-MAX_TILT_DEGREES, value));

/** Tilting one image in perspective, and undoing its distortion. */
export function TiltSection({ run, node }: SectionProps & { node: ImageNode }) {
  const [sideways, setSideways] = useState(20);
  const [upDown, setUpDown] = useState(0);
  return (
    <section className="panel-section">
      <h3 className="panel-title">遠近</h3>
      <div className="field-grid">
        <NumberField label="左右" suffix="°" value={sideways} onCommit={(v) => setSideways(clampTilt(v))} />
        <NumberField label="上下" suffix="°" value={upDown} onCommit={(v) => setUpDown(clampTilt(v))} />
      </div>
      <div className="button-row">
        <button type="button" className="text-button small" onClick={() => run([{ type: 'tiltImage', id: node.id, rotateX: upDown, rotateY: sideways }])}>
          傾ける
        </button>
        <button type="button" className="text-button small" disabled={!node.corners} onClick={() => run([{ type: 'resetDistort', ids: [node.id] }])}>
          元に戻す
        </button>
      </div>
      <p className="panel-hint">左右は正で右が奥、上下は正で上が奥。ダブルクリックで 4 隅を動かせる</p>
    </section>
  );
}
