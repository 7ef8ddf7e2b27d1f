import { Fragment } from 'react';
import { isGradient } from '../../document/geometryPaint';
import type { Gradient, GradientStop, Paint } from '../../document/model';
import { ColorField, NumberField } from '../fields';
import { convertFill, fillKindOf } from './fillConversion';
import { FILL_KINDS } from './propertyOptions';

const clampPercent = (value: number) => Math.min(100, Math.max(0, value)) / 100;

/** The first and last stop of a gradient: colour and opacity, and the angle of a linear one. */
export function GradientEditor({ gradient, onChange }: { gradient: Gradient; onChange(gradient: Gradient): void }) {
  const last = gradient.stops.length - 1;
  const radial = gradient.type === 'radial';
  const setStop = (index: number, change: Partial<GradientStop>) =>
    onChange({ ...gradient, stops: gradient.stops.map((stop, i) => (i === index ? { ...stop, ...change } : stop)) });
  const stopFields = (index: number, label: string) => {
    const stop = gradient.stops[index];
    return (
      <Fragment key={index}>
        <ColorField
          label={label}
          value={stop.color}
          onChange={(color) => {
            if (color !== null) setStop(index, { color });
          }}
        />
        <div className="field-grid">
          <NumberField label="不透明度" suffix="%" min={0} value={stop.opacity * 100} onCommit={(v) => setStop(index, { opacity: clampPercent(v) })} />
        </div>
      </Fragment>
    );
  };
  return (
    <>
      {stopFields(0, radial ? '中心' : '始点')}
      {stopFields(last, radial ? '外側' : '終点')}
      {gradient.type === 'linear' && (
        <div className="field-grid">
          <NumberField label="角度" suffix="°" value={gradient.angle} onCommit={(angle) => onChange({ ...gradient, angle })} />
        </div>
      )}
    </>
  );
}

/** The fill of the style section: its kind, and a colour or a gradient. */
export function FillEditor({ fill, onChange }: { fill: Paint | null; onChange(fill: Paint | null): void }) {
  const kind = fillKindOf(fill);
  return (
    <>
      <div className="segmented">
        {FILL_KINDS.map((entry) => (
          <button
            key={entry.kind}
            type="button"
            className={entry.kind === kind ? 'active' : undefined}
            onClick={() => {
              if (entry.kind !== kind) onChange(convertFill(fill, entry.kind));
            }}
          >
            {entry.label}
          </button>
        ))}
      </div>
      {isGradient(fill) ? <GradientEditor gradient={fill} onChange={onChange} /> : <ColorField label="塗り" value={fill} onChange={onChange} />}
    </>
  );
}
