import { GUIDE_KINDS, GUIDE_LABELS } from '../../document/geometryGuides';
import type { Guide } from '../../document/model';
import { guideFitArtboard, guideTitle } from './guideText';
import { GUIDE_DESCRIPTIONS, SPIRAL_EYE_BUTTONS } from './propertyOptions';
import type { SectionProps } from './sectionProps';

/** The hint under a guide's buttons. */
export function guideHint(guide: Guide): string {
  if (guide.locked) return '固定中はキャンバスでつかめません。書き出しには出ません。';
  const spiral = guide.kind === 'spiral' || guide.kind === 'silverSpiral';
  return `枠線をドラッグで移動、ハンドルで大きさを変える（${spiral ? '渦は比率を保つ' : 'Shift で比率を保つ'}）。書き出しには出ません。`;
}

/** The section of a selected guide: its kind, the spiral's eye, fitting, locking and deleting. */
export function GuideSection({ doc, run, guide }: SectionProps & { guide: Guide }) {
  const spiral = guide.kind === 'spiral' || guide.kind === 'silverSpiral';
  const fitTo = guideFitArtboard(doc, guide);
  return (
    <section className="panel-section">
      <h3 className="panel-title">{guideTitle(doc, guide)}</h3>
      <div className="button-row wrap">
        {GUIDE_KINDS.map((kind) => (
          <button
            key={kind}
            type="button"
            className={kind === guide.kind ? 'text-button small on' : 'text-button small'}
            disabled={guide.locked}
            onClick={() => run([{ type: 'updateGuide', id: guide.id, kind }])}
          >
            {GUIDE_LABELS[kind]}
          </button>
        ))}
      </div>
      <p className="panel-hint">{GUIDE_DESCRIPTIONS[guide.kind]}</p>
      {spiral && (
        <div className="guide-corner-row">
          <span className="field-label">渦の目</span>
          <div className="corner-buttons">
            {SPIRAL_EYE_BUTTONS.map((button) => (
              <button
                key={button.corner}
                type="button"
                title={button.title}
                className={button.corner === guide.corner ? 'on' : undefined}
                disabled={guide.locked}
                onClick={() => run([{ type: 'updateGuide', id: guide.id, corner: button.corner }])}
              >
                {button.icon}
              </button>
            ))}
          </div>
        </div>
      )}
      <div className="button-row wrap">
        {fitTo !== null && (
          <button
            type="button"
            className="text-button small"
            title="中心が乗っているページの仕上がりに合わせる"
            disabled={guide.locked}
            onClick={() => run([{ type: 'updateGuide', id: guide.id, artboardId: fitTo }])}
          >
            ページに合わせる
          </button>
        )}
        <button type="button" className="text-button small" onClick={() => run([{ type: 'updateGuide', id: guide.id, locked: !guide.locked }])}>
          {guide.locked ? '固定を解除' : '固定'}
        </button>
        <button type="button" className="text-button small danger" onClick={() => run([{ type: 'deleteGuides', ids: [guide.id] }])}>
          削除
        </button>
      </div>
      <p className="panel-hint">{guideHint(guide)}</p>
    </section>
  );
}
