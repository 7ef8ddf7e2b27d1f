// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { randomIdEnv } from '../../document/commandEnv';
import { commitFocusedField } from '../../document/fieldCommits';
import type { TextNode } from '../../document/model';
import { artboard, layer, makeDocument, rect, text } from '../../document/testFixtures';
import { fallbackMeasurer } from '../../document/textLayout';
import { createEditorStore, type EditorStore } from '../editorStore';
import { mountCanvasView, type CanvasViewApi } from './canvasViewController';
import { fakeViewRenderer, type FakeViewRenderer } from './fakeViewRenderer';

// Artboard "a1" (0, 0, 200 × 100) with rect "r1" (10, 10, 20 × 20) and text "t1" at (50, 50);
// artboard "a2" at (300, 0), 100 × 100.
function sampleStore(): EditorStore {
  const doc = makeDocument(
    [artboard('a1', ['l1'], { width: 200, height: 100 }), artboard('a2', ['l2'], { x: 300 })],
    [layer('l1', 'a1', ['r1', 't1']), layer('l2', 'a2'), rect('r1', 'l1', { x: 10, y: 10, width: 20, height: 20 }), text('t1', 'l1', { x: 50, y: 50, width: 40, height: 24, content: '元の文' })],
  );
  return createEditorStore(doc, { ...randomIdEnv, text: fallbackMeasurer });
}

interface Mounted {
  store: EditorStore;
  renderer: FakeViewRenderer;
  canvas: HTMLCanvasElement;
  container: HTMLDivElement;
  api: CanvasViewApi;
  errors: string[];
  notices: string[];
  frames: (() => void)[];
  layout(width: number, height: number): void;
  runFrames(): void;
  runDeferred(): void;
  unmount(): void;
}

let mounted: Mounted[] = [];
afterEach(() => {
  for (const m of mounted) m.unmount();
  mounted = [];
  document.body.innerHTML = '';
});

function mount(store = sampleStore(), beforeReady?: (api: CanvasViewApi) => void): Mounted {
  const container = document.createElement('div');
  const canvas = document.createElement('canvas');
  container.appendChild(canvas);
  document.body.appendChild(container);
  const frames: (() => void)[] = [];
  const deferred: (() => void)[] = [];
  let onSize: ((w: number, h: number) => void) | null = null;
  let renderer!: FakeViewRenderer;
  let api!: CanvasViewApi;
  const errors: string[] = [];
  const notices: string[] = [];
  const unmount = mountCanvasView(
    container,
    canvas,
    store,
    {
      onReady: (ready) => {
        api = ready;
        beforeReady?.(ready);
      },
      onError: (m) => errors.push(m),
      onNotice: (m) => notices.push(m),
    },
    {
      createRenderer: () => (renderer = fakeViewRenderer(store)),
      requestFrame: (run) => frames.push(run),
      cancelFrame: (handle) => {
        frames[handle - 1] = () => {};
      },
      observeSize: (_el, cb) => {
        onSize = cb;
        return () => (onSize = null);
      },
      defer: (run) => deferred.push(run),
    },
  );
  const m: Mounted = {
    store, renderer, canvas, container, api, errors, notices, frames,
    layout: (w, h) => onSize?.(w, h),
    runFrames() {
      const pending = frames.splice(0);
      for (const run of pending) run();
    },
    runDeferred() {
      for (const run of deferred.splice(0)) run();
    },
    unmount,
  };
  mounted.push(m);
  return m;
}

function pointer(canvas: HTMLCanvasElement, type: string, x: number, y: number, init: PointerEventInit = {}): void {
  canvas.dispatchEvent(new PointerEvent(type, { clientX: x, clientY: y, bubbles: true, cancelable: true, pointerId: 1, ...init }));
}

const steps = (store: EditorStore) => store.getState().history.past.length;

