// The interface: evaluated once the page has painted the home screen's frame.

import { createRoot } from 'react-dom/client';
import { AppRoot } from './editor/AppRoot';
import { applyTheme } from './editor/theme';
import { ExportFoldersPanel } from './export/ExportFoldersPanel';
import { installRenderServices } from './render/renderServices';
import { installBridgeProbe } from './shell/probe';
import { UpdateBanner } from './shell/UpdateBanner';
import { McpPanel } from './agent/McpPanel';
import { installScriptProbe } from './agent/scriptProbe';

// The start-up benchmark reads this mark; later home screens do not set it again.
let shownOnce = false;
function homeShown(): void {
  if (shownOnce) return;
  shownOnce = true;
  performance.mark('vd-home-shown');
}

// The bridge does not wait for the editor's half: its tools load what they need on their first
// call, and the editor's half arrives with the first document opened.
function startBridge(): Promise<() => void> {
  return import('./agent/startMcpBridge').then(({ startMcpBridge }) => startMcpBridge());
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
