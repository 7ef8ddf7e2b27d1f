// The editor's actions as data: one record per action kind with its keys, when it has
// something to act on, and what it does to the store. Shortcuts, menus and buttons all read
// these records.

import type { EditCommandInput } from '../document/commandSchema';
import { canRedo, canUndo, type HistoryResult } from '../document/history';
import { subtreeIds } from '../document/lookup';
import type { Id } from '../document/model';
import { batchErrorText } from './batchErrorText';
import type { CanvasViewApi } from './canvas/canvasViewController';
import { copySelection, pasteClipboard } from './clipboard';
import { duplicateCommands, selectableNodes, selectionSubject, type EditorState, type EditorStore, type ToolId } from './editorStore';

/** Where a reorder moves the selection. */
export type ReorderTarget = 'front' | 'forward' | 'backward' | 'back';

/** One thing a shortcut or a menu entry asks the editor to do. */
export type EditorAction =
  | { kind: 'undo' }
  | { kind: 'redo' }
  | { kind: 'group' }
  | { kind: 'ungroup' }
  | { kind: 'clip' }
  | { kind: 'releaseClip' }
  | { kind: 'selectAll' }
  | { kind: 'duplicate' }
  | { kind: 'copy' }
  | { kind: 'paste' }
  | { kind: 'reorder'; to: ReorderTarget }
  | { kind: 'outline' }
  | { kind: 'save' }
  | { kind: 'print' }
  | { kind: 'fit' }
  | { kind: 'zoom'; factor: number }
  | { kind: 'delete' }
  | { kind: 'deselect' }
  | { kind: 'nudge'; dx: number; dy: number }
  | { kind: 'toggleGuides' }
  | { kind: 'tool'; tool: ToolId };

/** The kind of an editor action. */
export type EditorActionKind = EditorAction['kind'];

/** A key press as the key tests read it: the key lower-cased when it is one character. */
export interface KeyPress {
  key: string;
  code: string;
  shift: boolean;
  alt: boolean;
}

/** What an action's enabled rule reads: the editor state and whether anything was copied. */
export interface ActionContext {
  state: EditorState;
  copied: boolean;
}

/** One action kind: its key tests, its enabled rule and its effect. */
export interface ActionRecord<K extends EditorActionKind = EditorActionKind> {
  kind: K;
  /** The action for a key pressed with Ctrl or Meta; null when the key is not this action's. */
  commandKey?: (press: KeyPress) => Extract<EditorAction, { kind: K }> | null;
  /** The action for a key pressed without Ctrl, Meta or Alt; null when the key is not this action's. */
  plainKey?: (press: KeyPress) => Extract<EditorAction, { kind: K }> | null;
  /** Whether the action has something to act on. */
  enabled: (context: ActionContext) => boolean;
  /** Performs the action: null or the text to show. Absent for actions the editor screen performs itself. */
  run?: (store: EditorStore, view: CanvasViewApi | null, action: Extract<EditorAction, { kind: K }>) => string | null;
}

export { batchErrorText } from './batchErrorText';

/** The factor of one zoom-in step; zooming out uses 0.8. */
export const ZOOM_IN_FACTOR = 1.25;
/** The factor of one zoom-out step. */
export const ZOOM_OUT_FACTOR = 0.8;

function failureText(result: HistoryResult): string | null {
  return result.ok ? null : batchErrorText(result.error);
}

const always = () => true;
const hasSelection = ({ state }: ActionContext) => state.selection.length > 0;

function selectedGroups(state: EditorState, withClip: boolean): Id[] {
  const doc = state.history.present;
  return state.selection.filter((id) => {
    const node = doc.nodes.get(id);
    return node?.type === 'group' && (!withClip || node.clipMaskId !== undefined);
  });
}

/**
 * Deletes what is selected: a lone selected guide, else the selected nodes, else the selected
 * artboard unless it is the last one. Answers null or the refusal's text.
 */
export function deleteSelection(store: EditorStore): string | null {
  const state = store.getState();
  const doc = state.history.present;
  if (state.selectedGuide !== null && state.selection.length === 0) {
    return failureText(store.execute([{ type: 'deleteGuides', ids: [state.selectedGuide] }]));
  }
  const subject = selectionSubject(doc, state.selection, state.selectedArtboard);
  if (subject === null) return null;
  if (subject.kind === 'nodes') return failureText(store.execute([{ type: 'deleteNodes', ids: [...subject.ids] }]));
  // The last artboard stays: a document without one has nowhere to draw.
  if (doc.artboardOrder.length <= 1) return null;
  return failureText(store.execute([{ type: 'deleteArtboard', id: subject.id }]));
}

