// The page side of the autosave browser test: a real editor store saved through the page's
// own bridge client to the harness.

import { startAutosave, type Autosave } from '../document/autosave';
import { deterministicEnv } from '../document/commandEnv';
import '../document/commands/index';
import { parseDocument } from '../document/parseDocument';
import { storageApi } from '../document/storageApi';
import { createEditorStore, type EditorStore } from '../editor/editorStore';

let store: EditorStore | null = null;
let autosave: Autosave | null = null;
const statuses: string[] = [];

(globalThis as unknown as { __vdAutosave: unknown }).__vdAutosave = {
  async open(fileName: string): Promise<void> {
    store = createEditorStore(parseDocument(await storageApi.read(fileName)), deterministicEnv());
    autosave = startAutosave(store, fileName, storageApi, {
      onStatus: (status, error) => statuses.push(error === undefined ? status : `${status}: ${error}`),
    });
  },
  execute(commands: unknown[]): boolean {
    return (store as EditorStore).execute(commands).ok;
  },
  nodeIds(): string[] {
    return [...(store as EditorStore).getState().history.present.nodes.keys()];
  },
  statuses(): string[] {
    return [...statuses];
  },
  // Answers null when the flush saved, else the failure's message.
  async flush(): Promise<string | null> {
    try {
      await (autosave as Autosave).flush();
      return null;
    } catch (e) {
      return e instanceof Error ? e.message : String(e);
    }
  },
};