describe('pointer input', () => {
  it('routes a primary drag to the tool, one move per frame, a pending move delivered before the release', () => {
    const m = mount();
    m.store.setTool('rect');
    const preview = vi.spyOn(m.store, 'previewCommands');
    pointer(m.canvas, 'pointerdown', 100, 40, { button: 0, buttons: 1 });
    pointer(m.canvas, 'pointermove', 120, 50, { buttons: 1 });
    pointer(m.canvas, 'pointermove', 140, 60, { buttons: 1 });
    expect(preview).not.toHaveBeenCalled();
    expect(m.frames).toHaveLength(1);
    m.runFrames();
    expect(preview).toHaveBeenCalledTimes(1);
    pointer(m.canvas, 'pointermove', 150, 70, { buttons: 1 });
    pointer(m.canvas, 'pointerup', 150, 70, { button: 0, buttons: 0 });
    expect(preview).toHaveBeenCalledTimes(2);
    const created = m.store.getState().history.present.nodes.get(m.store.getState().selection[0]);
    expect(created).toMatchObject({ type: 'rect', x: 100, y: 40, width: 50, height: 30 });
    m.runFrames();
    expect(preview).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['the middle button', { button: 1, buttons: 4 }, false],
    ['the primary button while Space is held', { button: 0, buttons: 1 }, true],
  ])('a drag with %s pans and never reaches the tool', (_name, buttons, space) => {
    const m = mount();
    m.store.setTool('rect');
    if (space) window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Space', key: ' ' }));
    if (space) expect(m.canvas.style.cursor).toBe('grab');
    pointer(m.canvas, 'pointerdown', 100, 40, buttons);
    expect(m.canvas.style.cursor).toBe('grabbing');
    pointer(m.canvas, 'pointermove', 130, 20, { buttons: buttons.buttons });
    pointer(m.canvas, 'pointerup', 130, 20, { button: buttons.button, buttons: 0 });
    m.runFrames();
    expect(m.renderer.calls).toContain('panBy 30 -20');
    expect(steps(m.store)).toBe(0);
    expect(m.store.getState().preview).toBeNull();
    expect(m.canvas.style.cursor).toBe(space ? 'grab' : 'crosshair');
    window.dispatchEvent(new KeyboardEvent('keyup', { code: 'Space', key: ' ' }));
    expect(m.canvas.style.cursor).toBe('crosshair');
  });

  it('a Space released while the window was in the background no longer pans', () => {
    const m = mount();
    m.store.setTool('rect');
    window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Space', key: ' ' }));
    window.dispatchEvent(new Event('blur'));
    expect(m.canvas.style.cursor).toBe('crosshair');
    pointer(m.canvas, 'pointerdown', 10, 10, { button: 0, buttons: 1 });
    pointer(m.canvas, 'pointermove', 60, 60, { buttons: 1 });
    pointer(m.canvas, 'pointerup', 60, 60, { button: 0, buttons: 0 });
    expect(steps(m.store)).toBe(1);
  });

  it('Space typed into a text field does not start panning', () => {
    const m = mount();
    const input = document.createElement('input');
    document.body.appendChild(input);
    const event = new KeyboardEvent('keydown', { code: 'Space', key: ' ', bubbles: true, cancelable: true });
    input.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
    expect(m.canvas.style.cursor).toBe('default');
  });

  it('hover goes to a tool that has it, with no button held', () => {
    const m = mount();
    m.store.setTool('pen');
    pointer(m.canvas, 'pointerdown', 10, 10, { button: 0, buttons: 1 });
    pointer(m.canvas, 'pointerup', 10, 10, { button: 0, buttons: 0 });
    pointer(m.canvas, 'pointermove', 90, 10, { buttons: 0 });
    m.runFrames();
    const preview = m.store.getState().preview;
    const path = [...preview!.nodes.values()].find((n) => n.type === 'path');
    expect(path).toMatchObject({ contours: [{ closed: false, anchors: [{ x: 10, y: 10 }, { x: 90, y: 10 }] }] });
  });

  it.each([
    [{ deltaY: 100, ctrlKey: true }, 1 / 1.21],
    [{ deltaY: -50, metaKey: true }, 1.1],
    [{ deltaY: -3, deltaMode: 1, ctrlKey: true }, 1.1 ** (48 / 50)],
    [{ deltaY: 1, deltaMode: 2, ctrlKey: true }, 1 / 1.25],
  ])('wheel %j zooms about the pointer', (init, factor) => {
    const m = mount();
    m.layout(400, 200);
    m.renderer.zoom = 1;
    m.renderer.origin = { x: 0, y: 0 };
    const event = new WheelEvent('wheel', { clientX: 40, clientY: 20, cancelable: true, ...init });
    m.canvas.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(m.renderer.zoom).toBeCloseTo(factor, 12);
    const anchor = m.renderer.viewToWorld(40, 20);
    expect(anchor.x).toBeCloseTo(40, 9);
    expect(anchor.y).toBeCloseTo(20, 9);
  });

  it('a plain wheel pans by minus its deltas', () => {
    const m = mount();
    m.canvas.dispatchEvent(new WheelEvent('wheel', { deltaX: 5, deltaY: 30, cancelable: true }));
    expect(m.renderer.calls).toContain('panBy -5 -30');
  });

  it('a wheel counting lines or pages pans by their pixels', () => {
    const m = mount();
    m.layout(400, 200);
    m.canvas.dispatchEvent(new WheelEvent('wheel', { deltaX: 1, deltaY: 2, deltaMode: 1, cancelable: true }));
    m.canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: -1, deltaMode: 2, cancelable: true }));
    expect(m.renderer.calls.filter((c) => c.startsWith('panBy'))).toEqual(['panBy -16 -32', 'panBy 0 200']);
  });
});

