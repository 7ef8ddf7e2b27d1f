// The interface: evaluated once the page has painted the home screen's frame; the entry has
// asked for the first home list by then.

import { createRoot } from 'react-dom/client';
import { AppRoot } from './editor/AppRoot';
import { applyTheme } from './editor/theme';
import { ExportFoldersPanel } from './export/ExportFoldersPanel';
import { installRenderServices } from './render/renderServices';
import { installBridgeProbe } from './shell/probe';
import { UpdateBanner } from './shell/UpdateBanner';
import { McpPanel } from './agent/McpPanel';
import { installScriptProbe } from './agent/scriptProbe';
import { preloadAgentToolsOnConnect, startAgentBridge } from './agent/agentBridge';

// The start-up benchmark reads this mark; later home screens do not set it again.
let shownOnce = false;
function homeShown(): void {
  if (shownOnce) return;
  shownOnce = true;
  performance.mark('vd-home-shown');
  // The agent's first call should not wait for the tools' handlers: they load once one connects.
  setTimeout(preloadAgentToolsOnConnect, 0);
}

// The start-up benchmark reads this mark: the interface is evaluated.
performance.mark('vd-app');
installBridgeProbe();
installScriptProbe();
installRenderServices();
applyTheme();
const root = document.getElementById('root');
if (root)
  createRoot(root).render(
    <AppRoot
      startBridge={startAgentBridge}
      Banner={UpdateBanner}
      homePanels={{ mcpPanel: <McpPanel />, exportFoldersPanel: <ExportFoldersPanel /> }}
      onHomeShown={homeShown}
    />,
  );
