// The operations of the canvas renderer the canvas view and the tool context use, so that both can
// run on a fake renderer in tests.

import type { Box } from '../../document/geometry';
import type { Document, Id, Point } from '../../document/model';
import type { OverlayState } from '../../render/canvasRenderer';
import type { LiveTransform } from '../../render/liveTransform';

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
  /** Brings the scene up to date and draws the overlay. */
  render(doc: Document, overlay: OverlayState, live: LiveTransform | null): void;
  /** World units to view pixels. */
  worldToView(x: number, y: number): Point;
  /** View pixels to world units. */
  viewToWorld(x: number, y: number): Point;
  /** Sets the view size in pixels. */
  resize(width: number, height: number): void;
  /** Moves the view by screen pixels. */
  panBy(dx: number, dy: number): void;
  /** Multiplies the zoom (clamped) keeping the world point under (x, y) fixed. */
  zoomAt(factor: number, x: number, y: number): void;
  /** Fits the world rectangle into the view. */
  fitTo(rect: Box, padding?: number): void;
  /** Removes the scene. */
  dispose(): void;
}
