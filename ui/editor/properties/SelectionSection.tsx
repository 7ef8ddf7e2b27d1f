import type { ImageNode, Node } from '../../document/model';
import type { Id } from '../../document/model';
import { shapesInSubtrees } from '../editorStore';
import { NumberField } from '../fields';
import { BackgroundSection } from './BackgroundSection';
import { PathSection } from './PathSection';
import { ALIGN_BUTTONS, ORDER_BUTTONS } from './propertyOptions';
import type { SectionProps } from './sectionProps';
import { selectionBox } from './selectionBox';
import { StyleSection } from './StyleSection';
import { TextSection } from './TextSection';
import { TiltSection } from './TiltSection';
import { TraceSection } from './TraceSection';

function rotatable(node: Node | undefined): boolean {
  if (!node) return false;
  return node.type === 'rect' || node.type === 'ellipse' || (node.type === 'image' && !node.corners);
}

/** The image and the path of a two-node selection of exactly one of each; null otherwise. */
export function imageAndPath(nodes: readonly (Node | undefined)[]): { image: ImageNode; pathId: Id } | null {
  if (nodes.length !== 2) return null;
  const image = nodes.find((node) => node?.type === 'image');
  const path = nodes.find((node) => node?.type === 'path');
  return image?.type === 'image' && path ? { image, pathId: path.id } : null;
}

/** The sections of a node selection: box, alignment, order, the kind's own sections, paths and style. */
export function SelectionSection(props: SectionProps & { selection: readonly Id[] }) {
  const { doc, run, selection } = props;
  const ids = [...selection];
  const nodes = selection.map((id) => doc.nodes.get(id));
  const single = nodes.length === 1 ? nodes[0] : undefined;
  const box = selectionBox(doc, selection);
  const shapes = shapesInSubtrees(doc, selection);
  const keepAspect = nodes.every((node) => node?.type === 'image');
  const pair = imageAndPath(nodes);

  return (
    <>
      <section className="panel-section">
        <h3 className="panel-title">{single ? single.name : `${selection.length} 個を選択`}</h3>
        <div className="field-grid">
          <NumberField label="X" value={box?.x} disabled={!box} onCommit={(x) => box && run([{ type: 'translateNodes', ids, dx: x - box.x, dy: 0 }])} />
          <NumberField label="Y" value={box?.y} disabled={!box} onCommit={(y) => box && run([{ type: 'translateNodes', ids, dx: 0, dy: y - box.y }])} />
          <NumberField label="W" min={1} value={box?.width} disabled={!box} onCommit={(width) => run([{ type: 'resizeNodes', ids, width, keepAspect }])} />
          <NumberField label="H" min={1} value={box?.height} disabled={!box} onCommit={(height) => run([{ type: 'resizeNodes', ids, height, keepAspect }])} />
          {single && rotatable(single) && 'rotation' in single && (
            <NumberField label="回転" suffix="°" value={single.rotation} onCommit={(rotation) => run([{ type: 'updateNode', id: single.id, props: { rotation } }])} />
          )}
          {single?.type === 'image' && (
            <NumberField
              label="不透明度"
              suffix="%"
              min={0}
              value={Math.round(single.opacity * 100)}
              onCommit={(v) => run([{ type: 'updateNode', id: single.id, props: { opacity: Math.min(100, Math.max(0, v)) / 100 } }])}
            />
          )}
          {single?.type === 'rect' && (
            <NumberField label="角丸" min={0} value={single.cornerRadius} onCommit={(cornerRadius) => run([{ type: 'updateNode', id: single.id, props: { cornerRadius } }])} />
          )}
        </div>
        <div className="button-row">
          {ALIGN_BUTTONS.map((button) => (
            <button key={button.mode} type="button" className="icon-button" title={button.title} onClick={() => run([{ type: 'alignNodes', ids, mode: button.mode }])}>
              {button.icon}
            </button>
          ))}
        </div>
        <div className="button-row">
          {ORDER_BUTTONS.map((button) => (
            <button key={button.to} type="button" className="text-button small" title={button.title} onClick={() => run([{ type: 'reorderNodes', ids, to: button.to }])}>
              {button.label}
            </button>
          ))}
        </div>
      </section>
      {single?.type === 'text' && <TextSection key={single.id} {...props} node={single} />}
      {single?.type === 'image' && (
        <>
          <TiltSection key={`tilt:${single.id}`} {...props} node={single} />
          <BackgroundSection />
          <TraceSection key={`trace:${single.id}`} {...props} node={single} />
        </>
      )}
      {pair && (
        <section className="panel-section">
          <h3 className="panel-title">遠近</h3>
          <div className="button-row">
            <button
              type="button"
              className="text-button small"
              onClick={() => run([{ type: 'fitImageToPath', imageId: pair.image.id, pathId: pair.pathId }], { select: [pair.image.id] })}
            >
              画像をパスの形に合わせる
            </button>
          </div>
          <p className="panel-hint">閉じた 4 点の直線のパスに合わせて遠近をつける（パスは消える）</p>
        </section>
      )}
      <PathSection {...props} selection={selection} shapes={shapes} />
      {shapes.length > 0 && <StyleSection {...props} shapes={shapes} />}
    </>
  );
}
