// The layers panel's row model: the document as a tree of artboard blocks and rows, front to
// back, with the expansion and inherited locks the panel shows.

import { ancestorsOf, clipMaskOf } from '../document/lookup';
import { isContainer, type Document, type GuideKind, type Id, type Node, type NodeType } from '../document/model';
import { getOwn } from '../document/ownMap';

/** Left padding step of one depth level, in pixels. */
export const ROW_INDENT = 16;
/** Pointer travel, in pixels, before a press on a row becomes a drag. */
export const DRAG_THRESHOLD = 4;
/** How long a revealed row flashes, in milliseconds. */
export const REVEAL_FLASH_MS = 1200;

/** The icon of each node type. */
export const NODE_TYPE_ICONS: Readonly<Record<NodeType, string>> = {
  layer: '▤',
  group: '▣',
  rect: '▭',
  ellipse: '◯',
  path: '✒',
  image: '🖼',
  text: 'T',
};

/** A row's part in a clip group: the clipped group, or the shape that clips it. */
export type ClipRole = 'clip' | 'mask';

/** The icon shown instead of the type icon for a clip role. */
export const CLIP_ROLE_ICONS: Readonly<Record<ClipRole, string>> = { clip: '✂', mask: '◌' };

/** The tooltip of a clip role's icon. */
export const CLIP_ROLE_TITLES: Readonly<Record<ClipRole, string>> = {
  clip: '切り抜きグループ',
  mask: '切り抜きの形（描かれない）',
};

/** The icon of each guide kind. */
export const GUIDE_ICONS: Readonly<Record<GuideKind, string>> = {
  thirds: '⋕',
  golden: '#',
  silver: '#',
  spiral: '@',
  silverSpiral: '@',
  dynamic: '⨯',
};

/** One node row of the panel. */
export interface LayerRow {
  id: Id;
  artboardId: Id;
  type: NodeType;
  name: string;
  depth: number;
  visible: boolean;
  locked: boolean;
  hasChildren: boolean;
  expanded: boolean;
  clipRole?: ClipRole;
  /** The nearest locked ancestor of a node that is not locked itself. */
  lockedBy?: Id;
}

/** One artboard's block: its header and, when open, its rows. */
export interface ArtboardBlock {
  artboardId: Id;
  name: string;
  open: boolean;
  rows: LayerRow[];
}

/** The icon a row shows: its clip role's, else its type's. */
export function rowIcon(row: Pick<LayerRow, 'type' | 'clipRole'>): string {
  return row.clipRole ? CLIP_ROLE_ICONS[row.clipRole] : NODE_TYPE_ICONS[row.type];
}

/** The left padding of a row at `depth`, in pixels. */
export function rowPadding(depth: number): number {
  return 4 + (depth + 1) * ROW_INDENT;
}

// The place in the tree shared by the children of one open container.
interface Frame {
  depth: number;
  lockedBy: Id | null;
  mask: Id | null;
}

/**
 * One layer's rows, front to back, kept as ids with their place in the tree: a row object is
 * made when it is asked for, so that a panel showing a few rows of a large layer makes those.
 */
export class LayerPart {
  readonly ids: Id[] = [];
  readonly #frameOf: number[] = [];
  readonly #frames: Frame[] = [];
  readonly #made = new Map<number, LayerRow>();

  constructor(
    readonly doc: Document,
    readonly artboardId: Id,
    readonly toggled: ReadonlySet<Id>,
  ) {}

  get length(): number {
    return this.ids.length;
  }

  /** The `index`th row; the same object each time. */
  rowAt(index: number): LayerRow {
    let row = this.#made.get(index);
    if (row) return row;
    const id = this.ids[index];
    const { depth, lockedBy, mask } = this.#frames[this.#frameOf[index]];
    const node = this.doc.nodes.get(id) as Node;
    row = {
      id,
      artboardId: this.artboardId,
      type: node.type,
      name: node.name,
      depth,
      visible: node.visible,
      locked: node.locked,
      hasChildren: isContainer(node) && node.children.length > 0,
      expanded: isExpanded(node, this.toggled),
    };
    if (clipMaskOf(this.doc, node)) row.clipRole = 'clip';
    else if (id === mask) row.clipRole = 'mask';
    if (!node.locked && lockedBy !== null) row.lockedBy = lockedBy;
    this.#made.set(index, row);
    return row;
  }