describe('layout and the view interface', () => {
  it('fits every artboard at the first layout with a width', () => {
    const m = mount();
    m.layout(0, 0);
    expect(m.renderer.calls.filter((c) => c.startsWith('fitTo'))).toEqual([]);
    m.layout(800, 400);
    expect(m.renderer.calls.filter((c) => c.startsWith('fitTo'))).toEqual(['fitTo 0 0 400 100 0.9']);
    m.layout(600, 300);
    expect(m.renderer.calls.filter((c) => c.startsWith('fitTo'))).toHaveLength(1);
  });

  it('applies a focus asked before the first layout instead of the fit-all', () => {
    const m = mount(sampleStore(), (api) => api.focus({ x: 10, y: 10, width: 20, height: 20 }));
    m.layout(800, 400);
    expect(m.renderer.calls.filter((c) => c.startsWith('fitTo'))).toEqual(['fitTo 10 10 20 20 0.9']);
    expect(m.api.viewCenter()).toEqual({ x: 20, y: 20 });
  });

  it('zoomBy zooms about the view centre; fit fits all artboards again', () => {
    const m = mount();
    m.layout(800, 400);
    const center = m.api.viewCenter();
    m.api.zoomBy(2);
    expect(m.api.viewCenter().x).toBeCloseTo(center.x, 9);
    expect(m.api.viewCenter().y).toBeCloseTo(center.y, 9);
    m.api.fit();
    expect(m.renderer.calls.filter((c) => c.startsWith('fitTo'))).toEqual(['fitTo 0 0 400 100 0.9', 'fitTo 0 0 400 100 0.9']);
  });

  it('handleKey offers keys to the tool; an Escape it does not take cancels the gesture and answers false', () => {
    const m = mount();
    pointer(m.canvas, 'pointerdown', 150, 80, { button: 0, buttons: 1 });
    pointer(m.canvas, 'pointermove', 190, 95, { buttons: 1 });
    m.runFrames();
    expect(m.renderer.renders.at(-1)!.overlay.marquee).not.toBeNull();
    expect(m.api.handleKey('Escape')).toBe(false);
    expect(m.renderer.renders.at(-1)!.overlay.marquee).toBeNull();
    // A second Escape has no marquee to take away, and draws nothing again.
    const renders = m.renderer.renders.length;
    expect(m.api.handleKey('Escape')).toBe(false);
    expect(m.renderer.renders.length).toBe(renders);
    m.store.setTool('pen');
    pointer(m.canvas, 'pointerdown', 10, 10, { button: 0, buttons: 1 });
    pointer(m.canvas, 'pointerup', 10, 10, { button: 0, buttons: 0 });
    pointer(m.canvas, 'pointerdown', 60, 10, { button: 0, buttons: 1 });
    pointer(m.canvas, 'pointerup', 60, 10, { button: 0, buttons: 0 });
    expect(m.api.handleKey('Enter')).toBe(true);
    expect(steps(m.store)).toBe(1);
  });

  it('a tool switch sets the cursor and ends the old tool, which for the pen keeps the open path', () => {
    const m = mount();
    m.store.setTool('pen');
    expect(m.canvas.style.cursor).toBe('crosshair');
    for (const x of [10, 60]) {
      pointer(m.canvas, 'pointerdown', x, 10, { button: 0, buttons: 1 });
      pointer(m.canvas, 'pointerup', x, 10, { button: 0, buttons: 0 });
    }
    m.store.setTool('text');
    expect(m.canvas.style.cursor).toBe('text');
    expect(steps(m.store)).toBe(1);
    expect(m.renderer.renders.at(-1)!.overlay.penPoints).toBeNull();
  });

  it('draws the select tool\'s marks only with the select tool', () => {
    const m = mount();
    m.store.selectArtboard('a1');
    expect(m.renderer.renders.at(-1)!.overlay).toMatchObject({ showHandles: true, artboard: { id: 'a1' } });
    m.store.setTool('rect');
    expect(m.renderer.renders.at(-1)!.overlay).toMatchObject({ showHandles: false, artboard: null });
  });

  it('tear-down cancels the tool, stops listening and disposes the renderer', () => {
    const m = mount();
    m.store.setTool('rect');
    pointer(m.canvas, 'pointerdown', 10, 10, { button: 0, buttons: 1 });
    pointer(m.canvas, 'pointermove', 60, 60, { buttons: 1 });
    m.runFrames();
    expect(m.store.getState().preview).not.toBeNull();
    m.unmount();
    mounted = [];
    expect(m.store.getState().preview).toBeNull();
    expect(m.renderer.disposed).toBe(true);
    const renders = m.renderer.renders.length;
    m.store.setTool('select');
    pointer(m.canvas, 'pointerdown', 10, 10, { button: 0, buttons: 1 });
    expect(m.renderer.renders.length).toBe(renders);
  });
});

