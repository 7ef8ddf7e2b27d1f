import type { NodeProps } from '../../document/commandSchema';
import { isShape, type Id } from '../../document/model';
import { ColorField, NumberField } from '../fields';
import { FillEditor } from './FillEditor';
import type { SectionProps } from './sectionProps';

/** The style of the selected shapes: the first one's values shown, every change set on all of them as one step. */
export function StyleSection({ doc, run, shapes }: SectionProps & { shapes: readonly Id[] }) {
  const first = doc.nodes.get(shapes[0]);
  if (!first || !isShape(first)) return null;
  const setAll = (props: NodeProps) => run(shapes.map((id) => ({ type: 'updateNode', id, props })));
  return (
    <section className="panel-section">
      <h3 className="panel-title">スタイル</h3>
      <FillEditor fill={first.fill} onChange={(fill) => setAll({ fill })} />
      <ColorField
        label="線"
        value={first.stroke?.color ?? null}
        onChange={(color) => setAll({ stroke: color === null ? null : { color, width: first.stroke?.width ?? 1 } })}
      />
      <div className="field-grid">
        {first.stroke && (
          <NumberField
            label="線幅"
            min={0.01}
            value={first.stroke.width}
            onCommit={(width) => first.stroke && setAll({ stroke: { color: first.stroke.color, width } })}
          />
        )}
        <NumberField label="不透明度" suffix="%" min={0} value={first.opacity * 100} onCommit={(v) => setAll({ opacity: Math.min(v, 100) / 100 })} />
        <NumberField label="ぼかし" min={0} value={first.blur ?? 0} onCommit={(blur) => setAll({ blur })} />
      </div>
    </section>
  );
}