  // Builds the rows of the layer, depth first; iterative so that a deep chain of groups cannot
  // exhaust the stack. A node in `seen` (listed twice) is not shown again.
  build(layerId: Id, seen: Set<Id>): this {
    return finishSteps(this.buildSteps(layerId, seen, Infinity));
  }

  /** `build`, pausing about every `step` nodes. */
  *buildSteps(layerId: Id, seen: Set<Id>, step: number): Generator<void, this, void> {
    const { doc, toggled } = this;
    let count = 0;
    // The stack pops its last entry first, so children go on in stored (back to front) order.
    const stack: Id[] = [layerId];
    const stackFrame: number[] = [0];
    this.#frames.push({ depth: 0, lockedBy: null, mask: null });
    while (stack.length > 0) {
      if (++count >= step) {
        count = 0;
        yield;
      }
      const id = stack.pop() as Id;
      const frameIndex = stackFrame.pop() as number;
      const node = doc.nodes.get(id);
      if (!node || seen.has(id)) continue;
      seen.add(id);
      this.ids.push(id);
      this.#frameOf.push(frameIndex);
      if (isContainer(node) && isExpanded(node, toggled) && node.children.length > 0) {
        const frame = this.#frames[frameIndex];
        const clipMask = clipMaskOf(doc, node);
        const childFrame = this.#frames.length;
        this.#frames.push({ depth: frame.depth + 1, lockedBy: node.locked ? id : frame.lockedBy, mask: clipMask ? clipMask.id : null });
        for (const child of node.children) {
          stack.push(child);
          stackFrame.push(childFrame);
        }
      }
    }
    return this;
  }