/** Duplicates the selected nodes (selecting the copies) or the selected artboard (selecting the new one), by the repeat offset. */
export function duplicateSelection(store: EditorStore): string | null {
  const state = store.getState();
  const plan = duplicateCommands(state.history.present, state.selection, state.selectedArtboard, state.duplicateMemo);
  if (plan === null) return null;
  if (plan.target === 'nodes') return failureText(store.execute(plan.commands, { select: 'created' }));
  const result = store.execute(plan.commands);
  if (!result.ok) return batchErrorText(result.error);
  store.selectArtboard(result.createdIds[0] ?? null);
  return null;
}

// Ungrouping selects the other selected nodes, then the former children of the groups.
function ungroupSelection(store: EditorStore): string | null {
  const state = store.getState();
  const groups = selectedGroups(state, false);
  if (groups.length === 0) return null;
  const doc = state.history.present;
  const ungrouped = new Set(groups);
  const children = groups.flatMap((id) => {
    const node = doc.nodes.get(id);
    return node?.type === 'group' ? node.children : [];
  });
  const others = state.selection.filter((id) => !ungrouped.has(id));
  return failureText(store.execute([{ type: 'ungroup', ids: groups }], { select: [...others, ...children] }));
}

function deselect(store: EditorStore): null {
  const state = store.getState();
  if (state.isolated !== null) store.isolate(null, [state.isolated]);
  else if (state.selectedGuide !== null) store.selectGuide(null);
  else store.setSelection([]);
  return null;
}

function onSelection(store: EditorStore, command: (ids: Id[]) => EditCommandInput, select?: 'created'): string | null {
  const ids = [...store.getState().selection];
  if (ids.length === 0) return null;
  return failureText(store.execute([command(ids)], select ? { select } : {}));
}

const REORDER_KEYS: Readonly<Record<string, readonly [ReorderTarget, ReorderTarget]>> = {
  ']': ['forward', 'front'],
  '}': ['forward', 'front'],
  '[': ['backward', 'back'],
  '{': ['backward', 'back'],
};

const NUDGE_KEYS: Readonly<Record<string, readonly [number, number]>> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

const TOOL_KEYS: Readonly<Record<string, ToolId>> = {
  v: 'select',
  m: 'rect',
  l: 'ellipse',
  p: 'pen',
  t: 'text',
  '+': 'addAnchor',
  '=': 'addAnchor',
  g: 'guide',
};

/** Whether a selected node's subtree holds a text. */
export function selectionHasText(state: EditorState): boolean {
  const doc = state.history.present;
  return state.selection.some((id) => doc.nodes.has(id) && subtreeIds(doc, id).some((child) => doc.nodes.get(child)?.type === 'text'));
}

// Each record is written against its own kind; the list holds them as records of any kind.
function record<K extends EditorActionKind>(entry: ActionRecord<K>): ActionRecord {
  return entry as unknown as ActionRecord;
}

/**
 * Every editor action, in the order the key tests are tried (Shift+G toggles the guides before
 * G picks the guide tool).
 */
