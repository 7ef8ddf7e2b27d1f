import { BACKGROUND_REMOVAL_UNAVAILABLE } from '../../convert/removeImageBackground';

/** Removing the background of one image: no service for it exists here, so the button says why it is off instead of failing after a click. */
export function BackgroundSection() {
  return (
    <section className="panel-section">
      <h3 className="panel-title">背景</h3>
      <div className="button-row">
        <button type="button" className="text-button small" disabled title={BACKGROUND_REMOVAL_UNAVAILABLE}>
          背景を消す
        </button>
      </div>
      <p className="panel-hint">主役（人・動物・物）だけを残した画像を前面に置き、元の画像は隠して残す</p>
    </section>
  );
}
