// Puts the export and print dialogs into the editor screen's slots.

import { registerEditorSlots } from '../editor/editorSlots';
import { ExportDialog } from './ExportDialog';
import { PrintDialog } from './PrintDialog';

/** Registers the export and print dialogs with the editor screen. */
export function registerExportDialogs(): void {
  registerEditorSlots({ ExportDialog, PrintDialog });
}