describe('failures', () => {
  it('reports a tool exception with its operation label and location', () => {
    const m = mount();
    m.renderer.hitTest = () => {
      throw new Error('壊れた');
    };
    pointer(m.canvas, 'pointerdown', 10, 10, { button: 0, buttons: 1 });
    expect(m.errors).toHaveLength(1);
    expect(m.errors[0]).toMatch(/^操作できませんでした: 壊れた(［.+］)?$/);
  });

  it('reports a drawing error once while it repeats, and again after a good drawing', () => {
    const m = mount();
    m.renderer.failRender = new Error('描けない');
    m.store.setSelection(['r1']);
    m.store.setSelection([]);
    expect(m.errors.filter((e) => e.startsWith('描画できませんでした: 描けない'))).toHaveLength(1);
    m.renderer.failRender = null;
    m.store.setSelection(['r1']);
    m.renderer.failRender = new Error('描けない');
    m.store.setSelection([]);
    expect(m.errors).toHaveLength(2);
  });

  it('a marquee click on a locked node shows the notice', () => {
    const store = sampleStore();
    store.execute([{ type: 'updateNode', id: 'r1', props: { locked: true } }]);
    const m = mount(store);
    pointer(m.canvas, 'pointerdown', 15, 15, { button: 0, buttons: 1 });
    pointer(m.canvas, 'pointerup', 15, 15, { button: 0, buttons: 0 });
    expect(m.notices).toEqual(['「r1」はロックされているので選べません。レイヤーパネルの 🔒 を押すと解除できます']);
  });
});

