// The contract between the canvas view and the pointer tools. Tools see pointer events in world
// coordinates and reach the canvas only through the tool context, so gestures can be driven by
// a fake context in tests.

import type { Box } from '../../document/geometry';
import type { Id, Point } from '../../document/model';
import type { LiveTransform } from '../../render/liveTransform';
import type { EditorStore } from '../editorStore';

/** One pointer event as a tool sees it: the world position and the modifier keys. */
export interface Pointer {
  world: Point;
  shift: boolean;
  alt: boolean;
}

/** A pointer tool: a gesture in progress lives inside it and `cancel` drops it without a trace. */
export interface PointerTool {
  /** The primary button went down. */
  down(p: Pointer): void;
  /** The pointer moved with the primary button held. */
  move(p: Pointer): void;
  /** The primary button came up. */
  up(p: Pointer): void;
  /** The pointer moved with no button held. */
  hover?(p: Pointer): void;
  /** A double-click with the primary button. */
  doubleClick?(p: Pointer): void;
  /** A key offered by the editor; true when the tool used it. */
  keyDown?(key: string): boolean;
  /** Drops the gesture in progress. */
  cancel(): void;
}

/** What the canvas view lends a tool: the store, the zoom, hit tests and canvas-only gesture state. */
export interface ToolContext {
  /** The editor store. */
  readonly store: EditorStore;
  /** Screen pixels per world unit. */
  zoom(): number;
  /** The selection target of the frontmost selectable node under the point. */
  hitNode(point: Point): Id | null;
  /** The frontmost unlocked, selectable rect, ellipse or path under the point. */
  hitShape(point: Point): Id | null;
  /** The frontmost unlocked, selectable text under the point. */
  hitText(point: Point): Id | null;
  /** The frontmost unlocked, selectable image under the point. */
  hitImage(point: Point): Id | null;
  /** The node a click on `id` selects under the current isolation. */
  selectableTarget(id: Id): Id | null;
  /** The top-left corner of the node's artboard. */
  artboardOrigin(id: Id): Point;
  /** The frontmost non-layer node under the point that is locked, itself or through an ancestor. */
  hitLocked(point: Point): Id | null;
  /** Tells the user why a locked node cannot be selected and reveals the lock. */
  notifyLocked(id: Id): void;
  /** The artboard whose label is under the point. */
  hitArtboardLabel(point: Point): Id | null;
  /** Shows or hides the marquee rectangle. */
  setMarquee(rect: Box | null): void;
  /** Shows or ends a live transform. */
  setLiveTransform(live: LiveTransform | null): void;
  /** Shows or hides the pen tool's points. */
  setPenPoints(points: Point[] | null): void;
}

/** A handler nested in the select tool; true from an event it took. */
export interface SubHandler {
  /** Press; true when taken. */
  down(p: Pointer): boolean;
  /** Move with the button held; true while the handler owns the gesture. */
  move(p: Pointer): boolean;
  /** Release; true when the handler owned the gesture. */
  up(p: Pointer): boolean;
  /** Double-click; true when taken. */
  doubleClick(p: Pointer): boolean;
  /** Key; true when consumed. */
  keyDown(key: string): boolean;
  /** Drops the gesture in progress. */
  cancel(): void;
}

/** A press becomes a drag after this many screen pixels (moves, anchor editor, guides, text boxes). */
export const DRAG_THRESHOLD_PX = 3;
/** A corner distortion counts as moved from this many screen pixels. */
export const DISTORT_MOVE_PX = 1;
/** Reach of a distortion corner on each axis, in screen pixels. */
export const DISTORT_CORNER_PX = 8;
/** Pen: a point this close to the first one closes the path, this close to the last adds nothing. */
export const PEN_SNAP_PX = 6;
/** Pen: a drag this long pulls handles. */
export const PEN_HANDLE_PX = 3;
/** Add-anchor: the outline must lie within this many screen pixels. */
export const ADD_ANCHOR_REACH_PX = 6;
/** Guides are grabbed within this many screen pixels of their frame outline. */
export const GUIDE_GRAB_PX = 5;
/** Rotation snaps to multiples of this many degrees with Shift. */
export const ROTATION_SNAP_DEGREES = 15;
