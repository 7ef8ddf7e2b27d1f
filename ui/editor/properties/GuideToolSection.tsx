import { GUIDE_KINDS, GUIDE_LABELS } from '../../document/geometryGuides';
import type { EditorStore } from '../editorStore';
import { useStoreSelector } from '../useStoreSelector';
import { GUIDE_DESCRIPTIONS } from './propertyOptions';

/** The guide tool's section: the kind the tool places. */
export function GuideToolSection({ store }: { store: EditorStore }) {
  const kind = useStoreSelector(store, (state) => state.guideKind);
  return (
    <section className="panel-section">
      <h3 className="panel-title">構図ガイドを置く</h3>
      <div className="button-row wrap">
        {GUIDE_KINDS.map((k) => (
          <button key={k} type="button" className={k === kind ? 'text-button small on' : 'text-button small'} onClick={() => store.setGuideKind(k)}>
            {GUIDE_LABELS[k]}
          </button>
        ))}
      </div>
      <p className="panel-hint">{GUIDE_DESCRIPTIONS[kind]}</p>
      <p className="panel-hint">ページをクリックでそのページに合わせて置く。ドラッグでその範囲に置く（ページをまたいでもよい。Shift で 1 : √2）。</p>
    </section>
  );
}