  /**
   * These rows for `doc`, with rows for `ids` (children of the layer, front first, that hold no
   * rows of their own) put in right after the layer's row; null when the layer shows no children.
   */
  *withOnTop(doc: Document, ids: readonly Id[], step: number): Generator<void, LayerPart | null, void> {
    // The layer's children share the frame made right after the layer's own.
    if (this.#frames.length < 2 || this.#frameOf[1] !== 1) return null;
    const part = new LayerPart(doc, this.artboardId, this.toggled);
    part.ids.push(this.ids[0]);
    part.#frameOf.push(this.#frameOf[0]);
    for (const id of ids) {
      part.ids.push(id);
      part.#frameOf.push(1);
    }
    for (let i = 1; i < this.ids.length; i++) {
      part.ids.push(this.ids[i]);
      part.#frameOf.push(this.#frameOf[i]);
      if (i % step === 0) yield;
    }
    for (const frame of this.#frames) part.#frames.push(frame);
    return part;
  }
}

/** Runs `steps` to their end and gives what they give. */
export function finishSteps<T>(steps: Generator<void, T, void>): T {
  for (;;) {
    const next = steps.next();
    if (next.done) return next.value;
  }
}

/** About how many nodes the row steps work through between two pauses. */
export const ROWS_STEP = 512;

// The steps over a change pause eight times as often as those over ids: each changed node is
// looked up in the document's maps, several microseconds apiece in the page, and 512 of them
// ran a slice past its end by 3 ms.
function changeStep(step: number): number {
  return Math.max(1, Math.floor(step / 8));
}

function isExpanded(node: Node, toggled: ReadonlySet<Id>): boolean {
  return node.type === 'layer' ? !toggled.has(node.id) : node.type === 'group' && toggled.has(node.id);
}

// Each layer's rows, built, or taken from `reuse` where it has them.
type LayerParts = Map<Id, LayerPart>;

// The parts behind each open block's rows.
const blockParts = new WeakMap<ArtboardBlock, readonly LayerPart[]>();

/** The layer parts an open block's rows come from, front to back; null for a block not built here. */
export function partsOfBlock(block: ArtboardBlock): readonly LayerPart[] | null {
  return blockParts.get(block) ?? null;
}

// An open artboard's layers front to back, each layer's part recorded in `parts`.
function* artboardParts(
  doc: Document,
  artboardId: Id,
  layers: readonly Id[],
  toggled: ReadonlySet<Id>,
  parts: LayerParts,
  reuse: LayerParts | undefined,
  step: number,
): Generator<void, LayerPart[], void> {
  const list: LayerPart[] = [];
  const seen = new Set<Id>();
  for (let i = layers.length - 1; i >= 0; i--) {
    const id = layers[i];
    if (parts.has(id)) continue;
    const part = reuse?.get(id) ?? (yield* new LayerPart(doc, artboardId, toggled).buildSteps(id, seen, step));
    parts.set(id, part);
    list.push(part);
  }
  return list;
}

// A block whose rows are made from its parts when first read.
function openBlock(artboardId: Id, name: string, list: readonly LayerPart[]): ArtboardBlock {
  let rows: LayerRow[] | null = null;
  const block: ArtboardBlock = {
    artboardId,
    name,
    open: true,
    get rows(): LayerRow[] {
      if (rows === null) {
        rows = [];
        // One at a time: a long layer has more rows than a call takes arguments.
        for (const part of list) for (let i = 0; i < part.length; i++) rows.push(part.rowAt(i));
      }
      return rows;
    },
  };
  blockParts.set(block, list);
  return block;
}

function* blocksOf(
  doc: Document,
  toggled: ReadonlySet<Id>,
  open: ReadonlySet<Id>,
  parts: LayerParts,
  reuse: LayerParts | undefined,
  step: number,
): Generator<void, ArtboardBlock[], void> {
  const blocks: ArtboardBlock[] = [];
  for (const artboardId of doc.artboardOrder) {
    const artboard = getOwn(doc.artboards, artboardId);
    if (!artboard) continue;
    if (open.has(artboardId)) {
      blocks.push(openBlock(artboardId, artboard.name, yield* artboardParts(doc, artboardId, artboard.children, toggled, parts, reuse, step)));
    } else {
      blocks.push({ artboardId, name: artboard.name, open: false, rows: [] });
    }
  }
  return blocks;
}

/**
 * One block per artboard in `artboardOrder`; an open block lists its layers and their contents
 * front to back. Layers are expanded unless toggled, groups only when toggled.
 */
export function layerRows(doc: Document, toggled: ReadonlySet<Id>, open: ReadonlySet<Id>): ArtboardBlock[] {
  return finishSteps(blocksOf(doc, toggled, open, new Map(), undefined, Infinity));
}

// What a row shows of a node, and of a container the list its rows follow.
function sameRowSource(before: Node, after: Node): boolean {
  if (before.type !== after.type || before.name !== after.name || before.visible !== after.visible) return false;
  if (before.locked !== after.locked || before.parentId !== after.parentId) return false;
  if (isContainer(before) && isContainer(after) && before.children !== after.children) return false;
  return before.type !== 'group' || after.type !== 'group' || before.clipMaskId === after.clipMaskId;
}

/**
 * Whether `layerRows` gives the same blocks for `after` as for `before`: no node was added or
 * removed and none changed what its row shows (a move, a resize or a colour leaves the rows as
 * they were). Costs about the size of the change, where building the rows costs the document.
 */
export function sameLayerRows(before: Document, after: Document): boolean {
  return finishSteps(sameRowsSteps(before, after, Infinity));
}

function* sameRowsSteps(before: Document, after: Document, step: number): Generator<void, boolean, void> {
  if (before === after) return true;
  if (before.artboardOrder.length !== after.artboardOrder.length) return false;
  for (let i = 0; i < after.artboardOrder.length; i++) {
    const id = after.artboardOrder[i];
    if (before.artboardOrder[i] !== id) return false;
    const was = getOwn(before.artboards, id);
    const is = getOwn(after.artboards, id);
    if (was !== is && (!was || !is || was.name !== is.name || was.children !== is.children)) return false;
  }
  const every = changeStep(step);
  let count = 0;
  for (const [id, previous] of after.nodes.changesSince(before.nodes)) {
    const node = after.nodes.get(id);
    if (!previous || !node || !sameRowSource(previous, node)) return false;
    if (++count % every === 0) yield;
  }
  return true;
}

/** The blocks `layerRows` built for one document and expansion, kept to be handed on unchanged. */
export interface LayerRowsMemo {
  doc: Document;
  toggled: ReadonlySet<Id>;
  open: ReadonlySet<Id>;
  blocks: ArtboardBlock[];
  /** The rows of each layer of the open artboards, made when read. */
  parts?: LayerParts;
}

// The layer a node sits in (itself for a layer); null when its parents lead to none.
function layerOf(doc: Document, node: Node): Id | null {
  let at: Node | undefined = node;
  // Bounded: a malformed tree whose parents form a loop must not hang the panel.
  for (let steps = doc.nodes.size; at && at.type !== 'layer' && steps > 0; steps--) at = doc.nodes.get(at.parentId);
  return at?.type === 'layer' ? at.id : null;
}

// `layerOf` in one document, remembered per parent: the nodes a batch adds share a few parents,
// and walking up from each of thousands of them held the panel for tens of milliseconds.
function layerFinder(doc: Document): (node: Node) => Id | null {
  const byParent = new Map<Id, Id | null>();
  return (node) => {
    if (node.type === 'layer') return node.id;
    let layer = byParent.get(node.parentId);
    if (layer === undefined) {
      const parent = doc.nodes.get(node.parentId);
      layer = parent ? layerOf(doc, parent) : null;
      byParent.set(node.parentId, layer);
    }
    return layer;
  };
}

// A changed node's version after and before the change (undefined where it is not).
type NodeChange = readonly [after: Node | undefined, before: Node | undefined];

// The layers whose rows may differ between the two documents, each with its nodes that changed
// what their rows show, or null when that cannot be told for less than building every row anew.
function* changedLayers(before: Document, after: Document, step: number): Generator<void, Map<Id, Map<Id, NodeChange>> | null, void> {
  const changes = after.nodes.changesSince(before.nodes);
  if (changes.size > after.nodes.size / 2) return null;
  const layers = new Map<Id, Map<Id, NodeChange>>();
  const layerAfter = layerFinder(after);
  const layerBefore = layerFinder(before);
  const note = (layer: Id, id: Id, change: NodeChange) => {
    let nodes = layers.get(layer);
    if (nodes === undefined) layers.set(layer, (nodes = new Map()));
    nodes.set(id, change);
  };
  const every = changeStep(step);
  let count = 0;
  for (const [id, previous] of changes) {
    if (++count % every === 0) yield;
    const node = after.nodes.get(id);
    if (previous && node && sameRowSource(previous, node)) continue;
    const change: NodeChange = [node, previous];
    const layerNow = node ? layerAfter(node) : undefined;
    const layerThen = previous ? layerBefore(previous) : undefined;
    if (layerNow === null || layerThen === null) return null;
    if (layerNow !== undefined) note(layerNow, id, change);
    if (layerThen !== undefined && layerThen !== layerNow) note(layerThen, id, change);
  }
  return layers;
}

// The rows of a layer whose only change is new shapes put on top of it (a batch's), made from
// its rows before without walking the layer again; null in any other case. The nodes come from
// `changed`: looking each up again in the document's maps cost as much as the rest.
function* rowsWithNewOnTop(
  part: LayerPart,
  before: Document,
  after: Document,
  layerId: Id,
  changed: ReadonlyMap<Id, NodeChange>,
  toggled: ReadonlySet<Id>,
  step: number,
): Generator<void, LayerPart | null, void> {
  const was = before.nodes.get(layerId);
  const is = after.nodes.get(layerId);
  if (was?.type !== 'layer' || is?.type !== 'layer' || part.ids[0] !== layerId) return null;
  if (was.name !== is.name || was.visible !== is.visible || was.locked !== is.locked || was.parentId !== is.parentId) return null;
  if (!isExpanded(is, toggled)) return null;
  const added = is.children.length - was.children.length;
  // The layer itself and each new child changed, nothing else in it.
  if (added <= 0 || changed.size !== added + 1) return null;
  for (let i = 0; i < was.children.length; i++) {
    if (was.children[i] !== is.children[i]) return null;
    if (i % step === step - 1) yield;
  }
  const every = changeStep(step);
  const ids: Id[] = [];
  // Checked as they come, so that no step goes over the whole batch at once.
  const listed = new Set<Id>();
  for (let i = is.children.length - 1; i >= was.children.length; i--) {
    if (i % every === 0) yield;
    const id = is.children[i];
    const change = changed.get(id);
    const node = change?.[0];
    // A changed node with no version before is new to the document.
    if (!node || change[1] !== undefined || node.parentId !== layerId || (isContainer(node) && node.children.length > 0)) return null;
    if (listed.has(id)) return null;
    listed.add(id);
    ids.push(id);
  }
  let count = 0;
  for (const [id, [node]] of changed) {
    if (id !== layerId && node?.parentId !== layerId) return null;
    if (++count % every === 0) yield;
  }
  return yield* part.withOnTop(after, ids, step);
}

/**
 * `layerRows`, handing on `memo`'s blocks when they still hold for the document and expansion,
 * and the rows of every layer that nothing changed: a batch into one layer of a large document
 * builds that layer's rows, not the document's.
 */
export function layerRowsAfter(memo: LayerRowsMemo | null, doc: Document, toggled: ReadonlySet<Id>, open: ReadonlySet<Id>): LayerRowsMemo {
  return finishSteps(layerRowsSteps(memo, doc, toggled, open, Infinity));
}

/**
 * `layerRowsAfter` in steps of about `step` nodes each, so that the rows of a large document can
 * be worked out between other tasks; nothing is shared until the last step gives the memo.
 */
export function* layerRowsSteps(
  memo: LayerRowsMemo | null,
  doc: Document,
  toggled: ReadonlySet<Id>,
  open: ReadonlySet<Id>,
  step = ROWS_STEP,
): Generator<void, LayerRowsMemo, void> {
  const same = memo !== null && memo.toggled === toggled && memo.open === open;
  if (same && (yield* sameRowsSteps(memo.doc, doc, step))) {
    return memo.doc === doc ? memo : { ...memo, doc };
  }
  const parts: LayerParts = new Map();
  const changed = same && memo.parts !== undefined ? yield* changedLayers(memo.doc, doc, step) : null;
  let reuse: LayerParts | undefined;
  if (changed !== null && memo?.parts !== undefined) {
    reuse = new Map(memo.parts);
    for (const [id, ids] of changed) {
      const before = reuse.get(id);
      const grown = before === undefined ? null : yield* rowsWithNewOnTop(before, memo.doc, doc, id, ids, toggled, step);
      if (grown === null) reuse.delete(id);
      else reuse.set(id, grown);
    }
  }
  return { doc, toggled, open, blocks: yield* blocksOf(doc, toggled, open, parts, reuse, step), parts };
}

/** The toggled set with every ancestor of the existing ids expanded; the same set when nothing changed. */
export function expandToReveal(doc: Document, ids: readonly Id[], toggled: ReadonlySet<Id>): ReadonlySet<Id> {
  let next: Set<Id> | null = null;
  for (const id of ids) {
    if (!doc.nodes.has(id)) continue;
    for (const ancestor of ancestorsOf(doc, id)) {
      const current: ReadonlySet<Id> = next ?? toggled;
      if (ancestor.type === 'layer' && current.has(ancestor.id)) {
        next ??= new Set(toggled);
        next.delete(ancestor.id);
      } else if (ancestor.type === 'group' && !current.has(ancestor.id)) {
        next ??= new Set(toggled);
        next.add(ancestor.id);
      }
    }
  }
  return next ?? toggled;
}

/** The artboard that holds a node (a layer's own artboard); null when none. */
export function artboardOfNode(doc: Document, id: Id): Id | null {
  let node = doc.nodes.get(id);
  // Bounded: a malformed tree whose parents form a loop must not hang the panel.
  for (let steps = doc.nodes.size; node && node.type !== 'layer' && steps > 0; steps--) node = doc.nodes.get(node.parentId);
  return node?.type === 'layer' && getOwn(doc.artboards, node.parentId) ? node.parentId : null;
}

/** What the panel opens and expands for a selection: only the artboard of the last selected node (or the selected artboard), its ancestors expanded; the given sets when nothing changes. */
export function followSelection(
  doc: Document,
  selection: readonly Id[],
  selectedArtboard: Id | null,
  open: ReadonlySet<Id>,
  toggled: ReadonlySet<Id>,
): { open: ReadonlySet<Id>; toggled: ReadonlySet<Id> } {
  const last = selection.length > 0 ? selection[selection.length - 1] : null;
  const artboardId = last !== null ? artboardOfNode(doc, last) : selectedArtboard;
  if (artboardId === null) return { open, toggled };
  return {
    open: open.size === 1 && open.has(artboardId) ? open : new Set([artboardId]),
    toggled: selection.length > 0 ? expandToReveal(doc, selection, toggled) : toggled,
  };
}
