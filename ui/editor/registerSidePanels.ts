// Puts the properties and layers panels into the editor screen's side panel.

import { registerEditorSlots } from './editorSlots';
import { LayersPanel } from './LayersPanel';
import { PropertiesPanel } from './PropertiesPanel';

/** Registers the two side panels with the editor screen. */
export function registerSidePanels(): void {
  registerEditorSlots({ PropertiesPanel, LayersPanel });
}
