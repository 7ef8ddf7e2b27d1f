// The single owner of an open document: its history and everything the editor shows about it.
// Every edit goes through `execute`; the rules live in pure modules beside this one.

import { applyCommands } from '../document/applyCommands';
import { randomIdEnv, type CommandEnv } from '../document/commandEnv';
import { applyToHistory, canRedo, canUndo, redoHistory, undoHistory, type History, type HistoryResult } from '../document/history';
import type { Document, GuideKind, Id } from '../document/model';
import '../document/commands/index';
import { autoReparentCommandsAmong } from './autoReparent';
import { nextDuplicateMemo } from './duplicateMemo';
import {
  applySelectionRule,
  initialEditorState,
  revalidateState,
  validArtboard,
  validDistorting,
  validEditing,
  validGuide,
  validLayer,
  validTextEditing,
  type AnchorEditing,
  type EditorState,
  type TextEditing,
  type ToolId,
} from './editorState';
import { offArtboardCandidates } from './offArtboardIndex';
import { isolatableGroup, selectionTarget } from './selectionRules';

export type { AnchorEditing, EditorState, Revealed, TextEditing, ToolId } from './editorState';
export { displayedDocument } from './editorState';
export type { DuplicateMemo, DuplicatePlan } from './duplicateMemo';
export { duplicateCommands, nextDuplicateMemo } from './duplicateMemo';
export { autoReparentCommands } from './autoReparent';
export type { SelectionSubject } from './selectionRules';
export { isolatableGroup, layerOfNode, marqueeHits, selectableNodes, selectionSubject, selectionTarget, shapesInSubtrees } from './selectionRules';

/** Options of `execute`: select the created ids, or a given list, afterwards. */
export interface ExecuteOptions {
  select?: 'created' | readonly Id[];
  /** Called once the batch is worked out, right before it replaces the state; throwing keeps the state as it was. */
  beforeCommit?: () => void;
  /**
   * Takes the worked-out batch's commit instead of committing it now; the commit answers false and
   * changes nothing once the state has changed meanwhile.
   */
  deferCommit?: (commit: () => boolean) => void;
}

/** The store of one open editor. */
export interface EditorStore {
  /** The current state. */
  getState(): EditorState;
  /** Calls `listener` after every change; answers the function that removes it. */
  subscribe(listener: () => void): () => void;
  /** Runs a batch as one undo step, moving nodes whose centre left their artboard. */
  execute(commands: readonly unknown[], options?: ExecuteOptions): HistoryResult;
  /** Shows the batch's result instead of the present document, without touching the history. */
  previewCommands(commands: readonly unknown[]): void;
  /** Sets or clears the preview document. */
  setPreview(doc: Document | null): void;
  /** One step back; false when there is none. */
  undo(): boolean;
  /** One step forward; false when there is none. */
  redo(): boolean;
  /** Selects nodes (layers and missing ids are dropped). */
  setSelection(ids: readonly Id[]): void;
  /** Selects an artboard, clearing the node selection. */
  selectArtboard(id: Id | null): void;
  /** Selects a guide, clearing the node and artboard selection. */
  selectGuide(id: Id | null): void;
  /** Shows or hides the composition guides. */
  setGuidesShown(shown: boolean): void;
  /** The kind the guide tool places. */
  setGuideKind(kind: GuideKind): void;
  /** The layer that receives new content. */
  setActiveLayer(id: Id | null): void;
  /** Asks the layers panel to flash and scroll to a node. */
  reveal(id: Id): void;
  /** Enters (or with null leaves) a group, then selects `ids`. */
  isolate(id: Id | null, ids?: readonly Id[]): void;
  /** Starts, changes or ends anchor editing. */
  setEditing(editing: AnchorEditing | null): void;
  /** Starts, changes or ends text editing. */
  setTextEditing(textEditing: TextEditing | null): void;
  /** Starts or ends the corner distortion of an image. */
  setDistorting(id: Id | null): void;
  /** Switches the pointer tool. */
  setTool(tool: ToolId): void;
  /** Gives the document a new id and name in every state of the history (it goes on as a copy). */
  replaceDocumentIdentity(id: Id, name: string): void;
}

// Ids drawn by the first run of a batch, handed out again in the same order by a second run so
// that the moves appended to it name the same created nodes.
function recordingEnv(env: CommandEnv, drawn: Id[]): CommandEnv {
  const newId = (prefix: string): Id => {
    const id = env.newId(prefix);
    drawn.push(id);
    return id;
  };
  return { ...env, newId };
}

function replayingEnv(env: CommandEnv, drawn: readonly Id[]): CommandEnv {
  let next = 0;
  return { ...env, newId: (prefix) => (next < drawn.length ? drawn[next++] : env.newId(prefix)) };
}

// A batch on the history with its automatic moves appended, both in one step when they apply.
function runWithMoves(history: History, commands: readonly unknown[], env: CommandEnv, activeLayer: Id | null): HistoryResult {
  const drawn: Id[] = [];
  const first = applyToHistory(history, commands, recordingEnv(env, drawn));
  if (!first.ok) return first;
  const doc = first.history.present;
  // Indexing the document before the batch too keeps a later return to it (by undo) incremental.
  offArtboardCandidates(history.present);
  const moves = autoReparentCommandsAmong(doc, activeLayer, offArtboardCandidates(doc, history.present));
  if (moves.length === 0) return first;
  const second = applyToHistory(history, [...commands, ...moves], replayingEnv(env, drawn));
  if (!second.ok) return first;
  offArtboardCandidates(second.history.present, doc);
  return second;
}

