import { createRoot } from 'react-dom/client';
import './styles/app.css';
import { startMcpBridge } from './agent/startMcpBridge';
import { AppRoot } from './editor/AppRoot';
import { applyTheme } from './editor/theme';
import { ExportFoldersPanel } from './export/ExportFoldersPanel';
import { registerExportDialogs } from './export/registerExportDialogs';
import { installRenderServices } from './render/appCommandEnv';
import { installBridgeProbe } from './shell/probe';
import { UpdateBanner } from './shell/UpdateBanner';

installBridgeProbe();
installRenderServices();
applyTheme();
registerExportDialogs();
const root = document.getElementById('root');
if (root) createRoot(root).render(<AppRoot startBridge={startMcpBridge} Banner={UpdateBanner} homePanels={{ exportFoldersPanel: <ExportFoldersPanel /> }} />);
