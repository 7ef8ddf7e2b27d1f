import { createRoot } from 'react-dom/client';
import './styles/app.css';
import { installBridgeProbe } from './shell/probe';

installBridgeProbe();
const root = document.getElementById('root');
if (root) createRoot(root).render(null);