/** A store holding `doc`; every batch runs with `env`. */
export function createEditorStore(doc: Document, env: CommandEnv = randomIdEnv): EditorStore {
  let state = initialEditorState(doc);
  const listeners = new Map<symbol, () => void>();

  const replace = (next: EditorState) => {
    state = next;
    // A Map visits entries added during the loop and skips removed ones.
    for (const listener of listeners.values()) listener();
  };

  // Replaces the state only when some field differs by identity.
  const patch = (changes: Partial<EditorState>) => {
    let changed = false;
    for (const key of Object.keys(changes) as (keyof EditorState)[]) {
      if (!Object.is(state[key], changes[key])) changed = true;
    }
    if (changed) replace({ ...state, ...changes });
  };

  const present = () => state.history.present;

  const store: EditorStore = {
    getState: () => state,

    subscribe(listener) {
      const key = Symbol('listener');
      listeners.set(key, listener);
      return () => {
        listeners.delete(key);
      };
    },

    execute(commands, options = {}) {
      const before = state;
      const result = runWithMoves(before.history, commands, env, before.activeLayer);
      if (!result.ok) {
        replace({ ...state, preview: null });
        return result;
      }
      const memo = nextDuplicateMemo(before.duplicateMemo, before.history.present, result.history.present, commands, result.createdIds);
      let next: EditorState = { ...revalidateState(before, result.history), duplicateMemo: memo };
      if (options.select === 'created') next = applySelectionRule(next, result.createdIds);
      else if (options.select !== undefined) next = applySelectionRule(next, options.select);
      options.beforeCommit?.();
      if (options.deferCommit) {
        options.deferCommit(() => state === before && (replace(next), true));
        return result;
      }
      replace(next);
      return result;
    },

    previewCommands(commands) {
      const result = applyCommands(present(), commands, env);
      patch({ preview: result.ok ? result.doc : null });
    },

    setPreview(doc) {
      patch({ preview: doc });
    },

    replaceDocumentIdentity(id, name) {
      const renamed = (doc: Document): Document => ({ ...doc, id, name });
      const { past, present: now, future } = state.history;
      replace({ ...state, preview: null, history: { past: past.map(renamed), present: renamed(now), future: future.map(renamed) } });
    },

    undo() {
      if (!canUndo(state.history)) return false;
      replace(revalidateState(state, undoHistory(state.history)));
      return true;
    },

    redo() {
      if (!canRedo(state.history)) return false;
      replace(revalidateState(state, redoHistory(state.history)));
      return true;
    },

    setSelection(ids) {
      const next = applySelectionRule(state, ids);
      const image = state.distorting;
      const keepDistorting =
        image !== null && ids.length === 1 && (ids[0] === image || ids[0] === selectionTarget(present(), image, next.isolated));
      const changes: Partial<EditorState> = {
        selection: next.selection,
        isolated: next.isolated,
        activeLayer: next.activeLayer,
        editing: null,
        selectedArtboard: null,
        selectedGuide: null,
        distorting: keepDistorting ? image : null,
      };
      patch(changes);
    },

    selectArtboard(id) {
      patch({
        selectedArtboard: validArtboard(present(), id),
        selection: state.selection.length === 0 ? state.selection : [],
        editing: null,
        selectedGuide: null,
        distorting: null,
        isolated: null,
      });
    },

    selectGuide(id) {
      const guide = validGuide(present(), id);
      if (guide === state.selectedGuide && state.selection.length === 0 && state.selectedArtboard === null) return;
      patch({
        selectedGuide: guide,
        selection: state.selection.length === 0 ? state.selection : [],
        editing: null,
        selectedArtboard: null,
        distorting: null,
        isolated: null,
      });
    },

    setGuidesShown(shown) {
      if (shown === state.guidesShown) return;
      patch(shown ? { guidesShown: true } : { guidesShown: false, selectedGuide: null });
    },

    setGuideKind(kind) {
      patch({ guideKind: kind });
    },

    setActiveLayer(id) {
      patch({ activeLayer: validLayer(present(), id) });
    },

    reveal(id) {
      if (!present().nodes.has(id)) return;
      replace({ ...state, revealed: { id, seq: (state.revealed?.seq ?? 0) + 1 } });
    },

    isolate(id, ids = []) {
      const entered: EditorState = { ...state, isolated: isolatableGroup(present(), id) };
      const selected = applySelectionRule(entered, ids);
      patch({
        isolated: selected.isolated,
        selection: selected.selection,
        activeLayer: selected.activeLayer,
        selectedArtboard: null,
        selectedGuide: selected.selectedGuide,
        editing: null,
        distorting: null,
        textEditing: null,
      });
    },

    setEditing(editing) {
      replace({ ...state, editing: validEditing(present(), editing) });
    },

    setTextEditing(textEditing) {
      const valid = validTextEditing(present(), textEditing);
      if (sameTextEditing(valid, state.textEditing)) return;
      patch(valid === null ? { textEditing: null } : { textEditing: valid, editing: null });
    },

    setDistorting(id) {
      const valid = validDistorting(present(), id);
      if (valid === state.distorting) return;
      patch(valid === null ? { distorting: null } : { distorting: valid, editing: null });
    },

    setTool(tool) {
      if (tool === state.tool) return;
      patch({
        tool,
        preview: null,
        editing: tool === 'select' || tool === 'addAnchor' ? state.editing : null,
        distorting: tool === 'select' ? state.distorting : null,
        textEditing: tool === 'select' || tool === 'text' ? state.textEditing : null,
      });
    },
  };
  return store;
}

function sameTextEditing(a: TextEditing | null, b: TextEditing | null): boolean {
  if (a === b) return true;
  if (a === null || b === null || a.kind !== b.kind) return false;
  if (a.kind === 'edit') return b.kind === 'edit' && a.nodeId === b.nodeId;
  return b.kind === 'new' && a.parentId === b.parentId && a.x === b.x && a.y === b.y && a.width === b.width;
}

