// The page side of the long-text benchmark: a Japanese text of a given size in UTF-8, placed in a
// 1,000-unit wrapping box with the page's canvas measurer, as the editor does it. Each size is
// timed three ways: creating it through the apply pipeline (which lays it out), laying it out
// again alone, and drawing it (the canvas renderer builds its items and paints them). The
// reference is the least any layout must do: one canvas measurement of the whole text.

import { applyCommands } from '../../ui/document/applyCommands';
import type { CommandEnv } from '../../ui/document/commandEnv';
import '../../ui/document/commands/index';
import { IdMap } from '../../ui/document/idMap';
import type { Document, TextNode } from '../../ui/document/model';
import { DEFAULT_TEXT } from '../../ui/document/model';
import { fontSpecOf, layoutText } from '../../ui/document/textLayout';
import { canvasMeasurer } from '../../ui/render/canvasMeasurer';
import { CanvasRenderer, EMPTY_OVERLAY } from '../../ui/render/canvasRenderer';

// Prose with kinsoku marks, brackets, small kana and a little Latin, repeated to the size wanted.
const SAMPLE =
  '吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。「何でも薄暗いじめじめした所」でニャーニャー泣いていた事だけは記憶している。' +
  '吾輩はここで始めて人間というものを見た（しかもあとで聞くとそれは書生という人間中で一番獰悪な種族であったそうだ）。Vantrel Draw 2026 edition. ';

/** A text of about `bytes` bytes in UTF-8. */
export function sampleText(bytes: number): string {
  const unit = new TextEncoder().encode(SAMPLE).length;
  const whole = SAMPLE.repeat(Math.floor(bytes / unit));
  let rest = '';
  for (const ch of SAMPLE) {
    if (new TextEncoder().encode(whole + rest + ch).length > bytes) break;
    rest += ch;
    if (rest.length > 400) break;
  }
  return whole + rest;
}

function emptyDocument(): Document {
  return {
    version: 1,
    id: 'doc_long',
    name: 'long',
    artboardOrder: ['a1'],
    artboards: { a1: { id: 'a1', name: 'a1', x: 0, y: 0, width: 1200, height: 1200, children: ['l1'] } },
    nodes: IdMap.fromRecord({ l1: { id: 'l1', name: 'l1', parentId: 'a1', visible: true, locked: false, type: 'layer', children: [] } }),
  };
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/** Figures per size: medians over `rounds` runs, in ms, with the line count and character count. */
export async function runBench(options: { sizes: number[]; rounds: number }): Promise<Record<string, unknown>[]> {
  const env: CommandEnv = { newId: (prefix) => `${prefix}_1`, text: canvasMeasurer };
  const canvas = document.createElement('canvas');
  canvas.width = 1000;
  canvas.height = 800;
  document.body.append(canvas);
  const out: Record<string, unknown>[] = [];
  // One unmeasured run first, so the smallest size is not also the one that warms the page up.
  applyCommands(emptyDocument(), [{ type: 'createShape', parentId: 'l1', shape: { type: 'text', x: 0, y: 0, width: 1000, content: sampleText(options.sizes[0]) } }], env);
  for (const bytes of options.sizes) {
    const content = sampleText(bytes);
    const create: number[] = [];
    const layout: number[] = [];
    const draw: number[] = [];
    const whole: number[] = [];
    let lines = 0;
    for (let round = 0; round < options.rounds; round++) {
      let start = performance.now();
      const result = applyCommands(emptyDocument(), [{ type: 'createShape', parentId: 'l1', shape: { type: 'text', x: 0, y: 0, width: 1000, sizing: 'autoHeight', content } }], env);
      create.push(performance.now() - start);
      if (!result.ok) throw new Error(JSON.stringify(result.error));
      const node = result.doc.nodes.get(result.createdIds[0]) as TextNode;

      start = performance.now();
      lines = layoutText(node, canvasMeasurer).lines.length;
      layout.push(performance.now() - start);

      start = performance.now();
      const renderer = new CanvasRenderer(canvas, () => {});
      renderer.fitTo({ x: 0, y: 0, width: 1000, height: 1000 });
      renderer.render(result.doc, EMPTY_OVERLAY);
      canvas.getContext('2d')!.getImageData(0, 0, 1, 1);
      draw.push(performance.now() - start);
      renderer.dispose();

      start = performance.now();
      canvasMeasurer.width(content, fontSpecOf(DEFAULT_TEXT));
      whole.push(performance.now() - start);
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    out.push({ bytes, chars: content.length, lines, createMs: median(create), layoutMs: median(layout), drawMs: median(draw), wholeMeasureMs: median(whole) });
  }
  return out;
}

(globalThis as unknown as { __vdBench: unknown }).__vdBench = { runBench };
