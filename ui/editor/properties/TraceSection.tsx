import { useState } from 'react';
import { traceErrorText } from '../../convert/stepErrors';
import { traceImageNode } from '../../convert/traceImageNode';
import { DEFAULT_FILTER_SPECKLE, TRACE_PRESETS, type TracePresetKey } from '../../convert/traceOptions';
import type { ImageNode } from '../../document/model';
import { useOneAtATime } from '../../shell/useOneAtATime';
import { NumberField } from '../fields';
import type { SectionProps } from './sectionProps';
import { useMounted } from './useMounted';

/** The largest noise-removal value, in pixels. */
const MAX_FILTER_SPECKLE = 128;

/** Tracing one image into paths with a preset and a noise-removal size. */
export function TraceSection({ store, onError, node }: SectionProps & { node: ImageNode }) {
  const [preset, setPreset] = useState<TracePresetKey>('few');
  const [speckle, setSpeckle] = useState(DEFAULT_FILTER_SPECKLE);
  const [busy, setBusy] = useState(false);
  const mounted = useMounted();
  const once = useOneAtATime();
  const trace = async () => {
    setBusy(true);
    try {
      await traceImageNode(store, node.id, { ...TRACE_PRESETS[preset].options, filterSpeckle: speckle });
    } catch (error) {
      onError(traceErrorText(error));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };
  return (
    <section className="panel-section">
      <h3 className="panel-title">画像トレース</h3>
      <div className="segmented">
        {(Object.keys(TRACE_PRESETS) as TracePresetKey[]).map((key) => (
          <button key={key} type="button" className={key === preset ? 'active' : undefined} onClick={() => setPreset(key)}>
            {TRACE_PRESETS[key].label}
          </button>
        ))}
      </div>
      <div className="field-grid">
        <NumberField label="ノイズ除去" suffix="px" min={0} value={speckle} onCommit={(v) => setSpeckle(Math.min(MAX_FILTER_SPECKLE, Math.round(v)))} />
      </div>
      <div className="button-row">
        <button type="button" className="text-button small" disabled={busy} onClick={() => once(trace)}>
          {busy ? 'トレース中…' : 'パスにする'}
        </button>
      </div>
      <p className="panel-hint">色ごとのパスにして前面に置き、元の画像は隠して残す。ノイズ除去を大きくすると細かいかけらを無視する</p>
    </section>
  );
}