describe('the text editing overlay', () => {
  const box = (m: Mounted) => m.container.querySelector('[contenteditable]') as HTMLDivElement | null;
  const type = (m: Mounted, content: string) => {
    box(m)!.textContent = content;
  };
  const key = (m: Mounted, init: KeyboardEventInit) => box(m)!.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));

  function editExisting() {
    const m = mount();
    m.layout(400, 200);
    m.store.setTextEditing({ kind: 'edit', nodeId: 't1' });
    m.runDeferred();
    return m;
  }

  it('opens over the edited text, which the canvas stops drawing, and focuses it', () => {
    const m = editExisting();
    const el = box(m)!;
    expect(el.textContent).toBe('元の文');
    expect(document.activeElement).toBe(el);
    const { doc } = m.renderer.renders.at(-1)!;
    expect(doc.nodes.get('t1')!.visible).toBe(false);
    expect(m.store.getState().history.present.nodes.get('t1')!.visible).toBe(true);
    const at = m.renderer.worldToView(50, 50);
    expect([el.style.left, el.style.top]).toEqual([`${at.x}px`, `${at.y}px`]);
    expect(el.style.fontSize).toBe(`${16 * m.renderer.zoom}px`);
    expect(el.style.whiteSpace).toBe('pre');
  });

  it.each([
    ['Escape', { key: 'Escape' }],
    ['Ctrl+Enter', { key: 'Enter', ctrlKey: true }],
    ['Meta+Enter', { key: 'Enter', metaKey: true }],
  ])('%s commits the typed text and closes the box', (_name, init) => {
    const m = editExisting();
    type(m, '新しい文\r\n');
    key(m, init);
    expect((m.store.getState().history.present.nodes.get('t1') as TextNode).content).toBe('新しい文');
    expect(m.store.getState().textEditing).toBeNull();
    expect(box(m)).toBeNull();
    expect(steps(m.store)).toBe(1);
  });

  it('a plain Enter stays in the box', () => {
    const m = editExisting();
    key(m, { key: 'Enter' });
    expect(box(m)).not.toBeNull();
  });

  it('losing the focus commits; an unchanged text makes no undo step', () => {
    const m = editExisting();
    box(m)!.blur();
    expect(m.store.getState().textEditing).toBeNull();
    expect(steps(m.store)).toBe(0);
  });

  it('erasing all the text of an existing text deletes it', () => {
    const m = editExisting();
    type(m, '  \n');
    box(m)!.blur();
    expect(m.store.getState().history.present.nodes.has('t1')).toBe(false);
  });

  it('a new text left blank creates nothing; a typed one is created and selected, wrapping at the dragged width', () => {
    const blank = mount();
    blank.store.setTextEditing({ kind: 'new', parentId: 'l1', x: 100, y: 20 });
    blank.runDeferred();
    box(blank)!.blur();
    expect(steps(blank.store)).toBe(0);
    expect(box(blank)).toBeNull();

    const m = mount();
    m.layout(400, 200);
    m.store.setTextEditing({ kind: 'new', parentId: 'l1', x: 100, y: 20, width: 60 });
    m.runDeferred();
    expect(box(m)!.style.width).toBe(`${60 * m.renderer.zoom}px`);
    expect(box(m)!.style.whiteSpace).toBe('pre-wrap');
    type(m, 'こんにちは');
    box(m)!.blur();
    const [id] = m.store.getState().selection;
    expect(m.store.getState().history.present.nodes.get(id)).toMatchObject({ type: 'text', x: 100, y: 20, width: 60, sizing: 'autoHeight', content: 'こんにちは' });
  });

  it('a refused commit is reported with its hint and still closes the box', () => {
    const m = editExisting();
    const { history } = m.store.getState();
    vi.spyOn(m.store, 'execute').mockReturnValue({ ok: false, history, error: { code: 'constraint', message: 'だめです', hint: 'こうします', commandIndex: 0 } });
    type(m, '別の文');
    box(m)!.blur();
    expect(m.errors).toEqual(['だめです — こうします']);
    expect(box(m)).toBeNull();
    expect(m.store.getState().textEditing).toBeNull();
  });

  it('locking the text ends the editing at once, without committing', () => {
    const m = editExisting();
    type(m, '別の文');
    m.store.execute([{ type: 'updateNode', id: 'l1', props: { locked: true } }]);
    expect(box(m)).toBeNull();
    expect((m.store.getState().history.present.nodes.get('t1') as TextNode).content).toBe('元の文');
    expect(m.errors).toEqual([]);
  });

  it('a save while typing commits the typed text first', () => {
    const m = editExisting();
    type(m, '保存前の文');
    commitFocusedField();
    expect((m.store.getState().history.present.nodes.get('t1') as TextNode).content).toBe('保存前の文');
    expect(box(m)).toBeNull();
    commitFocusedField();
    expect(steps(m.store)).toBe(1);
  });

  it('tear-down removes the box without committing', () => {
    const m = editExisting();
    type(m, '途中');
    m.unmount();
    mounted = [];
    expect(box(m)).toBeNull();
    expect(steps(m.store)).toBe(0);
  });
});
