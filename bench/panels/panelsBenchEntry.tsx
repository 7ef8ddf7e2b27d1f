// The page side of the panels benchmark: the real store and both side panels on a 5,000-node
// document of 50 layers, mounted with React in the page and timed to the end of layout.

import { createRoot, type Root } from 'react-dom/client';
import { flushSync } from 'react-dom';
import { deterministicEnv } from '../../ui/document/commandEnv';
import '../../ui/document/commands/index';
import { IdMap } from '../../ui/document/idMap';
import type { Artboard, Document, Id, Node } from '../../ui/document/model';
import { createEditorStore, type EditorStore } from '../../ui/editor/editorStore';
import { LayersPanel } from '../../ui/editor/LayersPanel';
import { PropertiesPanel } from '../../ui/editor/PropertiesPanel';
import { layerRows } from '../../ui/editor/layerRows';

const NODES = 5000;
const LAYERS = 50;

/** The benchmark document: 50 layers spread over `boards` artboards; each layer's nodes are rects, ellipses and groups of three rects. */
export function benchDocument(boards: number): { doc: Document; leaves: Id[][] } {
  const artboards: Record<Id, Artboard> = {};
  const nodes: [Id, Node][] = [];
  const order: Id[] = [];
  const leaves: Id[][] = [];
  const perLayer = NODES / LAYERS - 1;
  const layersPerBoard = LAYERS / boards;
  for (let b = 0; b < boards; b++) {
    const boardId = `board_${b}`;
    order.push(boardId);
    artboards[boardId] = { id: boardId, name: `ページ ${b + 1}`, x: b * 1100, y: 0, width: 1000, height: 1000, children: [] };
    leaves.push([]);
  }
  for (let l = 0; l < LAYERS; l++) {
    const b = Math.floor(l / layersPerBoard);
    const boardId = `board_${b}`;
    const layerId = `layer_${l}`;
    artboards[boardId].children.push(layerId);
    const children: Id[] = [];
    let count = 0;
    for (let i = 0; count < perLayer; i++) {
      const id = `n_${l}_${i}`;
      const common = { name: `図形 ${l}-${i}`, visible: i % 17 !== 0, locked: i % 23 === 0 };
      const shape = { fill: '#4A90D9', stroke: { color: '#000000', width: 1 }, opacity: 1, rotation: 0, x: (i % 30) * 30, y: Math.floor(i / 30) * 30, width: 20, height: 20 };
      children.push(id);
      if (i % 10 === 9 && count + 4 <= perLayer) {
        const inner = [0, 1, 2].map((k) => `${id}_${k}`);
        nodes.push([id, { ...common, id, parentId: layerId, type: 'group', children: inner }]);
        for (const childId of inner) nodes.push([childId, { ...common, ...shape, id: childId, parentId: id, type: 'rect', cornerRadius: 0 }]);
        count += 4;
      } else {
        nodes.push([id, i % 2 ? { ...common, ...shape, id, parentId: layerId, type: 'ellipse' } : { ...common, ...shape, id, parentId: layerId, type: 'rect', cornerRadius: 0 }]);
        if (!common.locked) leaves[b].push(id);
        count++;
      }
    }
    nodes.push([layerId, { id: layerId, name: `レイヤー ${l + 1}`, parentId: boardId, visible: true, locked: false, type: 'layer', children }]);
  }
  return { doc: { version: 1, id: 'bench', name: 'bench', artboardOrder: order, artboards, nodes: IdMap.from(nodes) }, leaves };
}

interface Figures {
  runs: number;
  medianMs: number;
  p95Ms: number;
  maxMs: number;
}

function figures(times: number[]): Figures {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { runs: times.length, medianMs: at(0.5), p95Ms: at(0.95), maxMs: sorted[sorted.length - 1] };
}

// React's scheduler yields through a message channel; so does this, to see its work done.
const channel = new MessageChannel();
const waiting: (() => void)[] = [];
channel.port1.onmessage = () => waiting.shift()?.();
function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    waiting.push(resolve);
    channel.port2.postMessage(null);
  });
}

function layout(host: HTMLElement): void {
  void host.offsetHeight;
}

async function until(test: () => boolean): Promise<void> {
  for (let i = 0; i < 10_000 && !test(); i++) await nextTask();
  if (!test()) throw new Error('the panels never showed the change');
}

function host(): HTMLElement {
  const side = document.createElement('aside');
  side.className = 'side-panel';
  side.style.height = '900px';
  document.body.append(side);
  return side;
}

function mountPanels(store: EditorStore, target: HTMLElement, which: 'layers' | 'both'): Root {
  const root = createRoot(target);
  const noop = () => {};
  flushSync(() =>
    root.render(
      which === 'layers' ? (
        <LayersPanel store={store} onError={noop} />
      ) : (
        <>
          <PropertiesPanel store={store} onError={noop} onExportSequence={noop} onPreviewSequence={noop} />
          <LayersPanel store={store} onError={noop} />
        </>
      ),
    ),
  );
  return root;
}

const rowSelected = (target: HTMLElement, id: Id) =>
  [...target.querySelectorAll('.layer-row.selected')].some((row) => row.getAttribute('data-row-id') === id);
const titleShows = (target: HTMLElement, name: string) => target.querySelector('.properties-panel .panel-title')?.textContent === name;

/** Runs every measurement for a document of `boards` artboards; `rows` counts the rows drawn after a mount. */
async function measure(boards: number, rounds: number, selections: number): Promise<Record<string, unknown>> {
  const { doc, leaves } = benchDocument(boards);
  const mountTimes: number[] = [];
  let rows = 0;
  for (let r = 0; r < rounds; r++) {
    const store = createEditorStore(doc, deterministicEnv());
    const target = host();
    const start = performance.now();
    const root = mountPanels(store, target, 'layers');
    layout(target);
    mountTimes.push(performance.now() - start);
    rows = target.querySelectorAll('.layer-row').length;
    root.unmount();
    target.remove();
    await nextTask();
  }

  const store = createEditorStore(doc, deterministicEnv());
  const target = host();
  const root = mountPanels(store, target, 'both');
  const timeSelection = async (pick: (i: number) => Id) => {
    const times: number[] = [];
    for (let i = 0; i < selections; i++) {
      const id = pick(i);
      const name = doc.nodes.get(id)?.name ?? '';
      const start = performance.now();
      store.setSelection([id]);
      await until(() => rowSelected(target, id) && titleShows(target, name));
      layout(target);
      times.push(performance.now() - start);
      await nextTask();
    }
    return figures(times);
  };
  // Alternate between the first two artboards (or two far apart layers of the only one).
  const other = boards > 1 ? 1 : 0;
  const across = await timeSelection((i) => leaves[i % 2 === 0 ? 0 : other][i % 2 === 0 ? i : leaves[other].length - 1 - i]);
  const within = await timeSelection((i) => leaves[other][(i * 7) % leaves[other].length]);
  root.unmount();
  target.remove();
  const listed = layerRows(doc, new Set(), new Set([doc.artboardOrder[0]]))[0].rows.length;
  return { boards, nodes: doc.nodes.size, rows, listed, mount: figures(mountTimes), across, within };
}

(globalThis as unknown as { __vdBench: unknown }).__vdBench = {
  async runBench(options: { rounds: number; selections: number }) {
    // A first pass warms the engine's compiled code; its figures are dropped.
    await measure(5, 5, 10);
    return [await measure(5, options.rounds, options.selections), await measure(1, options.rounds, options.selections)];
  },
};
