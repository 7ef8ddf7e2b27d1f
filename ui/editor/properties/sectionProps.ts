import type { Document } from '../../document/model';
import type { EditorStore } from '../editorStore';
import type { RunCommands } from './runCommands';

/** What every section of the properties panel is given. */
export interface SectionProps {
  store: EditorStore;
  /** The document the panel shows: the preview while a gesture runs, else the present one. */
  doc: Document;
  run: RunCommands;
  onError(text: string): void;
}