export const EDITOR_ACTIONS: readonly ActionRecord[] = [
  record({
    kind: 'undo',
    commandKey: ({ key, shift }) => (key === 'z' && !shift ? { kind: 'undo' } : null),
    enabled: ({ state }) => canUndo(state.history),
    run: (store) => {
      store.undo();
      return null;
    },
  }),
  record({
    kind: 'redo',
    commandKey: ({ key, shift }) => ((key === 'z' && shift) || key === 'y' ? { kind: 'redo' } : null),
    enabled: ({ state }) => canRedo(state.history),
    run: (store) => {
      store.redo();
      return null;
    },
  }),
  record({
    kind: 'group',
    commandKey: ({ key, shift }) => (key === 'g' && !shift ? { kind: 'group' } : null),
    enabled: hasSelection,
    run: (store) => onSelection(store, (ids) => ({ type: 'group', ids }), 'created'),
  }),
  record({
    kind: 'ungroup',
    commandKey: ({ key, shift }) => (key === 'g' && shift ? { kind: 'ungroup' } : null),
    enabled: ({ state }) => selectedGroups(state, false).length > 0,
    run: ungroupSelection,
  }),
  record({
    kind: 'clip',
    commandKey: ({ key, code, alt }) => ((key === '7' || code === 'Digit7') && !alt ? { kind: 'clip' } : null),
    enabled: ({ state }) => state.selection.length >= 2,
    run: (store) => (store.getState().selection.length < 2 ? null : onSelection(store, (ids) => ({ type: 'clipNodes', ids }), 'created')),
  }),
  record({
    kind: 'releaseClip',
    commandKey: ({ key, code, alt }) => ((key === '7' || code === 'Digit7') && alt ? { kind: 'releaseClip' } : null),
    enabled: ({ state }) => selectedGroups(state, true).length > 0,
    run: (store) => {
      const ids = selectedGroups(store.getState(), true);
      return ids.length === 0 ? null : failureText(store.execute([{ type: 'releaseClip', ids }]));
    },
  }),
  record({
    kind: 'selectAll',
    commandKey: ({ key }) => (key === 'a' ? { kind: 'selectAll' } : null),
    enabled: always,
    run: (store) => {
      const state = store.getState();
      store.setSelection(selectableNodes(state.history.present, state.isolated));
      return null;
    },
  }),
  record({
    kind: 'duplicate',
    commandKey: ({ key }) => (key === 'd' ? { kind: 'duplicate' } : null),
    enabled: ({ state }) => state.selection.length > 0 || state.selectedArtboard !== null,
    run: duplicateSelection,
  }),
  record({
    kind: 'copy',
    commandKey: ({ key }) => (key === 'c' ? { kind: 'copy' } : null),
    enabled: hasSelection,
    run: (store) => {
      copySelection(store);
      return null;
    },
  }),
  record({
    kind: 'paste',
    commandKey: ({ key }) => (key === 'v' ? { kind: 'paste' } : null),
    enabled: ({ copied }) => copied,
    run: pasteClipboard,
  }),
  record({
    kind: 'reorder',
    commandKey: ({ key, shift }) => {
      const targets = REORDER_KEYS[key];
      return targets ? { kind: 'reorder', to: targets[shift ? 1 : 0] } : null;
    },
    enabled: hasSelection,
    run: (store, _view, { to }) => onSelection(store, (ids) => ({ type: 'reorderNodes', ids, to })),
  }),
  record({
    kind: 'outline',
    commandKey: ({ key, shift }) => (key === 'o' && shift ? { kind: 'outline' } : null),
    enabled: ({ state }) => selectionHasText(state),
  }),
  record({
    kind: 'save',
    commandKey: ({ key }) => (key === 's' ? { kind: 'save' } : null),
    enabled: always,
  }),
  record({
    kind: 'print',
    commandKey: ({ key }) => (key === 'p' ? { kind: 'print' } : null),
    enabled: always,
  }),
  record({
    kind: 'fit',
    commandKey: ({ key }) => (key === '0' ? { kind: 'fit' } : null),
    enabled: always,
    run: (_store, view) => {
      view?.fit();
      return null;
    },
  }),
  record({
    kind: 'zoom',
    commandKey: ({ key }) => {
      if (key === '=' || key === '+' || key === ';') return { kind: 'zoom', factor: ZOOM_IN_FACTOR };
      if (key === '-') return { kind: 'zoom', factor: ZOOM_OUT_FACTOR };
      return null;
    },
    enabled: always,
    run: (_store, view, { factor }) => {
      view?.zoomBy(factor);
      return null;
    },
  }),
  record({
    kind: 'delete',
    plainKey: ({ key }) => (key === 'Delete' || key === 'Backspace' ? { kind: 'delete' } : null),
    enabled: ({ state }) => state.selection.length > 0 || state.selectedArtboard !== null || state.selectedGuide !== null,
    run: deleteSelection,
  }),
  record({
    kind: 'deselect',
    plainKey: ({ key }) => (key === 'Escape' ? { kind: 'deselect' } : null),
    enabled: ({ state }) => (state.selection.length > 0 || state.selectedGuide !== null) && state.isolated === null,
    run: deselect,
  }),
  record({
    kind: 'nudge',
    plainKey: ({ key, shift }) => {
      const step = NUDGE_KEYS[key];
      if (!step) return null;
      const by = shift ? 10 : 1;
      return { kind: 'nudge', dx: step[0] * by, dy: step[1] * by };
    },
    enabled: hasSelection,
    run: (store, _view, { dx, dy }) => onSelection(store, (ids) => ({ type: 'translateNodes', ids, dx, dy })),
  }),
  record({
    kind: 'toggleGuides',
    plainKey: ({ key, shift }) => (key === 'g' && shift ? { kind: 'toggleGuides' } : null),
    enabled: ({ state }) => (state.history.present.guides ?? []).length > 0,
    run: (store) => {
      store.setGuidesShown(!store.getState().guidesShown);
      return null;
    },
  }),
  record({
    kind: 'tool',
    plainKey: ({ key }) => {
      const tool = TOOL_KEYS[key];
      return tool ? { kind: 'tool', tool } : null;
    },
    enabled: always,
    run: (store, _view, { tool }) => {
      store.setTool(tool);
      return null;
    },
  }),
];

/** The record of an action kind. */
export function actionRecord(kind: EditorActionKind): ActionRecord {
  const found = EDITOR_ACTIONS.find((entry) => entry.kind === kind);
  if (!found) throw new Error(`no editor action "${kind}"`);
  return found;
}

/** Whether the action has something to act on in this state. */
export function actionEnabled(kind: EditorActionKind, context: ActionContext): boolean {
  return actionRecord(kind).enabled(context);
}

/**
 * Performs an action on the store (and the view for fit and zoom). Answers null, or the text of
 * a refused batch. "save", "print" and "outline" belong to the editor screen and do nothing here.
 */
export function runEditorAction(store: EditorStore, view: CanvasViewApi | null, action: EditorAction): string | null {
  const run = actionRecord(action.kind).run;
  return run ? run(store, view, action) : null;
}
