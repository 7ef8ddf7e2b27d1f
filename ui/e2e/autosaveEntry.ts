// The page side of the autosave browser test: a real editor store saved through the page's
// own bridge client to the harness.

import { startAutosave, type Autosave } from '../document/autosave';
import { deterministicEnv } from '../document/commandEnv';
import '../document/commands/index';
import { parseDocument } from '../document/parseDocument';
import { serializeDocument } from '../document/serializeDocument';
import { storageApi, type StorageApi, type TextPiece } from '../document/storageApi';
import { createEditorStore, type EditorStore } from '../editor/editorStore';

let store: EditorStore | null = null;
let autosave: Autosave | null = null;
const statuses: string[] = [];
// What crossed the bridge to the core, by command: calls, characters sent, failures.
const traffic: Record<string, { calls: number; sent: number; failed: number }> = {};

function counted<A extends unknown[], R>(name: string, sent: (...args: A) => number, command: (...args: A) => Promise<R>): (...args: A) => Promise<R> {
  return async (...args: A) => {
    const entry = (traffic[name] ??= { calls: 0, sent: 0, failed: 0 });
    entry.calls++;
    entry.sent += sent(...args);
    try {
      return await command(...args);
    } catch (e) {
      entry.failed++;
      throw e;
    }
  };
}

const storage: StorageApi = {
  ...storageApi,
  write: counted('write', (_: string, content: string) => content.length, storageApi.write),
  writePieces: counted('writePieces', (_: string, pieces: TextPiece[]) => pieces.reduce((n, p) => n + (typeof p === 'string' ? p.length : 64), 0), storageApi.writePieces),
  keepText: counted('keepText', (text: string) => text.length, storageApi.keepText),
  keepTexts: counted('keepTexts', (joined: string) => joined.length, storageApi.keepTexts),
  openedRuns: counted('openedRuns', (_: string) => 0, storageApi.openedRuns),
  releaseTexts: counted('releaseTexts', (keys: string[]) => keys.length * 64, storageApi.releaseTexts),
};

(globalThis as unknown as { __vdAutosave: unknown }).__vdAutosave = {
  async open(fileName: string): Promise<void> {
    for (const name of Object.keys(traffic)) delete traffic[name];
    // As the editor opens a document: the read answers the version that saves name.
    store = createEditorStore(parseDocument(await storageApi.readForEditing(fileName)), deterministicEnv());
    autosave = startAutosave(store, fileName, storage, {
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
  traffic(): typeof traffic {
    return structuredClone(traffic);
  },
  // The file text of the document as the store holds it.
  text(): string {
    return serializeDocument((store as EditorStore).getState().history.present);
  },
  close(): void {
    (autosave as Autosave).dispose();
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
