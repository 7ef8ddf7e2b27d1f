// The tool context the canvas view lends its tools: hit tests through the renderer, filtered by
// the store's present document and isolation, and the canvas-only gesture state.

import type { Box } from '../../document/geometry';
import { isLocked } from '../../document/lookup';
import type { Id, Point } from '../../document/model';
import type { LiveTransform } from '../../render/liveTransform';
import { artboardOriginOf } from '../../render/anchorOverlay';
import { selectionTarget, type EditorStore } from '../editorStore';
import type { ToolContext } from '../tools/toolTypes';
import { lockedNotice } from './lockedNotice';
import type { HitRenderer } from './viewRenderer';

/** Where the context puts canvas-only gesture state and the locked-node notice. */
export interface GestureSink {
  setMarquee(rect: Box | null): void;
  setLiveTransform(live: LiveTransform | null): void;
  setPenPoints(points: Point[] | null): void;
  notice(text: string): void;
}

type LeafKind = 'shape' | 'text' | 'image';

function kindOf(type: string): LeafKind | null {
  if (type === 'rect' || type === 'ellipse' || type === 'path') return 'shape';
  if (type === 'text' || type === 'image') return type;
  return null;
}

/** The tool context over `renderer` and `store`. */
export function createCanvasToolContext(store: EditorStore, renderer: HitRenderer, sink: GestureSink): ToolContext {
  const present = () => store.getState().history.present;
  const target = (id: Id) => selectionTarget(present(), id, store.getState().isolated);

  const hitLeaf = (point: Point, kind: LeafKind) =>
    renderer.hitTest(point, (id) => {
      const doc = present();
      const node = doc.nodes.get(id);
      return node !== undefined && kindOf(node.type) === kind && !isLocked(doc, id) && target(id) !== null;
    });

  return {
    store,
    zoom: () => renderer.zoom,
    hitNode(point) {
      const id = renderer.hitTest(point, (candidate) => target(candidate) !== null);
      return id === null ? null : target(id);
    },
    hitShape: (point) => hitLeaf(point, 'shape'),
    hitText: (point) => hitLeaf(point, 'text'),
    hitImage: (point) => hitLeaf(point, 'image'),
    selectableTarget: target,
    artboardOrigin: (id) => artboardOriginOf(present(), id),
    hitLocked(point) {
      return renderer.hitTest(point, (id) => {
        const doc = present();
        const node = doc.nodes.get(id);
        return node !== undefined && node.type !== 'layer' && isLocked(doc, id);
      });
    },
    notifyLocked(id) {
      const notice = lockedNotice(present(), id);
      if (!notice) return;
      sink.notice(notice.text);
      store.reveal(notice.lockingId);
    },
    hitArtboardLabel: (point) => renderer.hitArtboardLabel(point),
    setMarquee: (rect) => sink.setMarquee(rect),
    setLiveTransform: (live) => sink.setLiveTransform(live),
    setPenPoints: (points) => sink.setPenPoints(points),
  };
}
