// The parts of the editor screen that other areas of the interface provide: the export and
// print dialogs, the agent indicator and the two side panels. Each registers its component
// here at start-up; the screen shows a slot empty until its part is registered.

import type { ComponentType } from 'react';
import type { Document, Id } from '../document/model';
import type { ExportFormat } from '../export/exportTypes';
import type { PrintRequest } from '../export/printRequests';
import type { EditorStore } from './editorStore';

/** What the export dialog is opened with. */
export interface ExportDialogProps {
  document: Document;
  /** A range-select value: "artboard:<id>", "all" or "sequence:<id>". */
  initialTarget: string;
  initialFormat?: ExportFormat;
  onClose(): void;
  onDone(text: string): void;
  onError(text: string): void;
}

/** What the print dialog is opened with; `request` when the agent asked for the print. */
export interface PrintDialogProps {
  document: Document;
  initialTarget: string;
  request?: PrintRequest;
  onClose(): void;
  onDone(text: string): void;
  onError(text: string): void;
}

/** What the properties panel is given. */
export interface PropertiesPanelProps {
  store: EditorStore;
  onError(text: string): void;
  onExportSequence(sequenceId: Id): void;
  onPreviewSequence(sequenceId: Id): void;
}

/** What the layers panel is given. */
export interface LayersPanelProps {
  store: EditorStore;
  onError(text: string): void;
}

/** The registered parts. */
export interface EditorSlots {
  ExportDialog?: ComponentType<ExportDialogProps>;
  PrintDialog?: ComponentType<PrintDialogProps>;
  AgentIndicator?: ComponentType<{ onError(text: string): void }>;
  PropertiesPanel?: ComponentType<PropertiesPanelProps>;
  LayersPanel?: ComponentType<LayersPanelProps>;
}

let slots: EditorSlots = {};

/** Registers parts of the editor screen; later registrations of a part replace earlier ones. */
export function registerEditorSlots(parts: EditorSlots): void {
  slots = { ...slots, ...parts };
}

/** The registered parts. */
export function editorSlots(): EditorSlots {
  return slots;
}

/** The range-select value of one artboard ("all" for the target "all"). */
export function artboardTargetValue(id: Id | 'all'): string {
  return id === 'all' ? 'all' : `artboard:${id}`;
}

/** The range-select value of a sequence. */
export function sequenceTargetValue(id: Id): string {
  return `sequence:${id}`;
}
