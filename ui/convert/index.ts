// The image steps for the editor's menus and panels and the agent's tools.

export { BackgroundError, TraceError, backgroundErrorText, traceErrorText } from './stepErrors';
export {
  DEFAULT_FILTER_SPECKLE,
  MAX_TRACE_PATHS,
  TRACE_PRESETS,
  traceApi,
  type TraceMode,
  type TraceOptions,
  type TracePreset,
  type TracePresetKey,
  type TraceResult,
  type TracedShape,
  type Tracer,
} from './traceOptions';
export { mapTraceAnchor, roundTo3, traceCommands, tracePointMapper } from './traceCommands';
export { traceImageNode, type StepStore, type TraceOutcome } from './traceImageNode';
export {
  COVERAGE_WARNING_LIMITS,
  backgroundRemovalCommands,
  removeBackground,
  removeImageBackground,
  type BackgroundOutcome,
  type BackgroundRemovalResult,
  type BackgroundRemover,
} from './removeImageBackground';
export { newImageNodeId, newTraceIdBase } from './sourceImage';
