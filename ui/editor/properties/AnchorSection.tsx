import { allAnchorRefs, anchorAt, cornerFrame, setCornerRadius, type AnchorRef } from '../../document/geometryAnchors';
import { shapeToContours } from '../../document/geometryShapes';
import { isShape, type Contour } from '../../document/model';
import { anchorEditCommands } from '../../render/anchorOverlay';
import type { AnchorEditing } from '../editorStore';
import { NumberField } from '../fields';
import type { SectionProps } from './sectionProps';

/** The anchors the corner field acts on: the selected ones, or all when none is, that can be rounded. */
export function roundableCorners(contours: readonly Contour[], selected: readonly AnchorRef[]): AnchorRef[] {
  const refs = selected.length > 0 ? selected : allAnchorRefs(contours);
  return refs.filter((ref) => cornerFrame(contours, ref) !== null);
}

/** The section shown while anchors of a shape are edited: the corner radius of the chosen corners. */
export function AnchorSection({ store, doc, run, editing }: SectionProps & { editing: AnchorEditing }) {
  const node = doc.nodes.get(editing.nodeId);
  if (!node || !isShape(node)) return null;
  const contours = shapeToContours(node);
  const corners = roundableCorners(contours, editing.anchors);
  const count = editing.anchors.length;
  const commit = (r: number) => {
    const present = store.getState().history.present;
    const shape = present.nodes.get(editing.nodeId);
    if (!shape || !isShape(shape)) return;
    const current = shapeToContours(shape);
    run(anchorEditCommands(present, shape.id, setCornerRadius(current, roundableCorners(current, editing.anchors), r)));
  };
  return (
    <section className="panel-section">
      <h3 className="panel-title">{count > 0 ? `アンカー（${count} 個を選択）` : 'アンカー'}</h3>
      {corners.length > 0 && (
        <div className="field-grid">
          <NumberField label="角丸" min={0} value={anchorAt(contours, corners[0])?.cornerRadius ?? 0} onCommit={commit} />
        </div>
      )}
      <p className="panel-hint">ダブルクリックで角 ⇔ 曲線、Delete で削除、Esc で終了</p>
    </section>
  );
}
