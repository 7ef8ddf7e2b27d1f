// What tracing sends to the core and what it answers, and the presets the editor and the
// agent offer.

import type { Anchor } from '../document/model';
import { invokeCommand } from '../shell/bridge';

/** Two-level grey tracing or colour regions. */
export type TraceMode = 'bw' | 'color';

/** The options of `trace_image`; absent fine settings take the core's defaults. */
export interface TraceOptions {
  mode: TraceMode;
  colorPrecision?: number;
  layerDifference?: number;
  filterSpeckle?: number;
  cornerThreshold?: number;
}

/** One traced colour region: its "#RRGGBB" colour and its closed rings (even-odd). */
export interface TracedShape {
  color: string;
  contours: Anchor[][];
}

/** The core's answer: the traced raster's size and its shapes, back to front. */
export interface TraceResult {
  width: number;
  height: number;
  shapes: TracedShape[];
}

/** The tracing operation: base64 image data and options in, the result out. */
export type Tracer = (data: string, options: TraceOptions) => Promise<TraceResult>;

/** The preset names, in the order the buttons show them. */
export type TracePresetKey = 'bw' | 'few' | 'many';

/** A preset's button label and the options it sends. */
export interface TracePreset {
  label: string;
  options: Readonly<TraceOptions>;
}

function preset(label: string, options: TraceOptions): TracePreset {
  return Object.freeze({ label, options: Object.freeze(options) });
}

/** The three presets, keyed in button order. */
export const TRACE_PRESETS: Readonly<Record<TracePresetKey, TracePreset>> = Object.freeze({
  bw: preset('白黒', { mode: 'bw' }),
  few: preset('少ない色', { mode: 'color', colorPrecision: 4, layerDifference: 48 }),
  many: preset('多い色', { mode: 'color', colorPrecision: 6, layerDifference: 16 }),
});

/** The editor's noise-removal value. */
export const DEFAULT_FILTER_SPECKLE = 4;

/** The most traced shapes that are turned into paths. */
export const MAX_TRACE_PATHS = 3000;

/** The core's tracing command. */
export const traceApi: { trace: Tracer } = {
  trace: (data, options) => invokeCommand<TraceResult>('trace_image', { data, options }),
};
