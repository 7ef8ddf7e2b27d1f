import './editor/homeStart';
import { createRoot } from 'react-dom/client';
import './styles/app.css';
import { AppRoot } from './editor/AppRoot';
import { loadEditorParts } from './editor/loadEditorParts';
import { applyTheme } from './editor/theme';
import { ExportFoldersPanel } from './export/ExportFoldersPanel';
import { installRenderServices } from './render/renderServices';
import { installBridgeProbe } from './shell/probe';
import { UpdateBanner } from './shell/UpdateBanner';
import { McpPanel } from './agent/McpPanel';
import { installScriptProbe } from './agent/scriptProbe';

// What the home screen does not need loads once it shows its list, or after a while at the latest.
const LATEST_DEFERRED_LOAD_MS = 3000;

let showDeferred!: () => void;
const deferred = new Promise<void>((resolve) => {
  showDeferred = resolve;
  setTimeout(resolve, LATEST_DEFERRED_LOAD_MS);
});

// The start-up benchmark reads this mark; later home screens do not set it again.
let shownOnce = false;
function homeShown(): void {
  if (shownOnce) return;
  shownOnce = true;
  performance.mark('vd-home-shown');
  showDeferred();
}
const editorParts = deferred.then(() => loadEditorParts().catch((error) => console.error(error)));

// After the editor's half: tools that act through its dialogs find them registered.
function startBridge(): Promise<() => void> {
  return editorParts.then(() => import('./agent/startMcpBridge')).then(({ startMcpBridge }) => startMcpBridge());
}

installBridgeProbe();
installScriptProbe();
installRenderServices();
applyTheme();
const root = document.getElementById('root');
if (root)
  createRoot(root).render(
    <AppRoot
      startBridge={startBridge}
      Banner={UpdateBanner}
      homePanels={{ mcpPanel: <McpPanel />, exportFoldersPanel: <ExportFoldersPanel /> }}
      onHomeShown={homeShown}
    />,
  );
