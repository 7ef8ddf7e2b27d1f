// The part of the canvas renderer the canvas view and the tool context use, so that both can
// run on a fake renderer in tests.

import type { Box } from '../../document/geometry';
import type { Document, Id, Point } from '../../document/model';
import type { LiveTransform } from '../../render/liveTransform';
import type { AnchorOverlay } from '../../render/anchorOverlay';
import type { Artboard } from '../../document/model';

/** What the canvas draws over the document besides the nodes. */
export interface ViewOverlayState {
  selection: readonly Id[];
  marquee: Box | null;
  showHandles: boolean;
  artboard: Artboard | null;
  edit: AnchorOverlay | null;
  distort: Point[] | null;
  penPoints: Point[] | null;
  isolated: Box | null;
  live: LiveTransform | null;
  selectedGuide: Id | null;
  guidesShown: boolean;
}

/** The hit tests and the zoom, which is all the tool context needs. */
export interface HitRenderer {
  /** The frontmost node under the world point accepted by the predicate. */
  hitTest(point: Point, accept: (id: Id) => boolean): Id | null;
  /** The artboard whose label is under the world point. */
  hitArtboardLabel(point: Point): Id | null;
  /** Screen pixels per world unit. */
  readonly zoom: number;
}

/** The renderer operations the canvas view calls. */
export interface ViewRenderer extends HitRenderer {
  render(doc: Document, overlay: ViewOverlayState, live: LiveTransform | null): void;
  worldToView(x: number, y: number): Point;
  viewToWorld(x: number, y: number): Point;
  resize(width: number, height: number): void;
  panBy(dx: number, dy: number): void;
  zoomAt(factor: number, x: number, y: number): void;
  fitTo(rect: Box, padding?: number): void;
  dispose(): void;
}
