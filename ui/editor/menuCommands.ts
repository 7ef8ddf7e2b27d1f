// Menu commands beyond the shortcuts: what the menus ask for, and the helpers that act on the
// store for those the editor screen does not handle itself.

import type { CommandOf } from '../document/commandSchema';
import { artboardIdOf } from '../document/lookup';
import type { Document, GuideKind, Id, Point } from '../document/model';
import { hasOwn } from '../document/ownMap';
import { batchErrorText } from './batchErrorText';
import type { EditorAction } from './editorActions';
import type { EditorStore } from './editorStore';
import { nearestArtboard } from './placement';
import type { TracePresetKey } from '../convert/traceOptions';

/** A boolean operation on shapes. */
export type BooleanOperation = CommandOf<'booleanNodes'>['operation'];

/** One boolean operation: its short label (panel buttons) and its title (menus, tooltips). */
export interface BooleanOperationEntry {
  operation: BooleanOperation;
  label: string;
  title: string;
}

/** The boolean operations in menu order. */
export const BOOLEAN_OPERATIONS: readonly BooleanOperationEntry[] = [
  { operation: 'unite', label: '合体', title: '合体（最前面の色）' },
  { operation: 'subtract', label: '型抜き', title: '前面で型抜き（最背面から前面を引く）' },
  { operation: 'intersect', label: '交差', title: '交差（重なった部分だけ残す）' },
  { operation: 'exclude', label: '中マド', title: '中マド（重なった部分を抜く）' },
  { operation: 'divide', label: '分割', title: '分割（重なりで切り分ける）' },
];

/** What a menu entry asks for. */
export type MenuCommand =
  | { kind: 'shortcut'; action: EditorAction }
  | { kind: 'back' }
  | { kind: 'quit' }
  | { kind: 'placeImage' }
  | { kind: 'export' }
  | { kind: 'enterGroup' }
  | { kind: 'convertToPath' }
  | { kind: 'boolean'; operation: BooleanOperation }
  | { kind: 'removeBackground' }
  | { kind: 'trace'; preset: TracePresetKey }
  | { kind: 'distort' }
  | { kind: 'resetDistort' }
  | { kind: 'previewSequence' }
  | { kind: 'addGuide'; guide: GuideKind };

/** Whether `runMenuCommand` took the command, and the text to show when it failed. */
export interface MenuCommandOutcome {
  handled: boolean;
  error: string | null;
}

/** The single selected node's id when it is of `type`, else null. */
function singleSelected(store: EditorStore, type: 'group' | 'image'): Id | null {
  const state = store.getState();
  if (state.selection.length !== 1) return null;
  const id = state.selection[0];
  return state.history.present.nodes.get(id)?.type === type ? id : null;
}

/** The single selected node's id when it is an image, else null. */
export function selectedImageId(store: EditorStore): Id | null {
  return singleSelected(store, 'image');
}

/**
 * Runs a boolean operation on the selection; on success selects what it created, or the
 * selected ids that still exist when it created nothing. Answers null or the refusal's text.
 */
export function booleanSelection(store: EditorStore, operation: BooleanOperation): string | null {
  const selection = [...store.getState().selection];
  const result = store.execute([{ type: 'booleanNodes', ids: selection, operation }]);
  if (!result.ok) return batchErrorText(result.error);
  const doc = result.history.present;
  store.setSelection(result.createdIds.length > 0 ? result.createdIds : selection.filter((id) => doc.nodes.has(id)));
  return null;
}

function artboardOfFirstSelected(doc: Document, selection: readonly Id[]): Id | null {
  const first = selection.find((id) => doc.nodes.has(id));
  if (first === undefined) return null;
  try {
    return artboardIdOf(doc, first);
  } catch {
    return null;
  }
}

/** The artboard a guide from the menu goes on: selected, else of the first selected node, else nearest the view centre, else the first. */
export function guideTargetArtboard(store: EditorStore, viewCenter: Point | null): Id | null {
  const state = store.getState();
  const doc = state.history.present;
  if (state.selectedArtboard !== null && hasOwn(doc.artboards, state.selectedArtboard)) return state.selectedArtboard;
  const fromSelection = artboardOfFirstSelected(doc, state.selection);
  if (fromSelection !== null) return fromSelection;
  const nearest = viewCenter ? nearestArtboard(doc, viewCenter) : null;
  return nearest ?? doc.artboardOrder.find((id) => hasOwn(doc.artboards, id)) ?? null;
}

/** Adds a guide of `kind` on the target artboard, shows the guides and selects the new one. Answers null or the text to show. */
export function addGuideFromMenu(store: EditorStore, kind: GuideKind, viewCenter: Point | null): string | null {
  const artboardId = guideTargetArtboard(store, viewCenter);
  if (artboardId === null) return '構図ガイドを置くアートボードがありません';
  const result = store.execute([{ type: 'createGuide', kind, artboardId }]);
  if (!result.ok) return batchErrorText(result.error);
  store.setGuidesShown(true);
  store.selectGuide(result.createdIds[0] ?? null);
  return null;
}

const handled = (error: string | null): MenuCommandOutcome => ({ handled: true, error });

/** Runs the menu commands that act on the store alone; others answer `handled` false. */
export function runMenuCommand(store: EditorStore, command: MenuCommand): MenuCommandOutcome {
  switch (command.kind) {
    case 'enterGroup': {
      const group = singleSelected(store, 'group');
      if (group !== null) store.isolate(group);
      return handled(null);
    }
    case 'convertToPath': {
      const ids = [...store.getState().selection];
      if (ids.length === 0) return handled(null);
      const result = store.execute([{ type: 'convertToPath', ids }]);
      return handled(result.ok ? null : batchErrorText(result.error));
    }
    case 'boolean':
      return handled(booleanSelection(store, command.operation));
    case 'distort': {
      const image = selectedImageId(store);
      if (image !== null) store.setDistorting(image);
      return handled(null);
    }
    case 'resetDistort': {
      const image = selectedImageId(store);
      if (image === null) return handled(null);
      const result = store.execute([{ type: 'resetDistort', ids: [image] }]);
      return handled(result.ok ? null : batchErrorText(result.error));
    }
    default:
      return { handled: false, error: null };
  }
}
