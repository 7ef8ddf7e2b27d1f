// The lower half of the side panel: the guides, then one block per artboard with its layers and
// their contents front to back. Selects, toggles visibility and locks, renames, adds and deletes,
// and moves rows by dragging; every change is one batch on the store.

import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent, type PointerEvent as ReactPointerEvent } from 'react';
import type { Document, Guide, Id } from '../document/model';
import { getOwn } from '../document/ownMap';
import { REFERENCE_MARK, statusMark } from '../render/artboardStatus';
import type { LayersPanelProps } from './editorSlots';
import type { EditorState, EditorStore } from './editorStore';
import { clickNodeRow } from './layerClick';
import { dropCommands, dropTargetAt, type DropPosition, type DropTarget } from './layerDrop';
import {
  CLIP_ROLE_TITLES,
  DRAG_THRESHOLD,
  GUIDE_ICONS,
  REVEAL_FLASH_MS,
  artboardOfNode,
  expandToReveal,
  followSelection,
  rowIcon,
  rowPadding,
  type LayerRow,
} from './layerRows';
import { useLayerRows } from './layerRowsJob';
import { DEFAULT_LINE_HEIGHTS, itemOffsets, revealScrollTop, visibleRange, type PanelItem } from './layerWindow';
import { guideTitle } from './properties/guideText';
import { runCommands, type RunCommands } from './properties/runCommands';
import { RenameableName } from './RenameableName';
import { useStoreSelector } from './useStoreSelector';

/** The size of a new artboard when the document has none to copy. */
const DEFAULT_ARTBOARD_SIZE = { width: 1920, height: 1080 };

function initialOpen(state: EditorState): ReadonlySet<Id> {
  const doc = state.history.present;
  const fromLayer = state.activeLayer === null ? null : artboardOfNode(doc, state.activeLayer);
  const first = fromLayer ?? doc.artboardOrder.find((id) => getOwn(doc.artboards, id) !== undefined) ?? null;
  return new Set(first === null ? [] : [first]);
}

function withAdded(set: ReadonlySet<Id>, id: Id): ReadonlySet<Id> {
  return set.has(id) ? set : new Set([...set, id]);
}

function withToggled(set: ReadonlySet<Id>, id: Id): ReadonlySet<Id> {
  const next = new Set(set);
  if (!next.delete(id)) next.add(id);
  return next;
}

const stopClick = (event: MouseEvent) => event.stopPropagation();

