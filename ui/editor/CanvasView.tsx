import { useEffect, useRef, type ReactNode } from 'react';
import { CanvasRenderer } from '../render/canvasRenderer';
import { mountCanvasView, type CanvasViewApi, type CanvasViewSeams } from './canvas/canvasViewController';
import type { EditorStore } from './editorStore';

export type { CanvasViewApi } from './canvas/canvasViewController';

/** What the canvas view is set up with. */
export interface CanvasViewProps {
  store: EditorStore;
  onReady?: (api: CanvasViewApi) => void;
  onError: (message: string) => void;
  onNotice: (message: string) => void;
  /** Replaces the real renderer and timers (tests). */
  seams?: CanvasViewSeams;
  /** Shown over the canvas inside its box (toasts). */
  children?: ReactNode;
}

const realSeams: CanvasViewSeams = {
  createRenderer: (canvas, onAsyncUpdate) => new CanvasRenderer(canvas, onAsyncUpdate),
};

/** The drawing area: the canvas, its tools and the text editing overlay. Set up again when the store or `onReady` changes. */
export function CanvasView({ store, onReady, onError, onNotice, seams = realSeams, children }: CanvasViewProps) {
  const containerRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  // The latest callbacks, so that a new closure on every render does not set everything up again.
  const report = useRef({ onError, onNotice });
  report.current = { onError, onNotice };

  useEffect(() => {
    const container = containerRef.current;
    const canvas = canvasRef.current;
    if (!container || !canvas) return undefined;
    return mountCanvasView(
      container,
      canvas,
      store,
      {
        onReady,
        onError: (message) => report.current.onError(message),
        onNotice: (message) => report.current.onNotice(message),
      },
      seams,
    );
  }, [store, onReady, seams]);

  return (
    <div ref={containerRef} className="canvas-container">
      {/* Focusable by script only, so the keyboard can be handed back to the drawing. */}
      <canvas ref={canvasRef} className="canvas" tabIndex={-1} />
      {children}
    </div>
  );
}
