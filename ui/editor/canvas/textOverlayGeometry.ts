// Where and how the text editing box stands over the canvas: the node's (or the new text's)
// position in view pixels, its font scaled by the zoom, its wrapping and its rotation.

import { cssFamilyString } from '../../render/canvasFont';
import { artboardOriginOf } from '../../render/anchorOverlay';
import { DEFAULT_TEXT, type Document, type Point, type TextAlign } from '../../document/model';
import type { TextEditing } from '../editorState';

/** The view transform the geometry needs. */
export interface OverlayView {
  worldToView(x: number, y: number): Point;
  readonly zoom: number;
}

/** The box's position and text style, in view pixels. */
export interface TextOverlayGeometry {
  left: number;
  top: number;
  fontFamily: string;
  fontWeight: number;
  fontSize: number;
  lineHeight: number;
  letterSpacingEm: number;
  color: string;
  textAlign: TextAlign;
  /** Null for an auto-width text, whose lines never wrap. */
  wrapWidth: number | null;
  rotation: number;
}

/** The geometry of the box for `editing`; null when the edited node is no text any more. */
export function textOverlayGeometry(doc: Document, editing: TextEditing, view: OverlayView): TextOverlayGeometry | null {
  let style: { fontFamily: string; fontWeight: number; fontSize: number; lineHeight: number; letterSpacing: number; align: TextAlign; fill: string };
  let local: Point;
  let width: number | null;
  let rotation: number;
  let origin: Point;
  if (editing.kind === 'edit') {
    const node = doc.nodes.get(editing.nodeId);
    if (!node || node.type !== 'text') return null;
    style = node;
    local = node;
    width = node.sizing === 'autoWidth' ? null : node.width;
    rotation = node.rotation;
    origin = artboardOriginOf(doc, node.id);
  } else {
    style = DEFAULT_TEXT;
    local = editing;
    width = editing.width ?? null;
    rotation = 0;
    origin = artboardOriginOf(doc, editing.parentId);
  }
  const at = view.worldToView(origin.x + local.x, origin.y + local.y);
  return {
    left: at.x,
    top: at.y,
    fontFamily: cssFamilyString(style.fontFamily),
    fontWeight: style.fontWeight,
    fontSize: style.fontSize * view.zoom,
    lineHeight: style.lineHeight,
    letterSpacingEm: style.letterSpacing / 1000,
    color: style.fill,
    textAlign: style.align,
    wrapWidth: width === null ? null : width * view.zoom,
    rotation,
  };
}