/** The caret's chevron: a right-pointing stroke turned down when open. */
function Chevron({ open }: { open: boolean }) {
  return (
    <svg className={open ? 'chevron open' : 'chevron'} width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
      <path d="M6 4l4 4-4 4" fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

/** What the rows ask the panel to do; one stable object for every row. */
interface RowActions {
  pointerDown(event: ReactPointerEvent, row: LayerRow): void;
  click(event: MouseEvent, row: LayerRow): void;
  toggle(id: Id): void;
  rename(id: Id, name: string): void;
  setVisible(id: Id, visible: boolean): void;
  setLocked(id: Id, locked: boolean): void;
  reveal(id: Id): void;
  deleteLayer(id: Id): void;
}

interface LayerRowViewProps {
  row: LayerRow;
  selected: boolean;
  active: boolean;
  flashing: boolean;
  drop: DropPosition | null;
  deletable: boolean;
  lockerName: string;
  actions: RowActions;
}

function sameRow(a: LayerRow, b: LayerRow): boolean {
  return (
    a === b ||
    (a.id === b.id &&
      a.artboardId === b.artboardId &&
      a.type === b.type &&
      a.name === b.name &&
      a.depth === b.depth &&
      a.visible === b.visible &&
      a.locked === b.locked &&
      a.hasChildren === b.hasChildren &&
      a.expanded === b.expanded &&
      a.clipRole === b.clipRole &&
      a.lockedBy === b.lockedBy)
  );
}

function sameRowProps(a: LayerRowViewProps, b: LayerRowViewProps): boolean {
  return (
    sameRow(a.row, b.row) &&
    a.selected === b.selected &&
    a.active === b.active &&
    a.flashing === b.flashing &&
    a.drop === b.drop &&
    a.deletable === b.deletable &&
    a.lockerName === b.lockerName &&
    a.actions === b.actions
  );
}

function rowClass({ row, selected, active, flashing, drop }: LayerRowViewProps): string {
  let name = 'layer-row';
  if (selected) name += ' selected';
  if (active) name += ' active';
  if (!row.visible) name += ' hidden';
  if (row.lockedBy !== undefined) name += ' locked-by-parent';
  if (flashing) name += ' flash';
  if (drop !== null) name += ` drop-${drop}`;
  return name;
}

const LayerRowView = memo(function LayerRowView(props: LayerRowViewProps) {
  const { row, deletable, lockerName, actions } = props;
  let lock;
  if (row.locked) {
    lock = (
      <button type="button" className="layer-toggle lock on" title="ロック中（押すと解除）" onClick={(e) => (stopClick(e), actions.setLocked(row.id, false))}>
        🔒
      </button>
    );
  } else if (row.lockedBy !== undefined) {
    const locker = row.lockedBy;
    lock = (
      <button
        type="button"
        className="layer-toggle lock inherited"
        title={`「${lockerName}」がロック中なので操作できません（押すとその行へ）`}
        onClick={(e) => (stopClick(e), actions.reveal(locker))}
      >
        🔒
      </button>
    );
  } else {
    lock = (
      <button type="button" className="layer-toggle lock unlocked" title="ロック" onClick={(e) => (stopClick(e), actions.setLocked(row.id, true))}>
        🔒
      </button>
    );
  }
  return (
    <div
      className={rowClass(props)}
      data-row-id={row.id}
      data-row-type={row.type}
      style={{ paddingLeft: rowPadding(row.depth) }}
      onPointerDown={(e) => actions.pointerDown(e, row)}
      onClick={(e) => actions.click(e, row)}
    >
      {row.hasChildren ? (
        <button type="button" className="layer-caret" title={row.expanded ? '閉じる' : '開く'} onClick={(e) => (stopClick(e), actions.toggle(row.id))}>
          <Chevron open={row.expanded} />
        </button>
      ) : (
        <span className="layer-caret" />
      )}
      <span className="layer-icon" title={row.clipRole ? CLIP_ROLE_TITLES[row.clipRole] : undefined}>
        {rowIcon(row)}
      </span>
      <RenameableName name={row.name} onRename={(name) => actions.rename(row.id, name)} />
      <button
        type="button"
        className={row.visible ? 'layer-toggle on' : 'layer-toggle off'}
        title={row.visible ? '隠す' : '表示する'}
        onClick={(e) => (stopClick(e), actions.setVisible(row.id, !row.visible))}
      >
        {row.visible ? '◉' : '○'}
      </button>
      {lock}
      {row.type === 'layer' && deletable && (
        <button type="button" className="layer-toggle danger" title="レイヤーを削除（中身ごと）" onClick={(e) => (stopClick(e), actions.deleteLayer(row.id))}>
          ×
        </button>
      )}
    </div>
  );
}, sameRowProps);

function GuidesList({ store, doc, guides, run }: { store: EditorStore; doc: Document; guides: readonly Guide[]; run: RunCommands }) {
  const shown = useStoreSelector(store, (state) => state.guidesShown);
  const selectedGuide = useStoreSelector(store, (state) => state.selectedGuide);
  return (
    <div className={shown ? 'layers-guides' : 'layers-guides all-hidden'}>
      <div className="layers-guides-title button-row">
        <span className="layer-name">{shown ? '構図ガイド' : '構図ガイド（隠し中）'}</span>
        <button
          type="button"
          className={shown ? 'layer-toggle on' : 'layer-toggle off'}
          title={shown ? 'まとめて隠す（Shift+G）' : 'まとめて表示する（Shift+G）'}
          onClick={() => store.setGuidesShown(!shown)}
        >
          {shown ? '◉' : '○'}
        </button>
      </div>
      {[...guides].reverse().map((guide) => {
        let className = 'layer-row';
        if (guide.id === selectedGuide) className += ' selected';
        if (!guide.visible) className += ' hidden';
        return (
          <div key={guide.id} className={className} style={{ paddingLeft: rowPadding(0) }} onClick={() => store.selectGuide(guide.id)}>
            <span className="layer-icon guide-icon">{GUIDE_ICONS[guide.kind]}</span>
            <span className="layer-name">{guideTitle(doc, guide)}</span>
            <button
              type="button"
              className={guide.visible ? 'layer-toggle on' : 'layer-toggle off'}
              title={guide.visible ? '隠す' : '表示する'}
              onClick={(e) => (stopClick(e), run([{ type: 'updateGuide', id: guide.id, visible: !guide.visible }]))}
            >
              {guide.visible ? '◉' : '○'}
            </button>
            <button
              type="button"
              className={guide.locked ? 'layer-toggle lock on' : 'layer-toggle lock unlocked'}
              title={guide.locked ? '固定中（押すと解除）' : '固定（キャンバスでつかめなくする）'}
              onClick={(e) => (stopClick(e), run([{ type: 'updateGuide', id: guide.id, locked: !guide.locked }]))}
            >
              🔒
            </button>
            <button
              type="button"
              className="layer-toggle danger"
              title="構図ガイドを削除"
              onClick={(e) => (stopClick(e), run([{ type: 'deleteGuides', ids: [guide.id] }]))}
            >
              ×
            </button>
          </div>
        );
      })}
    </div>
  );
}

interface ArtboardHeaderProps {
  store: EditorStore;
  doc: Document;
  artboardId: Id;
  open: boolean;
  selected: boolean;
  run: RunCommands;
  onToggle(id: Id): void;
  onOpen(id: Id): void;
}

function ArtboardHeader({ store, doc, artboardId, open, selected, run, onToggle, onOpen }: ArtboardHeaderProps) {
  const artboard = getOwn(doc.artboards, artboardId);
  if (!artboard) return null;
  const mark = `${artboard.kind === 'reference' ? REFERENCE_MARK : ''}${statusMark(artboard.status)}`;
  return (
    <div
      className={selected ? 'layers-artboard-header selected' : 'layers-artboard-header'}
      data-row-id={artboardId}
      onClick={() => {
        store.selectArtboard(artboardId);
        onOpen(artboardId);
      }}
    >
      <button type="button" className="layer-caret" title={open ? '閉じる' : '開く'} onClick={(e) => (stopClick(e), onToggle(artboardId))}>
        <Chevron open={open} />
      </button>
      {mark !== '' && <span className="layer-icon">{mark}</span>}
      <RenameableName name={artboard.name} onRename={(name) => run([{ type: 'updateArtboard', id: artboardId, name }])} />
      <div className="layers-actions">
        <button
          type="button"
          className="layer-toggle"
          title="レイヤーを追加"
          onClick={(e) => {
            stopClick(e);
            const result = run([{ type: 'createLayer', artboardId }]);
            if (result.ok && result.createdIds.length > 0) store.setActiveLayer(result.createdIds[0]);
          }}
        >
          ＋
        </button>
        <button
          type="button"
          className="layer-toggle"
          title="アートボードを複製（中身ごと右隣に。Ctrl+D）"
          onClick={(e) => (stopClick(e), run([{ type: 'duplicateArtboard', id: artboardId }]))}
        >
          ⧉
        </button>
        {doc.artboardOrder.length > 1 && (
          <button
            type="button"
            className="layer-toggle danger"
            title="アートボードを削除（中身ごと）"
            onClick={(e) => (stopClick(e), run([{ type: 'deleteArtboard', id: artboardId }]))}
          >
            ×
          </button>
        )}
      </div>
    </div>
  );
}

interface PendingDrag {
  ids: Id[];
  x: number;
  y: number;
  active: boolean;
}

function sameTarget(a: DropTarget | null, b: DropTarget | null): boolean {
  return a === b || (a !== null && b !== null && a.id === b.id && a.position === b.position);
}

/** The layers panel "アートボードとレイヤー". */
export function LayersPanel({ store, onError }: LayersPanelProps) {
  const doc = useStoreSelector(store, (state) => state.history.present);
  const selection = useStoreSelector(store, (state) => state.selection);
  const activeLayer = useStoreSelector(store, (state) => state.activeLayer);
  const selectedArtboard = useStoreSelector(store, (state) => state.selectedArtboard);
  const revealed = useStoreSelector(store, (state) => state.revealed);

  const [initial] = useState(() => {
    const state = store.getState();
    return followSelection(state.history.present, state.selection, state.selectedArtboard, initialOpen(state), new Set());
  });
  const [open, setOpen] = useState(initial.open);
  const [toggled, setToggled] = useState(initial.toggled);
  const [flash, setFlash] = useState<{ id: Id; seq: number } | null>(null);
  const [dropTarget, setDropTarget] = useState<DropTarget | null>(null);
  const panel = useRef<HTMLDivElement>(null);
  const drag = useRef<PendingDrag | null>(null);
  const target = useRef<DropTarget | null>(null);
  const swallowClick = useRef(false);
  const flashCount = useRef(0);

  // Following the selection, adjusted while rendering so that the rows show it in the same pass.
  const [followed, setFollowed] = useState({ selection, selectedArtboard });
  if (followed.selection !== selection || followed.selectedArtboard !== selectedArtboard) {
    setFollowed({ selection, selectedArtboard });
    const next = followSelection(doc, selection, selectedArtboard, open, toggled);
    if (next.open !== open) setOpen(next.open);
    if (next.toggled !== toggled) setToggled(next.toggled);
  }

  const latestError = useRef(onError);
  latestError.current = onError;
  const run = useMemo(() => runCommands(store, (text) => latestError.current(text)), [store]);

  const selected = useMemo(() => new Set(selection), [selection]);

  // Only the lines near the visible part are drawn; spacers stand for the others. An edit that
  // changes no row (a move, a colour) hands on the rows built before it; on a large document the
  // rows shown stay the last finished ones until the new ones are whole.
  const list = useRef<HTMLDivElement>(null);
  const [heights, setHeights] = useState(DEFAULT_LINE_HEIGHTS);
  const { shown, pending } = useLayerRows(doc, toggled, open, heights);
  const { items } = shown;
  // The lines shown, their names and locks, are those of the document they were made from.
  const shownDoc = shown.memo.doc;
  const offsets = useMemo(() => (shown.heights === heights ? shown.offsets : itemOffsets(items, heights)), [shown, items, heights]);
  const [view, setView] = useState(() => ({ top: 0, height: window.innerHeight }));
  // When the selected line is about to be scrolled into view, the lines around it are drawn at once;
  // while rows are being worked out that waits for them.
  const focusId = selection.length > 0 ? selection[selection.length - 1] : selectedArtboard;
  const focusDeps = [open, toggled, selection, selectedArtboard];
  const seenFocusDeps = useRef<unknown[]>([]);
  const focusOwed = !pending && focusDeps.some((dep, i) => dep !== seenFocusDeps.current[i]);
  let rangeTop = view.top;
  if (focusId !== null && focusOwed) {
    const index = items.indexOf(focusId);
    const top = index < 0 ? null : revealScrollTop(offsets[index], offsets[index + 1] - offsets[index], view.top, view.height);
    if (top !== null) rangeTop = top;
  }
  const range = visibleRange(offsets, rangeTop, view.height);
  const latestList = useRef({ items, offsets, range, view });
  latestList.current = { items, offsets, range, view };

  // Where the list starts in the panel's scrolled content, and the part of it in view.
  const readView = useCallback(() => {
    const scroller = panel.current;
    const lines = list.current;
    if (!scroller || !lines) return null;
    const listTop = lines.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
    // Without a layout (a panel not shown yet) the window's height bounds what can be seen.
    const height = scroller.clientHeight > 0 ? scroller.clientHeight : window.innerHeight;
    return { listTop, top: scroller.scrollTop - listTop, height };
  }, []);
  // Keeps the drawn range on the part in view; `exact` also records a scroll that kept the range.
  const syncView = useCallback(
    (exact = false) => {
      const seen = readView();
      if (!seen) return;
      const next = visibleRange(latestList.current.offsets, seen.top, seen.height);
      const current = latestList.current.range;
      if (next.first !== current.first || next.end !== current.end || (exact && seen.top !== latestList.current.view.top)) {
        setView({ top: seen.top, height: seen.height });
      }
    },
    [readView],
  );

  useLayoutEffect(() => {
    const lines = list.current;
    if (lines) {
      const row = lines.querySelector<HTMLElement>('.layer-row');
      const header = lines.querySelector<HTMLElement>('.layers-artboard-header');
      const measured = { row: row?.offsetHeight || heights.row, header: header?.offsetHeight || heights.header };
      if (measured.row !== heights.row || measured.header !== heights.header) setHeights(measured);
    }
    syncView();
  });

  useEffect(() => {
    const scroller = panel.current;
    if (!scroller || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => syncView());
    observer.observe(scroller);
    return () => observer.disconnect();
  }, [syncView]);

  // Scrolls the line of an id into view by the nearest edge.
  const scrollToLine = useCallback(
    (id: Id) => {
      const { items: lines, offsets: tops } = latestList.current;
      const index = lines.indexOf(id);
      const scroller = panel.current;
      const seen = readView();
      if (index < 0 || !scroller || !seen) return;
      const next = revealScrollTop(seen.listTop + tops[index], tops[index + 1] - tops[index], scroller.scrollTop, seen.height);
      if (next === null) return;
      scroller.scrollTop = next;
      syncView(true);
    },
    [readView, syncView],
  );

  const reveal = useCallback(
    (id: Id) => {
      const present = store.getState().history.present;
      const artboardId = artboardOfNode(present, id);
      if (artboardId === null) return;
      setOpen((prev) => withAdded(prev, artboardId));
      setToggled((prev) => expandToReveal(present, [id], prev));
      setFlash({ id, seq: ++flashCount.current });
    },
    [store],
  );

  // Before the screen shows rows that moved, the selected one is brought into view: once the
  // rows for the selection are whole, never on a list about to be replaced.
  useLayoutEffect(() => {
    if (!focusOwed) return;
    seenFocusDeps.current = [open, toggled, selection, selectedArtboard];
    if (focusId !== null) scrollToLine(focusId);
  }, [focusOwed, open, toggled, selection, selectedArtboard, focusId, scrollToLine]);

  // A reveal asked of the store flashes its row; one seen before the panel opened does not.
  const seenReveal = useRef(revealed?.seq ?? null);
  useEffect(() => {
    if (revealed === null || revealed.seq === seenReveal.current) return;
    seenReveal.current = revealed.seq;
    reveal(revealed.id);
  }, [revealed, reveal]);

  // A flashed row is scrolled to once the rows that hold it are whole.
  const flashScrolled = useRef<typeof flash>(null);
  useEffect(() => {
    if (flash === null || pending || flashScrolled.current === flash) return;
    flashScrolled.current = flash;
    scrollToLine(flash.id);
  }, [flash, pending, scrollToLine]);

  useEffect(() => {
    if (flash === null) return;
    const timer = setTimeout(() => setFlash((current) => (current === flash ? null : current)), REVEAL_FLASH_MS);
    return () => clearTimeout(timer);
  }, [flash, scrollToLine]);

  // Dragging: moves anywhere in the window; a release ends the drag and drops on the target.
  useEffect(() => {
    const setTarget = (next: DropTarget | null) => {
      if (sameTarget(target.current, next)) return;
      target.current = next;
      setDropTarget(next);
    };
    const onMove = (event: PointerEvent) => {
      const pending = drag.current;
      if (!pending) return;
      if (!pending.active) {
        if (Math.hypot(event.clientX - pending.x, event.clientY - pending.y) < DRAG_THRESHOLD) return;
        pending.active = true;
      }
      setTarget(dropTargetAt(event.clientX, event.clientY));
    };
    const onUp = () => {
      const pending = drag.current;
      if (!pending) return;
      drag.current = null;
      const dropOn = target.current;
      setTarget(null);
      if (!pending.active) return;
      // The click that ends a drag belongs to it; it follows the release in the same task.
      swallowClick.current = true;
      setTimeout(() => {
        swallowClick.current = false;
      }, 0);
      if (dropOn === null) return;
      const commands = dropCommands(store.getState().history.present, pending.ids, dropOn.id, dropOn.position);
      if (commands) run(commands);
    };
    const onCancel = () => {
      drag.current = null;
      setTarget(null);
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onCancel);
    return () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onCancel);
    };
  }, [store, run]);

  const actions = useMemo<RowActions>(
    () => ({
      pointerDown(event, row) {
        if (event.button !== 0) return;
        if ((event.target as Element).closest('button, input')) return;
        const state = store.getState();
        const ids = row.type !== 'layer' && state.selection.includes(row.id) ? [...state.selection] : [row.id];
        drag.current = { ids, x: event.clientX, y: event.clientY, active: false };
      },
      click(event, row) {
        if (swallowClick.current) {
          swallowClick.current = false;
          return;
        }
        if (row.type === 'layer') store.setActiveLayer(row.id);
        else clickNodeRow(store, row.id, event.shiftKey || event.metaKey || event.ctrlKey);
      },
      toggle: (id) => setToggled((prev) => withToggled(prev, id)),
      rename: (id, name) => run([{ type: 'updateNode', id, props: { name } }]),
      setVisible: (id, visible) => run([{ type: 'updateNode', id, props: { visible } }]),
      setLocked: (id, locked) => run([{ type: 'updateNode', id, props: { locked } }]),
      reveal,
      deleteLayer: (id) => run([{ type: 'deleteNodes', ids: [id] }]),
    }),
    [store, run, reveal],
  );

  const toggleOpen = useCallback((id: Id) => setOpen((prev) => withToggled(prev, id)), []);
  const openArtboard = useCallback((id: Id) => setOpen((prev) => withAdded(prev, id)), []);

  const addArtboard = (reference: boolean) => {
    const lastId = [...doc.artboardOrder].reverse().find((id) => getOwn(doc.artboards, id) !== undefined);
    const last = lastId === undefined ? undefined : getOwn(doc.artboards, lastId);
    const size = last ? { width: last.width, height: last.height } : DEFAULT_ARTBOARD_SIZE;
    const command = reference ? { type: 'createArtboard', name: '素材置き場', kind: 'reference', ...size } : { type: 'createArtboard', ...size };
    const result = run([command]);
    if (result.ok && result.createdIds.length > 0) store.selectArtboard(result.createdIds[0]);
  };

  const layerCounts = new Map(shownDoc.artboardOrder.map((id) => [id, getOwn(shownDoc.artboards, id)?.children.length ?? 0]));
  const renderItem = (item: PanelItem) => {
    if (item.kind === 'header') {
      return (
        <ArtboardHeader
          key={`artboard:${item.artboardId}`}
          store={store}
          doc={shownDoc}
          artboardId={item.artboardId}
          open={item.open}
          selected={item.artboardId === selectedArtboard}
          run={run}
          onToggle={toggleOpen}
          onOpen={openArtboard}
        />
      );
    }
    const row = item.row;
    return (
      <LayerRowView
        // A new key restarts the flash animation when the same row is revealed again.
        key={flash?.id === row.id ? `${row.id}:${flash.seq}` : row.id}
        row={row}
        selected={selected.has(row.id)}
        active={row.id === activeLayer}
        flashing={flash?.id === row.id}
        drop={dropTarget?.id === row.id ? dropTarget.position : null}
        deletable={(layerCounts.get(row.artboardId) ?? 0) > 1}
        lockerName={row.lockedBy === undefined ? '' : (shownDoc.nodes.get(row.lockedBy)?.name ?? row.lockedBy)}
        actions={actions}
      />
    );
  };

  return (
    <div className="layers-panel" ref={panel} onScroll={() => syncView()}>
      <h3 className="panel-title layers-title">アートボードとレイヤー</h3>
      {(doc.guides?.length ?? 0) > 0 && <GuidesList store={store} doc={doc} guides={doc.guides ?? []} run={run} />}
      <div className="layers-list" ref={list}>
        {range.first > 0 && <div style={{ height: offsets[range.first] }} />}
        {items.slice(range.first, range.end).map(renderItem)}
        {range.end < items.length && <div style={{ height: offsets[items.length] - offsets[range.end] }} />}
      </div>
      <div className="button-row layers-add">
        <button type="button" className="text-button small" onClick={() => addArtboard(false)}>
          ＋ アートボード
        </button>
        <button type="button" className="text-button small" title="参考画像・部品などを置く場所（書き出さない）" onClick={() => addArtboard(true)}>
          ＋ 素材置き場
        </button>
      </div>
    </div>
  );
}
