// A renderer stand-in for canvas view tests: a plain view transform (zoom and top-left corner),
// the bounds hit test of the gesture tests, and a log of what was asked of it.

import type { Box } from '../../document/geometry';
import type { Document, Point } from '../../document/model';
import type { OverlayState } from '../../render/canvasRenderer';
import type { EditorStore } from '../editorStore';
import { boundsHitRenderer } from '../tools/testToolContext';
import type { ViewRenderer } from './viewRenderer';

/** The fake and its records. */
export interface FakeViewRenderer extends ViewRenderer {
  /** World point at the view's top-left corner. */
  origin: Point;
  zoom: number;
  size: { width: number; height: number };
  renders: { doc: Document; overlay: OverlayState }[];
  calls: string[];
  disposed: boolean;
  /** Makes `render` throw this error. */
  failRender: Error | null;
}

const MIN_ZOOM = 0.02;
const MAX_ZOOM = 64;

/** A fake renderer over the store's displayed document. */
export function fakeViewRenderer(store: EditorStore): FakeViewRenderer {
  const view = { zoom: 1 };
  const hits = boundsHitRenderer(store, view);
  const fake: FakeViewRenderer = {
    origin: { x: 0, y: 0 },
    get zoom() {
      return view.zoom;
    },
    set zoom(z: number) {
      view.zoom = z;
    },
    size: { width: 0, height: 0 },
    renders: [],
    calls: [],
    disposed: false,
    failRender: null,
    hitTest: (point, accept) => hits.hitTest(point, accept),
    hitArtboardLabel: (point) => hits.hitArtboardLabel(point),
    render(doc, overlay) {
      if (fake.failRender) throw fake.failRender;
      fake.renders.push({ doc, overlay });
    },
    worldToView: (x, y) => ({ x: (x - fake.origin.x) * view.zoom, y: (y - fake.origin.y) * view.zoom }),
    viewToWorld: (x, y) => ({ x: x / view.zoom + fake.origin.x, y: y / view.zoom + fake.origin.y }),
    resize(width, height) {
      fake.size = { width, height };
      fake.calls.push(`resize ${width} ${height}`);
    },
    panBy(dx, dy) {
      fake.origin = { x: fake.origin.x - dx / view.zoom, y: fake.origin.y - dy / view.zoom };
      fake.calls.push(`panBy ${dx} ${dy}`);
    },
    zoomAt(factor, x, y) {
      const anchor = fake.viewToWorld(x, y);
      view.zoom = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, view.zoom * factor));
      fake.origin = { x: anchor.x - x / view.zoom, y: anchor.y - y / view.zoom };
      fake.calls.push(`zoomAt ${factor} ${x} ${y}`);
    },
    fitTo(rect: Box, padding = 0.9) {
      fake.calls.push(`fitTo ${rect.x} ${rect.y} ${rect.width} ${rect.height} ${padding}`);
      if (rect.width <= 0 || rect.height <= 0 || fake.size.width <= 0) return;
      view.zoom = padding * Math.min(fake.size.width / rect.width, fake.size.height / rect.height);
      fake.origin = { x: rect.x + rect.width / 2 - fake.size.width / 2 / view.zoom, y: rect.y + rect.height / 2 - fake.size.height / 2 / view.zoom };
    },
    dispose() {
      fake.disposed = true;
    },
  };
  return fake;
}
