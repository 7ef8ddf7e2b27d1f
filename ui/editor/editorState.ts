// The editor's state record and the rules that keep it consistent with the document: the
// selection rule and the re-validation after every new history.

import type { AnchorRef } from '../document/geometryAnchors';
import { anchorAt } from '../document/geometryAnchors';
import { shapeToContours } from '../document/geometryShapes';
import { createHistory, type History } from '../document/history';
import { isLocked } from '../document/lookup';
import { isShape, type Document, type GuideKind, type Id } from '../document/model';
import { hasOwn } from '../document/ownMap';
import type { DuplicateMemo } from './duplicateMemo';
import { isolatableGroup, layerOfNode } from './selectionRules';

/** Anchor editing of one shape: the shape and its selected anchors. */
export interface AnchorEditing {
  nodeId: Id;
  anchors: readonly AnchorRef[];
}

/** Text editing: an existing text node, or a new text in a layer or group at artboard-relative x, y. */
export type TextEditing =
  | { kind: 'edit'; nodeId: Id }
  | { kind: 'new'; parentId: Id; x: number; y: number; width?: number };

/** The pointer tools. */
export type ToolId = 'select' | 'rect' | 'ellipse' | 'pen' | 'text' | 'addAnchor' | 'guide';

/** The node the layers panel flashes; `seq` counts up so the same node can be revealed again. */
export interface Revealed {
  id: Id;
  seq: number;
}

/** Everything the editor shows about its document; replaced as a whole on every change. */
export interface EditorState {
  readonly history: History;
  readonly preview: Document | null;
  readonly selection: readonly Id[];
  readonly editing: AnchorEditing | null;
  readonly activeLayer: Id | null;
  readonly selectedArtboard: Id | null;
  readonly selectedGuide: Id | null;
  readonly guideKind: GuideKind;
  readonly guidesShown: boolean;
  readonly distorting: Id | null;
  readonly textEditing: TextEditing | null;
  readonly isolated: Id | null;
  readonly revealed: Revealed | null;
  readonly duplicateMemo: DuplicateMemo | null;
  readonly tool: ToolId;
}

/** The state of a freshly opened document. */
export function initialEditorState(doc: Document): EditorState {
  return {
    history: createHistory(doc),
    preview: null,
    selection: [],
    editing: null,
    activeLayer: null,
    selectedArtboard: null,
    selectedGuide: null,
    guideKind: 'spiral',
    guidesShown: true,
    distorting: null,
    textEditing: null,
    isolated: null,
    revealed: null,
    duplicateMemo: null,
    tool: 'select',
  };
}

/** The document the canvas draws: the preview during a gesture, else the present one. */
export function displayedDocument(state: EditorState): Document {
  return state.preview ?? state.history.present;
}

/** `next` unless it holds the same elements as `previous`, which then keeps its identity. */
export function sameOrNew<T>(previous: readonly T[], next: readonly T[]): readonly T[] {
  if (previous.length !== next.length) return next;
  for (let i = 0; i < next.length; i++) if (previous[i] !== next[i]) return next;
  return previous;
}

/** The ids that name existing nodes other than layers, order and repeats kept. */
export function selectableIds(doc: Document, ids: readonly Id[]): Id[] {
  return ids.filter((id) => {
    const node = doc.nodes.get(id);
    return node !== undefined && node.type !== 'layer';
  });
}

/** The state with `ids` selected: isolation ends when a node outside the isolated group is kept, the active layer follows the last one. */
export function applySelectionRule(state: EditorState, ids: readonly Id[]): EditorState {
  const doc = state.history.present;
  const kept = selectableIds(doc, ids);
  const isolated =
    state.isolated !== null && kept.every((id) => doc.nodes.get(id)?.parentId === state.isolated) ? state.isolated : null;
  const lastLayer = kept.length > 0 ? layerOfNode(doc, kept[kept.length - 1]) : null;
  return {
    ...state,
    selection: sameOrNew(state.selection, kept),
    isolated,
    activeLayer: lastLayer ?? state.activeLayer,
    selectedArtboard: kept.length > 0 ? null : state.selectedArtboard,
    selectedGuide: kept.length > 0 ? null : state.selectedGuide,
  };
}

/** The anchor editing that still holds in `doc`: null for a missing, non-shape or locked node; missing anchors dropped. */
export function validEditing(doc: Document, editing: AnchorEditing | null): AnchorEditing | null {
  if (editing === null) return null;
  const node = doc.nodes.get(editing.nodeId);
  if (!node || !isShape(node) || isLocked(doc, node.id)) return null;
  const contours = shapeToContours(node);
  const anchors = editing.anchors.filter((ref) => anchorAt(contours, ref) !== undefined);
  return anchors.length === editing.anchors.length ? editing : { nodeId: editing.nodeId, anchors };
}

/** The text editing when it still holds: an unlocked text node to edit, or an unlocked layer or group to add to. */
export function validTextEditing(doc: Document, textEditing: TextEditing | null): TextEditing | null {
  if (textEditing === null) return null;
  const id = textEditing.kind === 'edit' ? textEditing.nodeId : textEditing.parentId;
  const node = doc.nodes.get(id);
  if (!node || isLocked(doc, id)) return null;
  const fits = textEditing.kind === 'edit' ? node.type === 'text' : node.type === 'layer' || node.type === 'group';
  return fits ? textEditing : null;
}

/** The id when it names an existing image that is not locked; else null. */
export function validDistorting(doc: Document, id: Id | null): Id | null {
  if (id === null) return null;
  const node = doc.nodes.get(id);
  return node?.type === 'image' && !isLocked(doc, id) ? id : null;
}

/** The id when it names an existing layer; else null. */
export function validLayer(doc: Document, id: Id | null): Id | null {
  return id !== null && doc.nodes.get(id)?.type === 'layer' ? id : null;
}

/** The id when it names an existing artboard; else null. */
export function validArtboard(doc: Document, id: Id | null): Id | null {
  return id !== null && hasOwn(doc.artboards, id) ? id : null;
}

/** The id when it names an existing guide; else null. */
export function validGuide(doc: Document, id: Id | null): Id | null {
  return id !== null && (doc.guides?.some((guide) => guide.id === id) ?? false) ? id : null;
}

/** The state on a new history: preview dropped, every reference re-checked against the new present document, memo cleared. */
export function revalidateState(state: EditorState, history: History): EditorState {
  const doc = history.present;
  return {
    ...state,
    history,
    preview: null,
    selection: sameOrNew(state.selection, selectableIds(doc, state.selection)),
    editing: validEditing(doc, state.editing),
    activeLayer: validLayer(doc, state.activeLayer),
    selectedArtboard: validArtboard(doc, state.selectedArtboard),
    selectedGuide: validGuide(doc, state.selectedGuide),
    distorting: validDistorting(doc, state.distorting),
    textEditing: validTextEditing(doc, state.textEditing),
    isolated: state.isolated !== null && isolatableGroup(doc, state.isolated) === state.isolated ? state.isolated : null,
    duplicateMemo: null,
  };
}
