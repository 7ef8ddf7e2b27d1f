// What the canvas draws for a store state: the displayed document with the text under editing
// hidden (the overlay box shows it), and the overlay marks the state calls for.

import type { Box } from '../../document/geometry';
import { imageCorners } from '../../document/imageCorners';
import type { Document, Id, Point } from '../../document/model';
import { getOwn } from '../../document/ownMap';
import { anchorOverlay, artboardOriginOf } from '../../render/anchorOverlay';
import type { LiveTransform } from '../../render/liveTransform';
import type { OverlayState } from '../../render/canvasRenderer';
import { displayedDocument, type EditorState } from '../editorStore';
import { worldBoundsOrNull } from '../selectionRules';

/** The canvas-only gesture state the view keeps. */
export interface GestureState {
  marquee: Box | null;
  live: LiveTransform | null;
  penPoints: Point[] | null;
}

/** A shallow copy of the document in which the node is invisible; the document itself when there is no such node. */
export function hideEditedText(doc: Document, id: Id): Document {
  const node = doc.nodes.get(id);
  if (!node || !node.visible) return doc;
  return { ...doc, nodes: doc.nodes.set(id, { ...node, visible: false }) };
}

/** The world corners of the image under distortion (its corners plus its artboard's origin); null when it is no image. */
export function distortCornersInWorld(doc: Document, id: Id): Point[] | null {
  const node = doc.nodes.get(id);
  if (!node || node.type !== 'image') return null;
  const origin = artboardOriginOf(doc, id);
  return imageCorners(node).map((c) => ({ x: c.x + origin.x, y: c.y + origin.y }));
}

/** The document and overlay to draw for `state` at `zoom`. */
export function canvasScene(state: EditorState, gesture: GestureState, zoom: number): { doc: Document; overlay: OverlayState } {
  const displayed = displayedDocument(state);
  const selecting = state.tool === 'select';
  const textEditing = state.textEditing;
  const doc = textEditing?.kind === 'edit' ? hideEditedText(displayed, textEditing.nodeId) : displayed;
  const overlay: OverlayState = {
    selection: state.selection,
    marquee: gesture.marquee,
    showHandles: selecting && state.editing === null && state.distorting === null,
    artboard: selecting && state.selectedArtboard !== null ? (getOwn(displayed.artboards, state.selectedArtboard) ?? null) : null,
    edit: state.editing ? anchorOverlay(displayed, state.editing, zoom) : null,
    distort: selecting && state.distorting !== null ? distortCornersInWorld(displayed, state.distorting) : null,
    penPoints: gesture.penPoints,
    isolated: state.isolated !== null ? worldBoundsOrNull(displayed, state.isolated) : null,
    live: gesture.live,
    selectedGuide: selecting ? state.selectedGuide : null,
    guidesShown: state.guidesShown,
  };
  return { doc, overlay };
}
