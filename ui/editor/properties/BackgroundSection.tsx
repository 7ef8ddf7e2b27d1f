import { useState } from 'react';
import { removeImageBackground } from '../../convert/removeImageBackground';
import { backgroundErrorText } from '../../convert/stepErrors';
import type { ImageNode } from '../../document/model';
import { useOneAtATime } from '../../shell/useOneAtATime';
import type { SectionProps } from './sectionProps';
import { useMounted } from './useMounted';

/** Removing the background of one image. */
export function BackgroundSection({ store, onError, node }: SectionProps & { node: ImageNode }) {
  const [busy, setBusy] = useState(false);
  const mounted = useMounted();
  const once = useOneAtATime();
  const remove = async () => {
    setBusy(true);
    try {
      const outcome = await removeImageBackground(store, node.id);
      if (outcome.warning !== undefined) onError(outcome.warning);
    } catch (error) {
      onError(backgroundErrorText(error));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };
  return (
    <section className="panel-section">
      <h3 className="panel-title">背景</h3>
      <div className="button-row">
        <button type="button" className="text-button small" disabled={busy} onClick={() => once(remove)}>
          {busy ? '処理中…' : '背景を消す'}
        </button>
      </div>
      <p className="panel-hint">主役（人・動物・物）だけを残した画像を前面に置き、元の画像は隠して残す</p>
    </section>
  );
}
